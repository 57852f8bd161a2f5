// Port sessions: one alone with no window, and several in one window's tabs, each on its own
// pseudo-terminal, keeping their bytes, logs and questions to themselves.

#include "common/SettingsStore.h"
#include "config/frmProperties.h"
#include "receive/AutoReconnect.h"
#include "serial/SystemSerialDevice.h"
#include "session/PortSession.h"
#include "session/SharedTick.h"
#include "support/FakeHotplugSource.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeTerminalHost.h"
#include "support/FileContents.h"
#include "support/FindControl.h"
#include "support/PtyPair.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSettings.h"
#include "terminal/KeyPath.h"
#include "terminal/TerminalArea.h"
#include "terminal/frmTerminal.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <memory>

using namespace lumarc;

namespace {

// Upper limit in milliseconds, handed to the pty reads and to the QTRY macros. Those macros run
// the event loop and return as soon as their condition holds, so a passing wait costs far less
// than this.
constexpr int kWaitMs = 5000;

// A window whose port numbers lead to the given devices (1-based), all pseudo-terminals.
struct WindowRig {
    // The prompts, paths and counter come before the window because members are destroyed in
    // reverse order: the window goes first, while the prompts and the members its callbacks reach
    // through the rig still exist.
    test::ScriptedPrompts prompts;
    QStringList paths;
    int programEnds = 0;
    std::unique_ptr<frmTerminal> window;

    // The callbacks given to the window capture this, so the rig has to stay at one address for as
    // long as the window lives.
    explicit WindowRig(QStringList devicePaths) : paths(std::move(devicePaths)) {
        // Port numbers start at 1 and list indexes at 0: with two paths, port 2 reads index 1. A
        // port past the end, such as 3, yields an empty path, because QStringList::value does not
        // go out of range.
        window =
            std::make_unique<frmTerminal>(makeSystemSerialDevice(), prompts, frmTerminal::Clock{},
                                          [this](int port) { return paths.value(port - 1); });
        // Ending the program is only counted, so the test process survives an Exit and can check
        // that it happened exactly once.
        window->setEndProgram([this] { ++programEnds; });
    }
    // A window on fakes that hold their output, so Exit and Close Port Tab find it waiting.
    static std::unique_ptr<WindowRig> onFakes(std::vector<test::FakeSerialDevice*>& devices) {
        // The default constructor is private, which std::make_unique cannot call, so the rig is
        // created with new from inside its own class.
        auto rig = std::unique_ptr<WindowRig>(new WindowRig());
        auto first = std::make_unique<test::FakeSerialDevice>();
        // The plain pointer is noted before ownership moves to the window. The vector fills in
        // order of creation, the first tab's device at index 0 and the next tab's at 1, and it
        // owns none of them.
        devices.push_back(first.get());
        // Whatever its number, each port resolves to the same name here; the tabs differ by the
        // fake device object each one has, not by path.
        rig->window =
            std::make_unique<frmTerminal>(std::move(first), rig->prompts, frmTerminal::Clock{},
                                          [](int) { return QStringLiteral("/dev/fake"); });
        // The rig's address is captured, not the local unique_ptr, which is moved away on return.
        // The object it points to stays where it is.
        rig->window->setEndProgram([raw = rig.get()] { ++raw->programEnds; });
        rig->window->setDrainDeadline(50);
        // The factory appends to the caller's vector by reference, so that vector must outlive the
        // window. The tests declare it before the rig for this reason.
        rig->window->setDeviceFactory([&devices] {
            auto device = std::make_unique<test::FakeSerialDevice>();
            devices.push_back(device.get());
            return device;
        });
        return rig;
    }

  private:
    WindowRig() = default;
};

// Goes through the terminal widget's own key events, whereas keyPath().send hands the session its
// text directly. Callers bring the tab into view first.
void typeInto(PortSession& session, const QString& keys) {
    QTest::keyClicks(&session.txtTerm(), keys);
}

}  // namespace

