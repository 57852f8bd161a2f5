// Dial and hang-up: the bytes the far end gets, the DTR pulse, the window state afterwards and
// the one report a hang-up may make. The fake device records DTR and every write; a real pty
// shows the bytes as a modem would see them.
#include "common/FailureTrap.h"
#include "modem/ModemCalls.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "support/FailureText.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeTerminalHost.h"
#include "support/PtyPair.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace lumarc;
using lumarc::test::row;
using test::FakeSerialDevice;

namespace {

// The dashes are dialled as typed, so this number is expected on the line as ATDT1-800-555
// followed by CR and LF.
const QString kDialled = QStringLiteral("1-800-555");

// A main window reduced to what dialling relies on: Port Open toggles the port, reports a
// refusal, and brings the pairs and the clock in line with the port as it then is.
struct ModemRig {
    // Takes whichever device it is given, so the fake and the real pty run through the same rig.
    // The path function ignores the port number and returns the one path for all of them.
    explicit ModemRig(std::unique_ptr<SerialDevice> device, const QString& path)
        : serial(std::move(device), [path](int) { return path; }), calls(host, serial) {
        // The handler captures this, so a rig has to stay at the address where it was built.
        host.onPortOpen = [this] {
            FailureTrap trap;
            // A refused open ends inside the trap and is shown by report, so the lines below still
            // run and bring the window in line with the port.
            trap.attempt([&] { serial.setPortOpen(!serial.PortOpen()); });
            trap.report(host.scripted);
            // Asked of the port after the attempt and not derived from the toggle, because a
            // refused open leaves it closed.
            const bool open = serial.PortOpen();
            host.setPortOpenChecked(open);
            host.setCommandEnabled(kCmdTransmitTextFile, open);
            host.setCommandEnabled(kCmdDialPhoneNumber, true);
            host.setCommandEnabled(kCmdHangUpPhone, open);
            host.raiseLamp(open ? Lamp::Connected : Lamp::NotConnected);
            host.setPanelText(kPanelSettings, kSettingsPrefix + (open ? serial.Settings() : ""));
            if (open) {
                // Counted in clockStarts. A dial that has to open the port therefore counts two
                // starts: this one and the dial's own.
                host.StartConnectTimer();
            } else {
                host.StopConnectTimer();
            }
        };
    }

    // Opens the port as the user would, before the call under test.
    void connect() {
        host.togglePortOpen();
        QVERIFY(serial.PortOpen());
        // Both counters go back to zero, so that a test counts what the call under test does and
        // not this opening.
        host.portOpenRuns = 0;
        host.clockStarts = 0;
        // A text that hang-up has to clear; expectNotConnected wants the bare "Status: "
        // afterwards.
        host.setPanelText(kPanelStatus, QStringLiteral("Status: CD changed"));
    }

    // The whole window state after a hang-up, whether or not the command reached the line: port
    // closed, hang-up and transmit disabled, dialling still allowed, clock stopped and the panels
    // reduced to their labels.
    void expectNotConnected() {
        QVERIFY(!serial.PortOpen());
        QVERIFY(!host.isCommandEnabled(kCmdHangUpPhone));
        QVERIFY(!host.isCommandEnabled(kCmdTransmitTextFile));
        QVERIFY(host.isCommandEnabled(kCmdDialPhoneNumber));
        QVERIFY(!host.portOpenChecked());
        QCOMPARE(host.lamp(), Lamp::NotConnected);
        QVERIFY(!host.clockRunning);
        QCOMPARE(host.panelText(kPanelConnectTime), QString());
        QCOMPARE(host.panelText(kPanelSettings), QStringLiteral("Settings: "));
        QCOMPARE(host.panelText(kPanelStatus), QStringLiteral("Status: "));
    }

