// The port properties dialog, driven offscreen over a serial component with a fake device.
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "common/Twips.h"
#include "config/PropertySettings.h"
#include "config/frmProperties.h"
#include "serial/PortMap.h"
#include "serial/SerialComponent.h"
#include "support/FailureText.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeTerminalHost.h"
#include "support/FindControl.h"
#include "support/TestSettings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace lumarc;
using lumarc::test::failureText;
using lumarc::test::FakeSerialDevice;
using lumarc::test::FakeTerminalHost;

namespace {

// The device path stored for port n in every test, so each number opens a fake of its own.
QString fakePath(int port) {
    // Port 2 gives "/dev/fake2", the path the tests later compare with the device that was opened
    // or stored.
    return QStringLiteral("/dev/fake%1").arg(port);
}
// init stores a path for ports 1 to 3 only. Tests that need a number with nothing stored take a
// higher one, such as 7 or 16, so raising this value can change what they check.
constexpr int kStoredPorts = 3;

}  // namespace

// Each test, and each data row, runs between init and cleanup with its own settings directory,
// fake device, component and host. A test sets the component up, opens the dialog, works its
// controls by object name and presses OK or Cancel, then checks four places: the component, the
// fake device, the host and the saved settings. A message box that a click will raise has to be
// scripted on the host before that click.
class TestProperties : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> settingsDir;
    // Borrowed: init moves the fake into serial, so this pointer is good only while serial lives.
    FakeSerialDevice* device = nullptr;
    std::unique_ptr<SerialComponent> serial;
    std::unique_ptr<FakeTerminalHost> host;
    std::unique_ptr<frmProperties> dialog;

    // The dialog is shown with show(), not run modally, so the call returns at once and the test
    // can drive the controls. A second call builds a new dialog over the same component and host,
    // then destroys the earlier one, so control pointers taken before it are dead.
    frmProperties& openDialog() {
        dialog = std::make_unique<frmProperties>(*serial, *host, nullptr);
        dialog->show();
        return *dialog;
    }
    template <typename Widget>
    Widget* control(const char* name) {
        // Searches the current dialog, so openDialog must have run first.
        return test::findControl<Widget>(*dialog, QLatin1String(name));
    }
    QComboBox* list(const char* name) { return control<QComboBox>(name); }
    void choose(const char* listName, const QString& entry) {
        QComboBox* box = list(listName);
        const int index = box->findText(entry);
        // A failed check marks the test as failed but returns only from this helper, so the
        // calling test carries on with the old selection.
        QVERIFY2(index >= 0, qPrintable(entry));
        box->setCurrentIndex(index);
    }
    void clickOk() { control<QPushButton>("cmdOK")->click(); }
    QString saved(const QString& key) {
        // A store is opened for each call, so the answer comes from the settings and not from
        // values the dialog or component still holds.
        auto store = openSettingsStore();
        return store->value(kPropertiesSection + QLatin1Char('/') + key).toString();
    }
    bool anythingSaved() {
        auto store = openSettingsStore();
        store->beginGroup(kPropertiesSection);
        // Only keys directly in the properties section count. init has already stored three device
        // paths when tests expect false here, so a stored device alone does not make this true.
        return !store->childKeys().isEmpty();
    }
    // Gives the number of the checked flow button, 0 to 3, which is also the component's
    // handshaking value; -1 means that none is checked.
    int checkedFlow() {
        for (int i = 0; i < 4; ++i) {
            if (control<QRadioButton>(QByteArray("optFlow" + QByteArray::number(i)).constData())
                    ->isChecked()) {
                return i;
            }
        }
        return -1;
    }

  private Q_SLOTS:
    void init() {
        settingsDir = std::make_unique<QTemporaryDir>();
        // The settings must point at the temporary directory before the first device is stored
        // below, or those writes would go elsewhere.
        test::useTemporarySettings(*settingsDir);
        for (int port = 1; port <= kStoredPorts; ++port) {
            PortMap::setStoredDevice(port, fakePath(port));
        }
        auto fake = std::make_unique<FakeSerialDevice>();
        // The raw pointer has to be taken before the move, which leaves fake empty.
        device = fake.get();
        serial = std::make_unique<SerialComponent>(std::move(fake));
        host = std::make_unique<FakeTerminalHost>();
    }
    void cleanup() {
        // Checking the script here covers every test: a box that was scripted but never came fails
        // the test even when its own checks passed.
        QVERIFY2(host->scripted.done(), "a prompt was missing or unexpected");
        // The dialog was built over the component and the host, so it goes before them; the
        // settings directory goes last, when nothing is left that could use it.
        dialog.reset();
        serial.reset();
        host.reset();
        settingsDir.reset();
    }

    // Between them the rows cover all five parity letters, flow values 0 to 3, data bits 5 to 8
    // and the three stop bit choices. In the row "odd", "300,o,5,2" has to come apart as 300, Odd,
    // 5 and 2 in four separate lists.
    void showsComponentValues_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("dataBits");
        QTest::addColumn<QString>("stopBits");
        QTest::newRow("19200,n,8,1") << "19200,n,8,1" << 2 << 1 << false << "19200"
                                     << "None"
                                     << "8"
                                     << "1";
        QTest::newRow("9600,e,7,1.5") << "9600,e,7,1.5" << 1 << 0 << true << "9600"
                                      << "Even"
                                      << "7"
                                      << "1.5";
        QTest::newRow("odd") << "300,o,5,2" << 16 << 3 << false << "300"
                             << "Odd"
                             << "5"
                             << "2";
        QTest::newRow("mark") << "110,m,6,1" << 3 << 2 << true << "110"
                              << "Mark"
                              << "6"
                              << "1";
        QTest::newRow("space") << "256000,s,8,1" << 9 << 0 << false << "256000"
                               << "Space"
                               << "8"
                               << "1";
    }
    void showsComponentValues() {
        QFETCH(QString, settings);
        QFETCH(int, port);
        QFETCH(int, flow);
        QFETCH(bool, echo);
        // The values are set before the dialog is opened because it fills its controls from the
        // component and the host flags as it loads.
        serial->setSettings(settings);
        serial->setCommPort(port);
        serial->setHandshaking(flow);
        host->flags().echoOn = echo;
        openDialog();
        QCOMPARE(list("cboPort")->currentText(), QStringLiteral("Com%1").arg(port));
        QTEST(list("cboSpeed")->currentText(), "speed");
        QTEST(list("cboParity")->currentText(), "parity");
        QTEST(list("cboDataBits")->currentText(), "dataBits");
        QTEST(list("cboStopBits")->currentText(), "stopBits");
        QCOMPARE(checkedFlow(), flow);
        QCOMPARE(control<QRadioButton>("optEcho1")->isChecked(), echo);
        QCOMPARE(control<QRadioButton>("optEcho0")->isChecked(), !echo);
        // Setting the buttons at load raised their clicks.
        QCOMPARE(dialog->PendingHandshaking(), flow);
        QCOMPARE(dialog->PendingEcho(), echo);
    }

    // A speed outside the list (typed earlier, or given on the command line) shows as typed,
    // and OK hands it back unchanged.
    void speedOutsideTheListShowsAsTyped() {
        serial->setSettings(QStringLiteral("123456,n,8,1"));
        openDialog();
        // An index of -1 means no list entry is selected; the text then comes from the box's edit
        // line alone, which is why the box must be editable.
        QCOMPARE(list("cboSpeed")->currentIndex(), -1);
        QCOMPARE(list("cboSpeed")->currentText(), QStringLiteral("123456"));
        QCOMPARE(list("cboParity")->currentText(), QStringLiteral("None"));
        clickOk();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(serial->Settings(), QStringLiteral("123456,n,8,1"));
        QCOMPARE(saved(kSavedSettings), QStringLiteral("123456,n,8,1"));
    }

    // Typed into the box, a speed reaches the open device at once and is saved; the next
    // opening shows it again.
    void typedSpeedIsAppliedAndSaved() {
        // The port is opened first so that the fake has applied settings to look at; the dialog
        // then has to change them on a line already in use.
        serial->setPortOpen(true);
        openDialog();
        QLineEdit* typed = list("cboSpeed")->lineEdit();
        typed->clear();
        QTest::keyClicks(typed, QStringLiteral("250000"));
        QTest::keyClick(typed, Qt::Key_Return);
        // Enter is OK's, and the typed text is not added to the list.
        QVERIFY(!dialog->isVisible());
        QCOMPARE(serial->Settings(), QStringLiteral("250000,n,8,1"));
        QCOMPARE(device->appliedSettings().speed, 250000);
        QCOMPARE(saved(kSavedSettings), QStringLiteral("250000,n,8,1"));
        openDialog();
        QCOMPARE(list("cboSpeed")->currentText(), QStringLiteral("250000"));
        // This is the second dialog, so the count checks that loading a saved speed from outside
        // the list adds no entry for it.
        QCOMPARE(list("cboSpeed")->count(), int(speedEntries().size()));
    }

    // A typed speed the open device cannot run: its own message, the dialog stays open, the
    // line keeps the speed it had and nothing is saved.
    void typedSpeedTheDeviceRefuses() {
        const QString refusal = QStringLiteral(
            "Cannot set 3000000 bits per second on /dev/fake1: the adapter runs "
            "at most 2000000.");
        // 3000000 lies below the highest speed that can be typed, 12000000, so the entry check
        // lets it through and the refusal comes from the device, whose limit here is 2000000.
        device->refuseSpeedsAbove(2000000, refusal);
        serial->setPortOpen(true);
        openDialog();
        QLineEdit* typed = list("cboSpeed")->lineEdit();
        typed->clear();
        QTest::keyClicks(typed, QStringLiteral("3000000"));
        host->scripted.expectMsgBox(refusal, kAnswerOk, kMbOk | kMbExclamation);
        clickOk();
        QVERIFY(dialog->isVisible());
        // Both the device and the component must still report the old speed; if only one went
        // back, the dialog and the line would disagree from then on.
        QCOMPARE(device->appliedSettings().speed, 19200);
        QCOMPARE(serial->Settings(), QStringLiteral("19200,n,8,1"));
        QVERIFY(!anythingSaved());
    }

    // Typing: letters are not taken, nor a digit past the highest speed; a number below the
    // range is refused at OK with the range, the dialog stays open and nothing is applied.
    void typedSpeeds_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("applied");
        // An empty applied text marks a row that OK must refuse; otherwise it is the full settings
        // text expected afterwards.
        const auto row = [](const char* name, const char* keys, const char* shown,
                            const char* applied) {
            QTest::newRow(name) << QString(keys) << QString(shown) << QString(applied);
        };
        row("the lowest", "50", "50", "50,n,8,1");
        row("the highest", "12000000", "12000000", "12000000,n,8,1");
        // Keys arrive one at a time: the first eight give 12000000, the highest speed allowed, and
        // the ninth would make 120000001, so it is dropped and the box keeps the eight digits.
        row("a digit past the highest", "120000001", "12000000", "12000000,n,8,1");
        row("too slow", "30", "30", "");
        // None of the four keys is taken, so the box is still empty at OK, and an empty speed is
        // refused like one that is too low.
        row("letters", "fast", "", "");
    }
    void typedSpeeds() {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(QString, applied);
        openDialog();
        QLineEdit* typed = list("cboSpeed")->lineEdit();
        typed->clear();
        QTest::keyClicks(typed, keys);
        QCOMPARE(typed->text(), shown);
        if (applied.isEmpty()) {
            // The expected text is taken from checkSpeedEntry itself, run on the same entry, so
            // the test checks that the dialog shows that message without repeating its wording.
            host->scripted.expectMsgBox(failureText([&] { checkSpeedEntry(shown); }), kAnswerOk,
                                        kMbOk | kMbExclamation);
        }
        clickOk();
        QCOMPARE(dialog->isVisible(), applied.isEmpty());
        QCOMPARE(serial->Settings(), applied.isEmpty() ? QStringLiteral("19200,n,8,1") : applied);
        QCOMPARE(anythingSaved(), !applied.isEmpty());
    }

    void windowAndControls() {
        openDialog();
        QCOMPARE(dialog->objectName(), QStringLiteral("frmProperties"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("CommPort Properties"));
        const Qt::WindowFlags flags = dialog->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QVERIFY(control<QPushButton>("cmdOK")->isDefault());
        QVERIFY(!control<QPushButton>("cmdCancel")->isDefault());
        QCOMPARE(control<QTabWidget>("tabSettings")->tabText(0), QStringLiteral("Properties"));
        QCOMPARE(control<QGroupBox>("Frame5")->title(), QStringLiteral("&Flow Control"));
        QCOMPARE(control<QGroupBox>("Frame7")->title(), QStringLiteral("&Echo"));
        QCOMPARE(list("cboPort")->count(), 16);
        QCOMPARE(list("cboSpeed")->count(), 26);
        QVERIFY(list("cboSpeed")->isEditable());
        QVERIFY(list("cboDevice")->isEditable());
        // The design places are kept: cboPort at 900,150 inside fraSettings.
        QCOMPARE(list("cboPort")->pos(),
                 QPoint(twipsToPixels(900, dialog.get()), twipsToPixels(150, dialog.get())));
    }

    // Widening the dialog for the device chooser must clip or cover nothing.
    void everyControlFitsItsFrameWithoutOverlap() {
        openDialog();
        auto* tab = control<QTabWidget>("tabSettings");
        QWidget* frame = control<QWidget>("fraSettings");
        QVERIFY(dialog->rect().contains(tab->geometry()));
        QVERIFY(tab->geometry().contains(frame->geometry()));
        // The page's rectangle is shifted by the tab widget's position so that it can be compared
        // with the frame's. Only the frame's top left corner is tested against it; the line above
        // tests the whole frame against the tab widget.
        QVERIFY(tab->currentWidget()->geometry().translated(tab->pos()).contains(frame->pos()));
        const QList<QWidget*> containers{frame, control<QWidget>("Frame1"),
                                         control<QWidget>("fraConnection"),
                                         control<QWidget>("Frame7"), control<QWidget>("Frame5")};
        for (QWidget* container : containers) {
            // A widget's geometry is relative to its parent, so only direct children can be
            // compared with the container's rectangle and with each other. Controls nested deeper
            // are checked when their own container's turn comes.
            const QList<QWidget*> children =
                container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            for (QWidget* child : children) {
                // Child windows, such as popups, are not placed inside the container, and children
                // without an object name are not controls the form defines, so neither is
                // measured.
                if (child->isWindow() || child->objectName().isEmpty()) {
                    continue;
                }
                QVERIFY2(container->rect().contains(child->geometry()),
                         qPrintable(child->objectName()));
                for (QWidget* other : children) {
                    if (other != child && !other->objectName().isEmpty() && !other->isWindow()) {
                        // The design lets a label's blank end touch its list by a pixel.
                        const QRect shared = child->geometry().intersected(other->geometry());
                        // Rectangles that do not meet give an empty intersection and pass. A strip
                        // one pixel wide or high passes too, whatever its length, while a shared
                        // area of 2 by 2 pixels fails.
                        QVERIFY2(shared.width() <= 1 || shared.height() <= 1,
                                 qPrintable(child->objectName() + " / " + other->objectName()));
                    }
                }
            }
        }
    }

    void escapeKeepsTheDialogAndTheCloseBoxCancels() {
        serial->setCommPort(2);
        openDialog();
        choose("cboPort", QStringLiteral("Com3"));
        control<QRadioButton>("optEcho1")->click();
        // QDialog normally rejects on Escape, and a key a child leaves unhandled travels up to the
        // dialog. The key is therefore sent to the dialog itself, to a list and to an edit line,
        // as each could close it by another route.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QTest::keyClick(list("cboSpeed"), Qt::Key_Escape);
        QTest::keyClick(list("cboDevice")->lineEdit(), Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        // Closing the window has to count as Cancel: the result is Rejected, and the port and echo
        // changed above are dropped.
        dialog->close();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(serial->CommPort(), 2);
        QVERIFY(!host->flags().echoOn);
        QVERIFY(!anythingSaved());
    }

    void cancelAppliesNothing() {
        serial->setPortOpen(true);
        openDialog();
        choose("cboPort", QStringLiteral("Com2"));
        choose("cboSpeed", QStringLiteral("9600"));
        choose("cboParity", QStringLiteral("Even"));
        choose("cboDataBits", QStringLiteral("7"));
        // Com2 is the chosen number by now, so this edit concerns port 2, and it is port 2's
        // stored path that must be unchanged at the end.
        list("cboDevice")->setEditText(QStringLiteral("/dev/elsewhere"));
        control<QRadioButton>("optFlow2")->click();
        control<QRadioButton>("optEcho1")->click();
        // The clicks must reach the dialog's pending values, or the checks after Cancel would pass
        // simply because nothing had been chosen.
        QCOMPARE(dialog->PendingHandshaking(), 2);
        QVERIFY(dialog->PendingEcho());
        control<QPushButton>("cmdCancel")->click();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(serial->CommPort(), 1);
        QCOMPARE(serial->Settings(), QStringLiteral("19200,n,8,1"));
        QCOMPARE(serial->Handshaking(), 0);
        QVERIFY(serial->PortOpen());
        // One open is the test's own; a second would mean that Cancel had closed and reopened the
        // line.
        QCOMPARE(device->openCount(), 1);
        QVERIFY(!host->flags().echoOn);
        QCOMPARE(PortMap::storedDevice(2), fakePath(2));
        QVERIFY(!anythingSaved());
    }

    void okWithNothingChangedWhileOpen() {
        serial->setCommPort(2);
        serial->setHandshaking(1);
        serial->setPortOpen(true);
        // Makes the host's menu mark agree with the open port before the dialog sees either.
        host->setPortOpenChecked(true);
        openDialog();
        clickOk();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(serial->PortOpen());
        // With the same number and the same device, OK must not reopen: a count of 2 would mean
        // that a running connection was dropped for nothing.
        QCOMPARE(device->openCount(), 1);
        QCOMPARE(host->syncRuns, 0);
        // OK wrote "19200,N,8,1"; what is saved is the component's own lower-case report.
        QCOMPARE(serial->Settings(), QStringLiteral("19200,n,8,1"));
        QCOMPARE(saved(QStringLiteral("Settings")), serial->Settings());
        QCOMPARE(saved(QStringLiteral("CommPort")), QStringLiteral("2"));
        QCOMPARE(saved(QStringLiteral("Handshaking")), QStringLiteral("1"));
        QCOMPARE(saved(QStringLiteral("Echo")), QStringLiteral("False"));
    }

    void lineSettingsAndFlowApplyToTheOpenPort() {
        serial->setPortOpen(true);
        openDialog();
        choose("cboSpeed", QStringLiteral("9600"));
        choose("cboParity", QStringLiteral("Even"));
        choose("cboDataBits", QStringLiteral("7"));
        choose("cboStopBits", QStringLiteral("2"));
        control<QRadioButton>("optFlow1")->click();
        control<QRadioButton>("optEcho1")->click();
        clickOk();
        QVERIFY(!dialog->isVisible());
        // Speed, parity, data bits, stop bits and flow control are all changed on the open line,
        // so the count stays at the test's own single open.
        QCOMPARE(device->openCount(), 1);
        QCOMPARE(serial->Settings(), QStringLiteral("9600,e,7,2"));
        QCOMPARE(serial->Handshaking(), 1);
        QCOMPARE(device->appliedHandshaking(), Handshaking::XonXoff);
        QVERIFY(host->flags().echoOn);
        QCOMPARE(saved(QStringLiteral("Settings")), QStringLiteral("9600,e,7,2"));
        QCOMPARE(saved(QStringLiteral("Handshaking")), QStringLiteral("1"));
        QCOMPARE(saved(QStringLiteral("Echo")), QStringLiteral("True"));
    }

    // After OK the Settings panel shows what the open line runs at, also when OK stops at a
    // later checkpoint; the device chosen for the number is saved only when OK gets through.
    void okShowsWhatIsInForceAndSavesOnlyWhenItGetsThrough_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("stopsAt");  // empty: OK gets through
        QTest::newRow("open, gets through") << true << "";
        QTest::newRow("closed, gets through") << false << "";
        QTest::newRow("open, stops at the settings") << true << "settings";
        QTest::newRow("closed, stops at the settings") << false << "settings";
        QTest::newRow("open, stops at the flow control") << true << "flow";
        QTest::newRow("open, stops at the reopen") << true << "reopen";
    }
    void okShowsWhatIsInForceAndSavesOnlyWhenItGetsThrough() {
        QFETCH(bool, open);
        QFETCH(QString, stopsAt);
        serial->setPortOpen(open);
        const QString panelBefore = kSettingsPrefix + (open ? serial->Settings() : QString());
        host->setPanelText(kPanelSettings, panelBefore);
        const QString refusal = QStringLiteral("refused");
        openDialog();
        choose("cboSpeed", QStringLiteral("9600"));
        control<QRadioButton>("optFlow1")->click();
        // On an open port a new device for the same number makes OK reopen the line, which is what
        // gives the "reopen" row an open that can fail.
        list("cboDevice")->setEditText(QStringLiteral("/dev/adapter"));
        if (stopsAt == QLatin1String("settings")) {
            // With no data bits selected the dialog builds "9600,N,,1", which the component
            // refuses whether the port is open or closed.
            list("cboDataBits")->setCurrentIndex(-1);
            host->scripted.expectMsgBox(
                failureText([&] {
                    // A separate component produces the expected message, so the one under test is
                    // not touched before OK.
                    SerialComponent probe(std::make_unique<FakeSerialDevice>());
                    probe.setSettings(QStringLiteral("9600,N,,1"));
                }),
                kAnswerOk, kMbOk | kMbExclamation);
        } else if (stopsAt == QLatin1String("flow")) {
            device->refuseHandshaking(Handshaking::XonXoff, refusal);
            host->scripted.expectMsgBox(refusal, kAnswerOk, kMbOk | kMbExclamation);
        } else if (stopsAt == QLatin1String("reopen")) {
            device->failNextOpen(refusal);
            host->scripted.expectMsgBox(refusal, kAnswerOk, kMbOk | kMbExclamation);
        }
        clickOk();

        QCOMPARE(dialog->isVisible(), !stopsAt.isEmpty());
        // The port's state is read after OK: a failed reopen leaves it closed, and the panel then
        // keeps its earlier text.
        QCOMPARE(host->panelText(kPanelSettings),
                 serial->PortOpen() ? kSettingsPrefix + serial->Settings() : panelBefore);
        // The expected values show the order OK works in: reopen, then line settings, then flow
        // control. A stop at the reopen or at the settings leaves 19200, while a stop at the flow
        // control comes after 9600 was applied, and that speed stays.
        QCOMPARE(serial->Settings(),
                 QString(stopsAt == QLatin1String("settings") || stopsAt == QLatin1String("reopen")
                             ? "19200,n,8,1"
                             : "9600,n,8,1"));
        QCOMPARE(PortMap::storedDevice(1),
                 stopsAt.isEmpty() ? QStringLiteral("/dev/adapter") : fakePath(1));
        QCOMPARE(anythingSaved(), stopsAt.isEmpty());
    }

    void portChangeWhileClosed() {
        // Switched off beforehand so that the check after OK would notice the command being
        // enabled for a port that is still closed.
        host->setCommandEnabled(kCmdTransmitTextFile, false);
        openDialog();
        choose("cboPort", QStringLiteral("Com3"));
        clickOk();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(serial->CommPort(), 3);
        QVERIFY(!serial->PortOpen());
        QCOMPARE(device->openCount(), 0);
        QVERIFY(!host->portOpenChecked());
        QVERIFY(!host->isCommandEnabled(kCmdTransmitTextFile));
        QCOMPARE(host->syncRuns, 0);
        QCOMPARE(saved(QStringLiteral("CommPort")), QStringLiteral("3"));
    }

    void portChangeWhileOpenReopens() {
        serial->setPortOpen(true);
        // Starting from disabled proves that it was the successful reopen that enabled the
        // command.
        host->setCommandEnabled(kCmdTransmitTextFile, false);
        openDialog();
        choose("cboPort", QStringLiteral("Com2"));
        clickOk();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(serial->CommPort(), 2);
        QVERIFY(serial->PortOpen());
        // The first open is the test's and the second is OK's, and the path must be the new
        // number's, not the one opened before.
        QCOMPARE(device->openCount(), 2);
        QCOMPARE(device->openedPath(), fakePath(2));
        QVERIFY(host->portOpenChecked());
        QVERIFY(host->isCommandEnabled(kCmdTransmitTextFile));
        QCOMPARE(saved(QStringLiteral("CommPort")), QStringLiteral("2"));
    }

    void failedReopenLeavesThePortClosedAndTheOldNumber() {
        serial->setPortOpen(true);
        host->setPortOpenChecked(true);
        const QString busy = QStringLiteral("/dev/fake2 is in use by another program.");
        device->failNextOpen(busy);
        openDialog();
        choose("cboPort", QStringLiteral("Com2"));
        choose("cboSpeed", QStringLiteral("9600"));
        control<QRadioButton>("optEcho1")->click();
        bool closedWhileReported = false;
        // The callback runs while the box is up and records whether the menu mark was already
        // cleared. Looking only after clickOk could not tell whether the host was brought up to
        // date before or after the user read the message.
        host->scripted.expectMsgBox(busy, kAnswerOk, kMbOk | kMbExclamation,
                                    [&] { closedWhileReported = !host->portOpenChecked(); });
        clickOk();
        QVERIFY(closedWhileReported);
        QVERIFY(dialog->isVisible());
        QVERIFY(!serial->PortOpen());
        // The number goes back to 1 although Com2 was chosen, so the component does not name a
        // port that it failed to open.
        QCOMPARE(serial->CommPort(), 1);
        QVERIFY(!host->isCommandEnabled(kCmdTransmitTextFile));
        QCOMPARE(host->syncRuns, 1);
        // Echo is applied before the reopen and so survives its failure, while the speed of 9600
        // comes after it and is not applied.
        QVERIFY(host->flags().echoOn);
        QCOMPARE(serial->Settings(), QStringLiteral("19200,n,8,1"));
        QVERIFY(!anythingSaved());

        // A second OK reads the old number afresh: the port is closed now, so only the number
        // changes, then the rest applies.
        clickOk();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(serial->CommPort(), 2);
        QVERIFY(!serial->PortOpen());
        QCOMPARE(serial->Settings(), QStringLiteral("9600,n,8,1"));
    }

    void deviceChooserFollowsThePortList() {
        openDialog();
        QComboBox* chooser = list("cboDevice");
        QCOMPARE(chooser->currentText(), fakePath(1));
        choose("cboPort", QStringLiteral("Com3"));
        QCOMPARE(chooser->currentText(), fakePath(3));
        choose("cboPort", QStringLiteral("Com7"));
        // Nothing is stored for port 7, so the box must become empty and not keep port 3's path.
        QCOMPARE(chooser->currentText(), QString());
    }

    void numberWithoutDeviceSaysWhereToChooseOne() {
        const int port = 16;
        const QString noDevice = failureText([&] { PortMap::devicePathFor(port); });
        // An empty text means that devicePathFor found a path without anything stored, so this
        // computer cannot show the message the test is about.
        if (noDevice.isEmpty()) {
            QSKIP("this computer has a sixteenth serial port");
        }
        openDialog();
        choose("cboPort", QStringLiteral("Com16"));
        QVERIFY(control<QLabel>("lblDeviceHint")->text().startsWith(noDevice));
        list("cboDevice")->setEditText(QStringLiteral("/dev/ttyUSB7"));
        // Once a device is typed for the number, the complaint that it has none must go, before OK
        // is pressed.
        QVERIFY(!control<QLabel>("lblDeviceHint")->text().contains(noDevice));
    }

    // An emptied box removes the stored device at OK, so the note must not promise it.
    void emptiedDeviceTellsWhatTheNumberOpensWithoutIt() {
        openDialog();
        QComboBox* chooser = list("cboDevice");
        QCOMPARE(chooser->currentText(), fakePath(1));
        chooser->setEditText(QString());
        QVERIFY(!control<QLabel>("lblDeviceHint")->text().contains(fakePath(1)));
    }

    void newDeviceIsStoredBeforeTheReopen_data() {
        QTest::addColumn<int>("port");
        // The number does not change in this row, so the changed device alone has to cause the
        // reopen.
        QTest::newRow("same number") << 1;
        QTest::newRow("another number") << 2;
    }
    void newDeviceIsStoredBeforeTheReopen() {
        QFETCH(int, port);
        serial->setPortOpen(true);
        openDialog();
        choose("cboPort", QStringLiteral("Com%1").arg(port));
        // The spaces around the path must be trimmed before it is stored and opened.
        list("cboDevice")->setEditText(QStringLiteral("  /dev/adapter  "));
        clickOk();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(PortMap::storedDevice(port), QStringLiteral("/dev/adapter"));
        QCOMPARE(device->openCount(), 2);
        // The opened path is the new one, which could not be so if the device had been stored only
        // after the reopen.
        QCOMPARE(device->openedPath(), QStringLiteral("/dev/adapter"));
        QVERIFY(serial->PortOpen());
        QVERIFY(host->portOpenChecked());
    }

    void enterInTheDeviceBoxPressesOk() {
        openDialog();
        QLineEdit* edit = list("cboDevice")->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("/dev/ttyACM0"));
        // Return in the edit line has to reach the default button, with the typed path taken as
        // the choice.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(PortMap::storedDevice(1), QStringLiteral("/dev/ttyACM0"));
    }

    void emptyDeviceGoesBackToAutomatic() {
        openDialog();
        list("cboDevice")->setEditText(QString());
        clickOk();
        QVERIFY(!dialog->isVisible());
        // init stored a path for port 1, so an empty answer means that the entry was removed and
        // not that it was never there.
        QCOMPARE(PortMap::storedDevice(1), QString());
    }

    void deviceThatIsNoPathIsRefused() {
        openDialog();
        list("cboDevice")->setEditText(QStringLiteral("ttyUSB0"));
        host->scripted.expectMsgBox(
            failureText([] { checkDeviceChoice(QStringLiteral("ttyUSB0"), 1); }), kAnswerOk,
            kMbOk | kMbExclamation);
        clickOk();
        QVERIFY(dialog->isVisible());
        // The refusal comes before anything is stored, so the earlier device is still there for
        // the number.
        QCOMPARE(PortMap::storedDevice(1), fakePath(1));
        QVERIFY(!anythingSaved());
    }

    void failedReopenOnANewDeviceKeepsTheOldDevice() {
        serial->setPortOpen(true);
        const QString missing = QStringLiteral("/dev/gone: no such device.");
        device->failNextOpen(missing);
        openDialog();
        list("cboDevice")->setEditText(QStringLiteral("/dev/gone"));
        host->scripted.expectMsgBox(missing, kAnswerOk, kMbOk | kMbExclamation);
        clickOk();
        QVERIFY(dialog->isVisible());
        // The new path has to be stored for the reopen to use it, so after the failure the old one
        // must be put back.
        QCOMPARE(PortMap::storedDevice(1), fakePath(1));
        QVERIFY(!serial->PortOpen());
        QCOMPARE(host->syncRuns, 1);
    }

    // A save that does not reach the file is told once, naming the file and the cause; the
    // choices are in force all the same, and the file keeps what it held.
    void failedSaveIsToldOnce_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("file is a named pipe") << "pipe"
                                              << "it is a named pipe, not a regular file";
        QTest::newRow("disk full") << "full"
                                   << "the file could not be written";
    }
    void failedSaveIsToldOnce() {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        const QString file = settingsFilePath();
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // The file already holds the devices stored by init; these bytes serve both as the size
        // limit below and as the content expected afterwards.
        const QByteArray held = before.readAll();
        before.close();
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        if (fault == QLatin1String("pipe")) {
            QVERIFY(QFile::remove(file));
            // A FIFO takes the file's place at the same path, so the path exists but is not a
            // regular file that settings can be saved to.
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else {
            // Going over the file size limit raises SIGXFSZ, which by default ends the process.
            // With the signal ignored the write fails with an error, as it would on a full disk,
            // and the program can report it.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            // The limit is the file's present size, so content of the old length would fit, but
            // the added properties and the longer device path do not. Only the soft limit is
            // lowered, so it can be raised again afterwards.
            limited.rlim_cur = rlim_t(held.size());
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        openDialog();
        choose("cboSpeed", QStringLiteral("9600"));
        list("cboDevice")->setEditText(QStringLiteral("/dev/ttyUnsaved"));
        host->scripted.expectMsgBox(
            QStringLiteral("The settings could not be saved to %1: %2. The settings chosen are in "
                           "use until Lumarc ends.")
                .arg(file, cause),
            kAnswerOk, kMbOk | kMbExclamation);
        clickOk();
        // The limit goes back before the first check, because a failed check leaves the function
        // and would leave the limit on for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!dialog->isVisible());
        // Two things fail to be saved here, the device and the properties, but the user is told
        // only once.
        QCOMPARE(host->scripted.messageBoxesShown(), 1);
        QCOMPARE(serial->Settings(), QStringLiteral("9600,n,8,1"));
        // The device chosen is in use for the run although it could not be saved either.
        QCOMPARE(PortMap::devicePathFor(1), QStringLiteral("/dev/ttyUnsaved"));
        // The content is compared only in the disk full case; in the other the path is a named
        // pipe, and opening one to read can block while it has no writer.
        if (fault == QLatin1String("full")) {
            QFile after(file);
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), held);
        }
        QFile::remove(file);
    }
};

// QTEST_MAIN creates the application object before the tests run, which widgets need before any of
// them is built.
QTEST_MAIN(TestProperties)
#include "test_properties.moc"