// Exercises PortSession alone and as tabs of frmTerminal. Tests that need bytes to cross a real
// tty use pseudo-terminals; those that need output held back or a device to vanish use fake
// devices. Expected questions are scripted before the action that raises them, and prompts.done()
// afterwards checks that the script was used up.
class SessionTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { test::useTemporarySettings(settingsDir_); }
    // Qt Test runs this before each test function. Without it, settings stored by one test could
    // reach the next, where defaults such as 19200,n,8,1 are compared literally.
    void init() { openSettingsStore()->clear(); }

    // A session runs with no window: it opens its port, shows and passes on what arrives in
    // order (watchers first), sends what is typed, and keeps its chrome for whoever shows it.
    void sessionAlone() {
        test::PtyPair pty;
        QVERIFY2(pty.failure().isEmpty(), qPrintable(pty.failure()));
        test::ScriptedPrompts prompts;
        test::FakeHotplugSource hotplug;
        // Prompts and hotplug are passed as plain pointers to locals declared above the session,
        // so they are destroyed after it. The resolver keeps its own copy of the path.
        PortSession::Parts parts;
        parts.device = makeSystemSerialDevice();
        parts.prompts = &prompts;
        parts.hotplug = &hotplug;
        parts.resolver = [path = pty.slavePath()](int) { return path; };
        PortSession session(std::move(parts));
        session.load();
        // Both watchers and the signal's receiver append to this one list, which is what makes
        // their relative order visible.
        QStringList order;
        session.addWatcher([&order](const QByteArray& bytes) { order << "watch:" + bytes; });
        session.addWatcher([&order](const QByteArray& bytes) { order << "second:" + bytes; });
        connect(&session, &PortSession::received, this,
                [&order](const QByteArray& bytes) { order << "sink:" + bytes; });
        QStringList changes;
        connect(&session, &PortSession::chromeChanged, this,
                [&changes](ChromePart part, const QString& key) {
                    // The key only matters for panels, where it says which one changed. Parts
                    // other than the lamp and the settings panel are ignored.
                    if (part == ChromePart::Lamp) {
                        changes << QStringLiteral("lamp");
                    } else if (part == ChromePart::Panel && key == kPanelSettings) {
                        changes << QStringLiteral("settings");
                    }
                });

        session.togglePortOpen();
        QVERIFY(session.Serial1().PortOpen());
        QCOMPARE(session.lamp(), Lamp::Connected);
        QCOMPARE(session.panelText(kPanelSettings), QStringLiteral("Settings: 19200,n,8,1"));
        QVERIFY(changes.contains(QStringLiteral("lamp")));
        QVERIFY(changes.contains(QStringLiteral("settings")));
        QVERIFY(session.title().endsWith(pty.slavePath()));
        QVERIFY(session.isCommandEnabled(kCmdHangUpPhone));

        QVERIFY(pty.writeMaster("ok\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(session.txtTerm().text().contains(QStringLiteral("ok")), kWaitMs);
        // The exact list also requires the four bytes to arrive as one block: split into "ok" and
        // the line end, they would leave six entries instead of three.
        QCOMPARE(order, (QStringList{"watch:ok\r\n", "second:ok\r\n", "sink:ok\r\n"}));

        session.keyPath().send("AT\r");
        QCOMPARE(pty.readMaster(3, kWaitMs), QByteArray("AT\r"));
        session.togglePortOpen();
        QCOMPARE(session.lamp(), Lamp::NotConnected);
        QVERIFY(prompts.done());
    }

    // Two tabs on two ports: what is typed in each reaches only its far end, what each far end
    // sends shows and is logged only in its own tab.
    void twoSessionsKeepToThemselves() {
        test::PtyPair first;
        test::PtyPair second;
        QTemporaryDir logs;
        // Port 1 leads to the first pty and port 2 to the second. The ptys and the log folder are
        // declared earlier, so they outlast the window.
        WindowRig rig({first.slavePath(), second.slavePath()});
        frmTerminal& window = *rig.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PortSession& one = window.session();
        PortSession* two = window.addSession();
        QVERIFY(two != nullptr);
        // The added tab takes port 2, which the rig maps to the second pty, and it comes into view
        // at once.
        QCOMPARE(two->Serial1().CommPort(), 2);
        QCOMPARE(&window.session(), two);
        QCOMPARE(window.sessions().size(), size_t(2));
        one.togglePortOpen();
        two->togglePortOpen();
        QVERIFY(one.Serial1().PortOpen() && two->Serial1().PortOpen());
        one.openLogAt(logs.filePath(QStringLiteral("one.log")));
        two->openLogAt(logs.filePath(QStringLiteral("two.log")));

        window.showSession(one);
        typeInto(one, QStringLiteral("first"));
        window.showSession(*two);
        typeInto(*two, QStringLiteral("second"));
        QCOMPARE(first.readMaster(5, kWaitMs), QByteArray("first"));
        QCOMPARE(second.readMaster(6, kWaitMs), QByteArray("second"));
        // Reading exactly 5 and 6 bytes would succeed even with more waiting, so the empty
        // remainder is what shows that neither far end got the other tab's keys.
        QCOMPARE(first.readMasterAvailable(), QByteArray());
        QCOMPARE(second.readMasterAvailable(), QByteArray());

        QVERIFY(first.writeMaster("from one\r\n"));
        QVERIFY(second.writeMaster("from two\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(one.txtTerm().text().contains(QStringLiteral("from one")),
                                 kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(two->txtTerm().text().contains(QStringLiteral("from two")),
                                 kWaitMs);
        // Checked only after both texts have arrived; any earlier, their absence from the wrong
        // tab would prove nothing.
        QVERIFY(!one.txtTerm().text().contains(QStringLiteral("from two")));
        QVERIFY(!two->txtTerm().text().contains(QStringLiteral("from one")));
        // The logs are closed before they are read back. The exact comparison also shows that the
        // typed words are not logged, only what was received.
        one.closeLogFile();
        two->closeLogFile();
        QCOMPARE(test::fileContents(logs.filePath(QStringLiteral("one.log"))),
                 QByteArray("from one\r\n"));
        QCOMPARE(test::fileContents(logs.filePath(QStringLiteral("two.log"))),
                 QByteArray("from two\r\n"));
        QVERIFY(rig.prompts.done());
    }

    // A device open in one tab refuses a second tab, and the message names the tab holding it.
    void deviceOpenInAnotherTab() {
        test::PtyPair pty;
        // Both port numbers lead to the same pty, so the second tab asks for the very device the
        // first one holds.
        WindowRig rig({pty.slavePath(), pty.slavePath()});
        frmTerminal& window = *rig.window;
        PortSession& one = window.session();
        one.togglePortOpen();
        QVERIFY(one.Serial1().PortOpen());
        PortSession* two = window.addSession();
        // Only the start is matched, since the rest of the message depends on the run. Its ending
        // is checked below against the first tab's short name.
        rig.prompts.expectMsgBoxStarting(QStringLiteral("Cannot open"), kAnswerOk);
        two->togglePortOpen();
        QVERIFY(!two->Serial1().PortOpen());
        QVERIFY(rig.prompts.done());
        const QString text = rig.prompts.shown().last().text;
        QVERIFY2(text.endsWith(QStringLiteral(" (open in the tab %1)").arg(one.shortName())),
                 qPrintable(text));
    }

    // The Properties dialog marks the devices another tab has open.
    void devicesInUseAreMarked() {
        test::FakeTerminalHost host;
        SerialComponent serial(std::make_unique<test::FakeSerialDevice>());
        const QList<FoundPort> found{{QStringLiteral("/dev/serial/by-id/usb-a"),
                                      QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A")},
                                     {QStringLiteral("/dev/serial/by-id/usb-b"),
                                      QStringLiteral("/dev/ttyUSB1"), QStringLiteral("B")}};
        frmProperties dialog(serial, host, nullptr, nullptr, [found] { return found; });
        // The holder is looked up by the by-id path, and an empty answer means no tab has the
        // device open. The callback is installed after the dialog is built, so the labels read
        // below must take it into account.
        dialog.setHolderOf([](const QString& path) {
            return path.endsWith(QStringLiteral("usb-b")) ? QStringLiteral("ttyUSB1 · 9600")
                                                          : QString();
        });
        auto* list = dialog.findChild<QComboBox*>(QStringLiteral("cboDevice"));
        QVERIFY(list != nullptr);
        QStringList labels;
        for (int i = 0; i < list->count(); ++i) {
            labels << list->itemText(i);
        }
        QVERIFY2(!labels.first().contains(QStringLiteral("in use")), qPrintable(labels.join('|')));
        QVERIFY2(labels.at(1).endsWith(QStringLiteral(" (in use in the tab ttyUSB1 · 9600)")),
                 qPrintable(labels.join('|')));
    }

    // The window shows the chrome of the session in view, and each tab names its port and
    // state; a change in a tab out of view leaves the window's controls alone.
    void chromeFollowsTheSessionInView() {
        test::PtyPair first;
        test::PtyPair second;
        WindowRig rig({first.slavePath(), second.slavePath()});
        frmTerminal& window = *rig.window;
        PortSession& one = window.session();
        PortSession* two = window.addSession();
        // A speed other than the default keeps the two tabs' settings panels distinguishable. The
        // new tab is the one in view at this point.
        two->Serial1().setSettings(QStringLiteral("115200,n,8,1"));
        two->togglePortOpen();
        const auto mnuOpen = test::findControl<QAction>(window, QStringLiteral("mnuOpen"));
        const auto settingsPanel = [&window] {
            return test::findControl<QLabel>(window, kPanelSettings)->text();
        };
        QVERIFY(mnuOpen->isChecked());
        QCOMPARE(settingsPanel(), QStringLiteral("Settings: 115200,n,8,1"));
        QVERIFY(window.windowTitle().endsWith(second.slavePath()));

        window.showSession(one);
        QVERIFY(!mnuOpen->isChecked());
        // This session has never been opened, so its panel still shows the starting text.
        QCOMPARE(settingsPanel(), kSettingsPanelStart);
        QVERIFY(!window.windowTitle().contains(second.slavePath()));
        // Closed out of view: the tab's lamp and name change, the window's controls do not.
        two->togglePortOpen();
        QVERIFY(!mnuOpen->isChecked());
        auto* pane = test::findControl<QTabWidget>(window, QStringLiteral("tabsFirst"));
        // The tab name joins the last part of the device path and the speed: /dev/pts/5 at 115200
        // gives "5 · 115200".
        QCOMPARE(pane->tabText(1),
                 QFileInfo(second.slavePath()).fileName() + QStringLiteral(" · 115200"));
        // The View menu in the bar is the session's own.
        QMenu* shownView = nullptr;
        for (QAction* entry : window.menuBar()->actions()) {
            // The entry is found by name but compared by pointer below, because each session has
            // its own View menu and the name does not tell whose it is.
            if (entry->objectName() == QStringLiteral("mnuView")) {
                shownView = entry->menu();
            }
        }
        QCOMPARE(shownView, one.viewMenu());
        window.showSession(*two);
        QVERIFY(window.menuBar()->actions().contains(two->viewMenu()->menuAction()));
        QVERIFY(!window.menuBar()->actions().contains(one.viewMenu()->menuAction()));
    }

    // Closing a tab asks about its own pending output only; Abort keeps it, Ignore closes it
    // with its log. Exit asks once for all ports that still have output.
    void closingWithPendingOutput() {
        std::vector<test::FakeSerialDevice*> devices;
        auto rig = WindowRig::onFakes(devices);
        frmTerminal& window = *rig->window;
        PortSession& one = window.session();
        PortSession* two = window.addSession();
        QVERIFY(two != nullptr);
        for (PortSession* session : {&one, two}) {
            session->togglePortOpen();
            QVERIFY(session->Serial1().PortOpen());
        }
        // Held after opening and before sending, so the bytes below stay pending when the tab is
        // closed.
        devices[0]->setOutputHeld(true);
        devices[1]->setOutputHeld(true);
        one.keyPath().send("waiting");
        two->keyPath().send("waiting too");

        // Both tabs have output waiting, yet a single question is scripted: closing one tab must
        // not ask about the other.
        rig->prompts.expectMsgBox(kDataCannotBeSent, kAnswerAbort,
                                  kMbAbortRetryIgnore | kMbQuestion);
        QVERIFY(!window.closeSession(*two));
        QCOMPARE(window.sessions().size(), size_t(2));
        QVERIFY(two->Serial1().PortOpen());

        rig->prompts.expectMsgBox(kDataCannotBeSent, kAnswerIgnore,
                                  kMbAbortRetryIgnore | kMbQuestion);
        QVERIFY(window.closeSession(*two));
        QCOMPARE(window.sessions().size(), size_t(1));
        QCOMPARE(&window.session(), &one);
        // The last tab stays: closing it is Exit's job.
        QVERIFY(!window.closeSession(one));

        PortSession* three = window.addSession();
        three->togglePortOpen();
        // Index 2, although only two tabs are open: the closed tab's entry stays in the vector,
        // and its pointer is not used again.
        devices[2]->setOutputHeld(true);
        three->keyPath().send("more");
        // Two ports have pending output here, and one answer has to cover them both.
        rig->prompts.expectMsgBox(kDataCannotBeSent, kAnswerIgnore,
                                  kMbAbortRetryIgnore | kMbQuestion);
        window.close();
        QVERIFY(rig->prompts.done());
        QCOMPARE(rig->programEnds, 1);
        QVERIFY(!one.Serial1().PortOpen());
        QVERIFY(!three->Serial1().PortOpen());
    }

    // A tab whose device vanishes waits for it; the other tab stays open and in view.
    void vanishingDeviceWaitsAlone() {
        std::vector<test::FakeSerialDevice*> devices;
        auto rig = WindowRig::onFakes(devices);
        frmTerminal& window = *rig->window;
        PortSession& one = window.session();
        PortSession* two = window.addSession();
        one.togglePortOpen();
        two->togglePortOpen();
        // Adding a tab brings it into view, so the first is shown again before the other's device
        // vanishes; otherwise the check on the session in view would not hold.
        window.showSession(one);
        devices[1]->vanish();
        QTRY_VERIFY_WITH_TIMEOUT(two->reconnect().waiting(), kWaitMs);
        QCOMPARE(two->lamp(), Lamp::Waiting);
        QVERIFY(one.Serial1().PortOpen());
        QCOMPARE(&window.session(), &one);
        QCOMPARE(one.lamp(), Lamp::Connected);
        one.keyPath().send("still here");
        QCOMPARE(devices[0]->written(), QByteArray("still here"));
        QVERIFY(rig->prompts.done());
    }

    // Closing a tab while it transmits a file asks first; the tab goes once the transmission,
    // whose wait was running beneath the close, has returned.
    void closingDuringATransmission() {
        std::vector<test::FakeSerialDevice*> devices;
        auto rig = WindowRig::onFakes(devices);
        frmTerminal& window = *rig->window;
        PortSession* two = window.addSession();
        two->togglePortOpen();
        devices[1]->setOutputHeld(true);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("big.txt"));
        QVERIFY(test::writeFileContents(file, QByteArray(256 * 1024, 'x')));
        // Scripted in the order they come up: the file to send, the question about the running
        // transfer, then the one about unsent output.
        rig->prompts.expectShowOpen(file);
        rig->prompts.expectMsgBoxStarting(QStringLiteral("A file transfer is running on"),
                                          kAnswerOk);
        rig->prompts.expectMsgBox(kDataCannotBeSent, kAnswerIgnore,
                                  kMbAbortRetryIgnore | kMbQuestion);
        bool refusedAtFirst = false;
        // Armed before the transmission because transmitTextFile waits inside its own call, and
        // the timer fires during that wait. The session is still on the call stack then, so
        // closeSession returns false and the tab goes later.
        QTimer::singleShot(50, &window, [&] { refusedAtFirst = !window.closeSession(*two); });
        two->transmitTextFile();
        // The flag starts false, so it is true only if the timer really fired and the close was
        // put off.
        QVERIFY(refusedAtFirst);
        // The session may be gone from here on, so its pointer is not used again.
        QTRY_COMPARE_WITH_TIMEOUT(window.sessions().size(), size_t(1), kWaitMs);
        QVERIFY(rig->prompts.done());
    }

    // The connect clocks of every open tab share one timer.
    void clocksShareOneTick() {
        std::vector<test::FakeSerialDevice*> devices;
        auto rig = WindowRig::onFakes(devices);
        frmTerminal& window = *rig->window;
        std::vector<PortSession*> all{&window.session()};
        for (int i = 0; i < 7; ++i) {
            all.push_back(window.addSession());
        }
        for (PortSession* session : all) {
            session->togglePortOpen();
        }
        // The search covers the window's whole object tree. With eight sessions open, a timer per
        // tab would give 8 instead of 1.
        const QList<QTimer*> clocks = window.findChildren<QTimer*>(QStringLiteral("Timer1"));
        QCOMPARE(clocks.size(), 1);
        QVERIFY(clocks.first()->isActive());
        // A hand-made timer event carrying the timer's own id makes it time out at once, without
        // waiting for its interval. sendEvent delivers it before returning, so the panels can be
        // checked straight away.
        QTimerEvent tick(clocks.first()->timerId());
        QCoreApplication::sendEvent(clocks.first(), &tick);
        for (PortSession* session : all) {
            QVERIFY(!session->panelText(kPanelConnectTime).isEmpty());
        }
        // Every port is open, so toggling closes them all, after which the shared timer has to
        // stop.
        for (PortSession* session : all) {
            session->togglePortOpen();
        }
        QVERIFY(!clocks.first()->isActive());
    }

  private:
    // QTemporaryDir deletes its folder when destroyed, so it is a member that lasts through all
    // the tests, not a local of initTestCase.
    QTemporaryDir settingsDir_;
};

// QTEST_MAIN sets up a QApplication, which the windows, dialogs and terminal widgets in these
// tests require.
QTEST_MAIN(SessionTest)
#include "test_sessions.moc"