    // The order matters: members are built as declared, and calls is built from host and serial,
    // so it has to come last.
    test::FakeTerminalHost host;
    SerialComponent serial;
    ModemCalls calls;
};

struct FakeRig : ModemRig {
    // Delegating gives the new pointer a name, so the private constructor can both hand it to a
    // unique_ptr and keep it in device_.
    FakeRig() : FakeRig(new FakeSerialDevice) {}
    FakeSerialDevice& device() { return *device_; }

  private:
    // The component owns the device; the rig keeps a pointer to drive and read it.
    explicit FakeRig(FakeSerialDevice* device)
        : ModemRig(std::unique_ptr<SerialDevice>(device), QStringLiteral("/dev/ttyFAKE0")),
          device_(device) {}
    FakeSerialDevice* device_;
};

// Levels the DTR line took, with repeated settings of the same level taken as one.
QList<bool> dtrLevels(const QList<bool>& history) {
    QList<bool> levels;
    for (bool level : history) {
        // Compares with the last level kept, not with every level seen, so a return to an earlier
        // level counts: true, true, false, true becomes true, false, true.
        if (levels.isEmpty() || levels.back() != level) {
            levels.append(level);
        }
    }
    return levels;
}

}  // namespace

class TestModem : public QObject {
    Q_OBJECT
  private:
    // One settings directory serves the whole run. The tests stay apart because each builds a rig
    // of its own.
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() { test::useTemporarySettings(settingsDir_); }

    void dial_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<int>("portOpenRuns");
        QTest::addColumn<int>("clockStarts");

        // Port Open runs once and the clock starts twice, first from the Port Open handler and
        // then from the dial.
        row("closed port opens, then dials", false, kDialled, QByteArray("ATDT1-800-555\r\n"), 1,
            2);
        row("connected dials again", true, kDialled, QByteArray("ATDT1-800-555\r\n"), 0, 1);
        // Blanks at both ends and in the middle go out unchanged between ATDT and the line end.
        row("spaces dialled as typed", true, QStringLiteral(" 555 12 "),
            QByteArray("ATDT 555 12 \r\n"), 0, 1);
        // A cancelled prompt must not open the port: nothing is written, Port Open does not run
        // and the clock stays still.
        row("cancel on a closed port", false, QString(), QByteArray(), 0, 0);
        row("cancel while connected", true, QString(), QByteArray(), 0, 0);
    }
    void dial() {
        QFETCH(bool, connected);
        QFETCH(QString, answer);
        QFETCH(QByteArray, written);
        QFETCH(int, portOpenRuns);
        QFETCH(int, clockStarts);

        FakeRig rig;
        if (connected) {
            rig.connect();
        }
        // connect() has enabled the hang-up command, so it is disabled here; finding it enabled
        // later is then the work of the dial.
        rig.host.setCommandEnabled(kCmdHangUpPhone, false);
        // Drops what was written so far, leaving written() to show the dial alone.
        rig.device().takeWritten();
        rig.host.scripted.expectInputBox(kDialPrompt, answer, kDialNumberDefault);

        rig.calls.DialPhoneNumber();

        QVERIFY(rig.host.scripted.done());
        QCOMPARE(rig.host.scripted.shown().front().title, QStringLiteral("Dial Number"));
        QCOMPARE(rig.device().written(), written);
        // One write: the number never leaves apart from its command and line end.
        QCOMPARE(rig.device().writeCalls().size(), written.isEmpty() ? 0 : 1);
        QCOMPARE(rig.host.portOpenRuns, portOpenRuns);
        QCOMPARE(rig.host.clockStarts, clockStarts);
        // Open if it was open before or if something was dialled; a cancel on a closed port leaves
        // it closed.
        QCOMPARE(rig.serial.PortOpen(), connected || !written.isEmpty());
        QCOMPARE(rig.host.isCommandEnabled(kCmdHangUpPhone), !written.isEmpty());
        // The answer is remembered as given, and a cancel leaves it empty.
        QCOMPARE(rig.calls.DialNumber(), answer);
    }

    // The first number dialled must not become the next default. The second prompt is cancelled,
    // as its default text is all that matters.
    void promptOffersTheDefaultEveryTime() {
        FakeRig rig;
        rig.connect();
        rig.host.scripted.expectInputBox(kDialPrompt, kDialled, kDialNumberDefault)
            .expectInputBox(kDialPrompt, QString(), kDialNumberDefault);
        rig.calls.DialPhoneNumber();
        rig.calls.DialPhoneNumber();
        QVERIFY(rig.host.scripted.done());
    }

    void dialOnAPortThatCannotOpen() {
        FakeRig rig;
        const QString cause = QStringLiteral("/dev/ttyFAKE0: no such device");
        // The component's own text for the refusal is what Port Open reports.
        rig.device().failNextOpen(cause);
        // Uses up the armed failure to learn the component's wording, so the failure is armed
        // again below for the dial itself.
        const QString reported = test::failureText([&] { rig.serial.setPortOpen(true); });
        QVERIFY(!reported.isEmpty());
        rig.device().failNextOpen(cause);
        rig.host.setCommandEnabled(kCmdHangUpPhone, false);
        rig.host.scripted.expectInputBox(kDialPrompt, kDialled)
            .expectMsgBox(reported, kAnswerOk, kMbOk | kMbExclamation);

        rig.calls.DialPhoneNumber();

        QVERIFY(rig.host.scripted.done());
        // The prompt and one message: the failed open is reported, and no second report follows
        // from a write to the closed port.
        QCOMPARE(rig.host.scripted.shown().size(), 2);
        QVERIFY(rig.device().writeCalls().isEmpty());
        QVERIFY(!rig.host.isCommandEnabled(kCmdHangUpPhone));
        QCOMPARE(rig.host.clockStarts, 0);
    }

    // The dial command cannot be written: that is said, and nothing pretends a call was placed.
    void dialWhoseWriteFails() {
        // A separate rig supplies the wording of the refused write, so the rig under test meets
        // the lost device for the first time in the dial.
        FakeRig probe;
        probe.connect();
        probe.device().vanish();
        const QString refused =
            test::failureText([&] { probe.serial.setOutput(QByteArray("ATDT")); });
        QVERIFY(!refused.isEmpty());

        FakeRig rig;
        rig.connect();
        rig.host.setCommandEnabled(kCmdHangUpPhone, false);
        // The device vanishes after the port was opened, so the failure comes from the write and
        // not from the open.
        rig.device().vanish();
        rig.host.scripted.expectInputBox(kDialPrompt, kDialled)
            .expectMsgBox(refused, kAnswerOk, kMbOk | kMbExclamation);

        rig.calls.DialPhoneNumber();

        QVERIFY(rig.host.scripted.done());
        QVERIFY(!rig.host.isCommandEnabled(kCmdHangUpPhone));
        QCOMPARE(rig.host.clockStarts, 0);
    }

    // The pulse is relative to the level found: DTR is inverted and then put back. A line that was
    // off goes on and off again, where a fixed off and on would leave it changed.
    void hangUp_data() {
        QTest::addColumn<bool>("dtrBefore");
        QTest::addColumn<QList<bool>>("levels");
        row("DTR on", true, QList<bool>{true, false, true});
        row("DTR off", false, QList<bool>{false, true, false});
    }
    void hangUp() {
        QFETCH(bool, dtrBefore);
        QFETCH(QList<bool>, levels);

        FakeRig rig;
        // Set before the port opens, so that the first level recorded is the row's own.
        rig.serial.setDTREnable(dtrBefore);
        rig.connect();
        rig.host.setCommandEnabled(kCmdHangUpPhone, true);
        rig.device().takeWritten();

        rig.calls.HangUpPhone();

        QVERIFY(rig.host.scripted.shown().isEmpty());
        // The hang-up command goes out bare, without the CR and LF that end a dial.
        QCOMPARE(rig.device().written(), QByteArray("ATH"));
        QCOMPARE(dtrLevels(rig.device().dtrHistory()), levels);
        QCOMPARE(rig.serial.DTREnable(), dtrBefore);
        QVERIFY(!rig.device().isOpen());
        rig.expectNotConnected();
    }

    void hangUpLetsHeldOutputLeave_data() {
        QTest::addColumn<bool>("released");
        row("released during the wait", true);
        row("held past the deadline", false);
    }
    void hangUpLetsHeldOutputLeave() {
        QFETCH(bool, released);

        FakeRig rig;
        rig.calls.setDrainDeadline(200);
        rig.connect();
        rig.device().takeWritten();
        rig.device().setOutputHeld(true);
        if (released) {
            // The timer can fire only if HangUpPhone lets events run while it waits. With serial
            // as context object, the callback is dropped should the rig be gone first.
            QTimer::singleShot(20, &rig.serial, [&rig] { rig.device().setOutputHeld(false); });
        } else {
            rig.host.scripted.expectMsgBox(kHangUpNotSent, kAnswerOk, kMbOk | kMbExclamation);
        }

        rig.calls.HangUpPhone();

        QVERIFY(rig.host.scripted.done());
        QCOMPARE(rig.host.scripted.shown().size(), released ? 0 : 1);
        // Past the deadline the command is given up and reported once, yet the port is closed all
        // the same, as the next check shows.
        QCOMPARE(rig.device().written(), released ? QByteArray("ATH") : QByteArray());
        rig.expectNotConnected();
    }

    void hangUpWhileClosedReportsOnce() {
        FakeRig rig;
        // Asked of the same closed port, which gives the wording the hang-up should report.
        const QString refused = test::failureText([&] { rig.serial.setOutput(kHangUpCommand); });
        QVERIFY(!refused.isEmpty());
        // Both commands are enabled although the port is closed, so that the hang-up has something
        // to disable.
        rig.host.setCommandEnabled(kCmdHangUpPhone, true);
        rig.host.setCommandEnabled(kCmdTransmitTextFile, true);
        rig.host.scripted.expectMsgBox(refused, kAnswerOk, kMbOk | kMbExclamation);

        rig.calls.HangUpPhone();

        QVERIFY(rig.host.scripted.done());
        // The write to the closed port is reported, and the remaining steps of the hang-up add no
        // message.
        QCOMPARE(rig.host.scripted.shown().size(), 1);
        // The DTR settings touched only the component's setting; no line moved.
        QVERIFY(rig.device().dtrHistory().isEmpty());
        QVERIFY(rig.serial.DTREnable());
        // Hanging up must not open the port just to send its command.
        QCOMPARE(rig.device().openCount(), 0);
        rig.expectNotConnected();
    }

    void farEndOfAPtyGetsTheExactBytes() {
        test::PtyPair pty;
        // The base rig is used directly, since a real device has no fake to steer. The dial opens
        // the slave side and the test reads the master side.
        ModemRig rig(makeSystemSerialDevice(), pty.slavePath());
        rig.host.scripted.expectInputBox(kDialPrompt, kDialled);

        rig.calls.DialPhoneNumber();
        const QByteArray dial("ATDT1-800-555\r\n");
        QCOMPARE(pty.readMaster(dial.size(), 5000), dial);

        rig.calls.HangUpPhone();
        QVERIFY(rig.host.scripted.done());
        // The one entry is the dial prompt, so the hang-up reported nothing.
        QCOMPARE(rig.host.scripted.shown().size(), 1);
        // The hang-up command follows the dial, and closing the port does not throw it away.
        QCOMPARE(pty.readMaster(3, 2000), QByteArray("ATH"));
        // Nothing may follow ATH, not even a line end.
        QCOMPARE(pty.readMasterAvailable(), QByteArray());
        rig.expectNotConnected();
    }
};

// Creates the application object that the timer of the held-output test needs for its events.
QTEST_MAIN(TestModem)
#include "test_modem.moc"
