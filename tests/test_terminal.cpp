// frmTerminal driven as a user drives it, offscreen: the start-up state, the load procedure with
// saved values, Port Open and its indicators, the clock, the shut-down, the toolbar, the layout
// and the keyboard path over a pseudo-terminal.
#include "common/SettingsStore.h"
#include "common/Twips.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "support/FailureText.h"
#include "support/FakeSerialDevice.h"
#include "support/FindControl.h"
#include "support/PtyPair.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSettings.h"
#include "terminal/TerminalArea.h"
#include "terminal/TerminalRules.h"
#include "terminal/frmTerminal.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>

#include <memory>

using namespace lumarc;
using lumarc::test::failureText;

// What the user does to the terminal area in one row of a table.
using AreaAction = std::function<void(TerminalArea&)>;
// Lets the function type travel as a table column, since addColumn and QFETCH go through Qt's
// meta-type system. The macro has to stand outside a namespace, which is why it comes before the
// anonymous one.
Q_DECLARE_METATYPE(AreaAction)

namespace {

// The commands that exist both as a toolbar button and as a menu entry. A key added here also
// needs a line in kPairMenuEntry: operator[] gives an empty name for a missing key, and the
// lookups below would then search for a nameless action.
const QStringList kPairKeys = {kCmdOpenLogFile, kCmdCloseLogFile, kCmdDialPhoneNumber,
                               kCmdHangUpPhone, kCmdProperties,   kCmdTransmitTextFile};
const QHash<QString, QString> kPairMenuEntry = {
    {kCmdOpenLogFile, "mnuOpenLog"},   {kCmdCloseLogFile, "mnuCloseLog"},
    {kCmdDialPhoneNumber, "mnuDial"},  {kCmdHangUpPhone, "mnuHangUp"},
    {kCmdProperties, "mnuProperties"}, {kCmdTransmitTextFile, "mnuSendText"}};
// shutDownOutputHeld sets this in place of the window's own drain deadline, so its rows stay
// quick. A row with two answers waits twice, at least 200 ms.
constexpr int kShortDeadlineMs = 100;

// One window on a fake device (or a given one), its scripted user and a settable clock.
struct Rig {
    test::ScriptedPrompts prompts;
    // Half a minute before midnight, so the longer connectClock rows cross the date change:
    // 23:59:30 plus 3723 s is 01:01:33 of the next day. A count taken from the time of day alone
    // would come out wrong there. Tests advance the clock by assigning to this field.
    QDateTime now{QDate(2024, 3, 1), QTime(23, 59, 30)};
    // Borrowed: ownership goes into the window in start(), so the pointer is good while the window
    // lives. It stays null when a test passes its own device, as the pseudo-terminal tests do.
    test::FakeSerialDevice* device = nullptr;
    int programEnds = 0;
    int logCloses = 0;
    // Declared last so that it is destroyed first, while the prompts passed to it and the fields
    // its callbacks use still exist.
    std::unique_ptr<frmTerminal> window;

    // Saved settings and expected prompts must be in place before this call, because the window
    // loads its settings while it is being built. Without a device it makes a fake one and
    // overwrites path; a caller that passes a device must pass the matching path too.
    frmTerminal& start(std::unique_ptr<SerialDevice> real = {}, QString path = {}) {
        if (!real) {
            auto fake = std::make_unique<test::FakeSerialDevice>();
            // Taken before the move below, after which fake is empty.
            device = fake.get();
            real = std::move(fake);
            path = QStringLiteral("/dev/fake");
        }
        // The callbacks capture this, so a Rig must stay where it was built; tests keep it as a
        // local and pass it by reference. The path lookup ignores the port number it is given, so
        // a changed CommPort still leads to the same device.
        window = std::make_unique<frmTerminal>(
            std::move(real), prompts, [this] { return now; }, [path](int) { return path; });
        // The end of the program is counted rather than carried out, so the test process lives on
        // and can check the state the shut-down left behind.
        window->setEndProgram([this] { ++programEnds; });
        window->setCloseLogHook([this] { ++logCloses; });
        return *window;
    }
    frmTerminal& startShown() {
        start();
        show();
        return *window;
    }
    void show() {
        window->show();
        // Mouse clicks and geometry checks need a window that is really on the screen. If the wait
        // fails, the macro marks the test failed and returns from show() alone, so the calling
        // test carries on.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    template <typename T>
    T* find(const QString& name) const {
        return test::findControl<T>(*window, name);
    }
    QAction* entry(const QString& name) const { return find<QAction>(name); }
    QAction* button(const QString& key) const {
        // The search goes by the action's data because the buttons have no text. Separators carry
        // no data and so match no command key.
        for (QAction* action : find<QToolBar>("tbrToolBar")->actions()) {
            if (action->data().toString() == key) {
                return action;
            }
        }
        // A missing button ends the whole run, so callers may use the result without a null check.
        qFatal("no toolbar button %s", qPrintable(key));
    }
    QString panel(const QString& key) const { return find<QLabel>(key)->text(); }
    // The lamp a user sees: whatever lies on top in the middle of the indicator.
    QWidget* visibleLamp() const {
        // childAt passes over hidden children and returns the topmost one at that point, or null
        // if there is none. Because the lamps share this frame, the result tells which of them the
        // user sees and would click.
        QWidget* frame = find<QWidget>("Frame1");
        return frame->childAt(frame->rect().center());
    }
};

// Fires a running timer now, as its interval passing would.
void fire(QTimer* timer) {
    // Without this check a test could fire a timer that the program never started and pass all the
    // same.
    QVERIFY2(timer->isActive(), qPrintable(timer->objectName() + " is not running"));
    // QTimer ignores a timer event with a foreign id, so the event carries the timer's own.
    // sendEvent delivers it at once: the timeout handlers have run when fire() returns, and a
    // single-shot timer has stopped itself, which statusReset relies on.
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
}

// Compares each button with its menu entry and does not say which state is right. Callers check
// the menu side separately, and this equality carries the result over to the toolbar.
void verifyPairsEqual(const Rig& rig) {
    for (const QString& key : kPairKeys) {
        QVERIFY2(rig.entry(kPairMenuEntry[key])->isEnabled() == rig.button(key)->isEnabled(),
                 qPrintable(key));
    }
}

// The indicator rows: what the window shows with the port found open or closed. At start-up the
// panels still hold their design texts.
void verifyIndicators(const Rig& rig, bool open, bool panelsSet = true) {
    QCOMPARE(rig.entry("mnuOpen")->isChecked(), open);
    QCOMPARE(rig.entry("mnuSendText")->isEnabled(), open);
    QCOMPARE(rig.entry("mnuDial")->isEnabled(), true);
    QCOMPARE(rig.entry("mnuHangUp")->isEnabled(), open);
    verifyPairsEqual(rig);
    // Widgets are compared by identity, so a waiting lamp left on top fails in both states.
    QCOMPARE(rig.visibleLamp(), rig.find<QWidget>(open ? "imgConnected" : "imgNotConnected"));
    QCOMPARE(rig.find<QTimer>("Timer1")->isActive(), open);
    if (!panelsSet) {
        return;
    }
    // With the port open the panel repeats what the component reports, for instance "Settings:
    // 19200,n,8,1"; with it closed the bare prefix remains.
    QCOMPARE(rig.panel(kPanelSettings),
             open ? kSettingsPrefix + rig.window->Serial1().Settings() : kSettingsPrefix);
    // The open case is left unchecked because the connect time keeps its old text until Timer1
    // first ticks; connectClock covers that.
    if (!open) {
        QCOMPARE(rig.panel(kPanelConnectTime), QString());
    }
}

// What a fresh component says when it refuses a value.
QString refusalOf(const std::function<void(SerialComponent&)>& set) {
    // A throwaway component on a fake device supplies the expected wording, so the load tests need
    // not repeat its message texts and follow them if they change.
    SerialComponent component(std::make_unique<test::FakeSerialDevice>(),
                              [](int) { return QStringLiteral("/dev/fake"); });
    const QString text = failureText([&] { set(component); });
    // An empty text means that nothing was refused. In loadProcedure an empty message stands for
    // "no box expected", so the row would quietly test something else; stopping the run prevents
    // that.
    if (text.isEmpty()) {
        qFatal("the component accepted a value the test expects it to refuse");
    }
    return text;
}

void save(const QString& key, const QString& value) {
    // A null string stands for a key that was never saved, which the load procedure must meet as
    // absent. An empty but non-null string would still be written.
    if (value.isNull()) {
        return;
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(kPropertiesSection);
    store->setValue(key, value);
}

}  // namespace

// A test with a _data partner runs once for each table row and builds a new Rig each time. QTest
// also calls init() before each row, so settings saved for one row don't reach the next.
class TestTerminal : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Must come before the first init(), which clears the store: without the redirection it would
    // wipe the settings of the person running the tests. QTest calls initTestCase once, ahead of
    // everything else.
    void initTestCase() { test::useTemporarySettings(settingsDir_); }
    void init() { openSettingsStore()->clear(); }

    void startUpMenuEntries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        // The object name doubles as the row's tag, so a failure names the menu entry. Entries
        // count as enabled unless a row says otherwise; of the disabled ones, verifyIndicators
        // expects mnuSendText and mnuHangUp to become enabled with an open port.
        const auto row = [](const char* name, const char* caption, bool enabled = true) {
            QTest::newRow(name) << QString(name) << QString(caption) << enabled;
        };
        row("mnuFile", "&File");
        row("mnuOpenLog", "&Open Log File...");
        row("mnuCloseLog", "&Close Log File", false);
        row("mnuSendText", "&Transmit Text File...", false);
        row("mnuSendProtocol", "Send File (XMODEM / YMODEM / ZMODEM)...", false);
        row("mnuReceiveProtocol", "Receive File (XMODEM / YMODEM / ZMODEM)...", false);
        row("mnuFileExit", "E&xit");
        row("mnuPort", "&PortSettings");
        row("mnuOpen", "Port &Open");
        row("mnuProperties", "Properties...");
        row("mnuSerial", "&Serial");
        row("mnuInputLen", "&InputLen...");
        row("mnuRThreshold", "&RThreshold...");
        row("mnuSThreshold", "&SThreshold...");
        row("mnuParRep", "P&arityReplace...");
        row("mnuDTREnable", "&DTREnable");
        row("mnuHCD", "&CDHolding...");
        row("mnuHCTS", "CTSH&olding...");
        row("mnuHDSR", "DSRHo&lding...");
        row("mnuCall", "&Call");
        row("mnuDial", "&Dial Phone Number...");
        row("mnuHangUp", "&Hang Up Phone", false);
        row("mnuView", "&View");
        row("mnuReconnect", "&Reconnect automatically");
        row("mnuMMC", "&MMC");
        row("mnuMMCinfo", "&Info");
        row("mnuMMCdir", "&Dir");
        row("mnuMMCread", "&Read");
        row("mnuMMCsend", "&SendData");
        row("mnuMMCerase", "&Erase");
        row("mnuAbout", "&About");
    }
    void startUpMenuEntries() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        Rig rig;
        rig.start();
        QAction* entry = rig.entry(name);
        QCOMPARE(entry->text(), caption);
        QCOMPARE(entry->isEnabled(), enabled);
        // DTR is raised when the port opens, and reconnecting is on until the user says not.
        QCOMPARE(entry->isChecked(), name == "mnuDTREnable" || name == "mnuReconnect");
        // A shortcut on a menu entry could take its key before the terminal area gets it. The
        // keyboard tests expect combinations such as Ctrl+C and Ctrl+V to leave the port as
        // control codes.
        QVERIFY(entry->shortcut().isEmpty());
    }

    void menuTree_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        // Separators are listed with the entries, under their own object names, because the
        // comparison covers the complete menu in its order. Adding, moving or removing an entry or
        // a separator means changing the row.
        QTest::newRow("mnuFile") << "mnuFile" << QStringList{"mnuOpenLog",
                                                             "mnuCloseLog",
                                                             "M3",
                                                             "mnuSendText",
                                                             "mnuSendProtocol",
                                                             "mnuReceiveProtocol",
                                                             "mnuZmodemAutoStart",
                                                             "BarTabs",
                                                             "mnuNewPortTab",
                                                             "mnuClosePortTab",
                                                             "mnuOpenTimelineLog",
                                                             "mnuCloseTimelineLog",
                                                             "Bar2",
                                                             "mnuFileExit"};
        QTest::newRow("mnuPort") << "mnuPort" << QStringList{"mnuOpen", "MBar1", "mnuProperties"};
        QTest::newRow("mnuSerial")
            << "mnuSerial" << QStringList{"mnuInputLen", "mnuRThreshold", "mnuSThreshold",
                                          "mnuParRep",   "mnuDTREnable",  "Bar3",
                                          "mnuHCD",      "mnuHCTS",       "mnuHDSR"};
        QTest::newRow("mnuCall") << "mnuCall" << QStringList{"mnuDial", "mnuHangUp"};
        QTest::newRow("mnuMMC") << "mnuMMC"
                                << QStringList{"mnuMMCinfo", "mnuMMCdir", "mnuMMCread",
                                               "mnuMMCsend", "mnuMMCerase"};
    }
    void menuTree() {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        Rig rig;
        rig.start();
        QStringList bar;
        for (const QAction* action : rig.window->menuBar()->actions()) {
            bar << action->objectName();
        }
        // Edit after File, Connection after PortSettings, View after Serial and Help last are
        // new; the seed's menus keep their order around them.
        QCOMPARE(bar, (QStringList{"mnuFile", "mnuEdit", "mnuPort", "mnuConnection", "mnuSerial",
                                   "mnuView", "mnuCall", "mnuMMC", "mnuAbout", "mnuHelp"}));
        QStringList found;
        for (const QAction* action : rig.find<QMenu>(menu)->actions()) {
            found << action->objectName();
            // Separators are recognised by name: those containing "Bar", such as "MBar1" and
            // "BarTabs", and "M3". The check works both ways, so an ordinary entry with "Bar" in
            // its name fails here, and so does a separator named differently.
            QCOMPARE(action->isSeparator(),
                     action->objectName().contains("Bar") || action->objectName() == "M3");
        }
        QCOMPARE(found, entries);
    }

    void startUpToolBar_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("enabled");
        // The index counts separators too. They take positions 0, 3, 6 and 8 of the ten, which
        // leaves 1, 2, 4, 5, 7 and 9 for the six buttons.
        QTest::newRow("OpenLogFile") << 1 << kCmdOpenLogFile << "Open Log File..." << true;
        QTest::newRow("CloseLogFile") << 2 << kCmdCloseLogFile << "Close Log File" << false;
        QTest::newRow("DialPhoneNumber")
            << 4 << kCmdDialPhoneNumber << "Dial Phone Number..." << true;
        QTest::newRow("HangUpPhone") << 5 << kCmdHangUpPhone << "Hang Up Phone" << false;
        QTest::newRow("Properties") << 7 << kCmdProperties << "Properties..." << true;
        QTest::newRow("TransmitTextFile")
            << 9 << kCmdTransmitTextFile << "Transmit Text File..." << false;
    }
    void startUpToolBar() {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(QString, tooltip);
        QFETCH(bool, enabled);
        Rig rig;
        rig.start();
        auto* toolBar = rig.find<QToolBar>("tbrToolBar");
        const QList<QAction*> buttons = toolBar->actions();
        QCOMPARE(buttons.size(), 10);
        for (const int separator : {0, 3, 6, 8}) {
            QVERIFY(buttons[separator]->isSeparator());
        }
        QAction* button = buttons[index];
        QCOMPARE(button->data().toString(), key);
        // The key is stored twice, as the action's data and as the object name of the button
        // widget, and the two must agree.
        QCOMPARE(toolBar->widgetForAction(button)->objectName(), key);
        QCOMPARE(button->toolTip(), tooltip);
        QVERIFY(button->text().isEmpty());
        // Asking for a pixmap shows that the icon has an image that can be drawn. With the text
        // empty, a button without one would be blank.
        QVERIFY(!button->icon().pixmap(16).isNull());
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(rig.entry(kPairMenuEntry[key])->isEnabled(), enabled);
    }

    void startUpWindow() {
        Rig rig;
        frmTerminal& window = rig.startShown();
        QCOMPARE(window.windowTitle(), QStringLiteral("Lumarc Ver 1.1"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Lumarc"));
        QVERIFY(!window.windowIcon().isNull());
        // A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips, and 7155 by 4935 twips becomes
        // 477 by 329 pixels, the design size in layout_data.
        QCOMPARE(window.centralWidget()->size(),
                 QSize(twipsToPixels(7155, &window), twipsToPixels(4935, &window)));
        // Centred before the window system adds its frame, so off by at most the frame.
        const QRect screen = window.screen()->geometry();
        // The extra pixel allows for rounding when odd sizes are halved, and keeps some tolerance
        // where the platform adds no frame at all.
        const int frame = window.frameGeometry().width() - window.width() + 1;
        QVERIFY(qAbs(window.frameGeometry().center().x() - screen.center().x()) <= frame);
        QVERIFY(qAbs(window.frameGeometry().center().y() - screen.center().y()) <= frame);

        // The last argument skips the panel checks, because the texts at this point are still the
        // design ones, checked further down.
        verifyIndicators(rig, false, false);
        for (const char* lamp : {"imgConnected", "imgNotConnected", "imgWaiting"}) {
            QCOMPARE(rig.find<QLabel>(lamp)->toolTip(), QStringLiteral("Toggles Port"));
            QVERIFY(!rig.find<QLabel>(lamp)->pixmap().isNull());
        }
        QCOMPARE(rig.find<QWidget>("Frame1")->size(),
                 QSize(twipsToPixels(240, &window), twipsToPixels(240, &window)));
        // The mark shows DTREnable, which is on until the user drops it.
        QVERIFY(rig.window->Serial1().DTREnable());
        QVERIFY(rig.entry("mnuDTREnable")->isChecked());

        // The design texts, not yet the run-time ones.
        QCOMPARE(rig.panel(kPanelStatus), QStringLiteral("Status:"));
        QCOMPARE(rig.panel(kPanelSettings), QStringLiteral("Settings:"));
        QCOMPARE(rig.panel(kPanelConnectTime), QString());
        QCOMPARE(rig.find<QLabel>(kPanelStatus)->toolTip(), "Communications Port Status");
        QCOMPARE(rig.find<QLabel>(kPanelSettings)->toolTip(), "Communications Port Settings");
        QCOMPARE(rig.find<QLabel>(kPanelConnectTime)->toolTip(), "Connect Time");

        QCOMPARE(rig.find<QTimer>("Timer1")->interval(), 1000);
        QVERIFY(!rig.find<QTimer>("Timer2")->isActive());
        QCOMPARE(rig.find<QTimer>("Timer2")->interval(), 2000);
        QVERIFY(rig.find<QTimer>("Timer2")->isSingleShot());

        TerminalArea& txtTerm = window.txtTerm();
        QCOMPARE(txtTerm.objectName(), QStringLiteral("txtTerm"));
        QCOMPARE(txtTerm.length(), 0);
        QCOMPARE(txtTerm.textColor(), QColor(0, 0, 255));
        QCOMPARE(txtTerm.lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(!txtTerm.isReadOnly());
        // focusWidget names the child that gets the keys once the window is active, so the check
        // doesn't depend on the platform activating the window.
        QCOMPARE(window.focusWidget(), &txtTerm);

        QVERIFY(!window.Serial1().PortOpen());
        QCOMPARE(window.OpenLog().title, QStringLiteral("Open Communications Log File"));
        QCOMPARE(window.OpenLog().filter, QStringLiteral("Log File (*.log)|*.log;"));
        QCOMPARE(window.OpenLog().defaultExt, QStringLiteral("LOG"));
        QVERIFY(rig.prompts.done());
    }

    void loadProcedure_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("commPort");
        QTest::addColumn<QString>("handshaking");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<bool>("echoBefore");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("settingsAfter");
        QTest::addColumn<int>("portAfter");
        QTest::addColumn<int>("handshakingAfter");
        QTest::addColumn<bool>("echoAfter");

        // The expected start values are read from a fresh component, so a row that leaves a value
        // alone is compared with the component's own default and not with a copy of it.
        SerialComponent fresh(std::make_unique<test::FakeSerialDevice>());
        const QString initialSettings = fresh.Settings();
        const int initialPort = fresh.CommPort();
        const int initialFlow = fresh.Handshaking();
        // A default QString is null, which save() takes as "write no key".
        const QString absent;

        QTest::newRow("nothing saved") << absent << absent << absent << absent << false << ""
                                       << initialSettings << initialPort << initialFlow << false;
        QTest::newRow("all restored") << "9600,e,7,1"
                                      << "3"
                                      << "2"
                                      << "True" << false << ""
                                      << "9600,e,7,1" << 3 << 2 << true;
        // A refused Settings value stops the load at its first step: the port, the handshaking and
        // the echo are saved with good values here, yet all three keep their start values.
        QTest::newRow("refused Settings")
            << "fast,n,8,1"
            << "3"
            << "2"
            << "True" << false << refusalOf([](SerialComponent& c) { c.setSettings("fast,n,8,1"); })
            << initialSettings << initialPort << initialFlow << false;
        // The bad port is reported and left unchanged. Handshaking is still taken over as 1, but
        // the echo is not restored.
        QTest::newRow("letters in CommPort, Handshaking saved")
            << "9600,n,8,1"
            << "COM3"
            << "1"
            << "True" << false << failureText([] { commPortFromSaved("COM3"); }) << "9600,n,8,1"
            << initialPort << 1 << false;
        // The same bad port with no Handshaking saved gives another result: no message appears and
        // the echo is restored. The two rows belong together and fix the difference between them.
        QTest::newRow("letters in CommPort, no Handshaking")
            << "9600,n,8,1"
            << "COM3" << absent << "True" << false << ""
            << "9600,n,8,1" << initialPort << initialFlow << true;
        // This value fails in the conversion from text, while the 17 of the next row converts and
        // is then refused by the component. Both end alike: one message, the old port, Handshaking
        // taken over as 0 and the echo off.
        QTest::newRow("CommPort beyond 16 bits")
            << absent << "70000"
            << "0"
            << "True" << false << failureText([] { commPortFromSaved("70000"); }) << initialSettings
            << initialPort << 0 << false;
        QTest::newRow("CommPort refused by the component")
            << absent << "17"
            << "0"
            << "True" << false << refusalOf([](SerialComponent& c) { c.setCommPort(17); })
            << initialSettings << initialPort << 0 << false;
        // What was loaded before the failure stays, so the port is 2 afterwards although the load
        // stopped at Handshaking.
        QTest::newRow("Handshaking no number")
            << absent << "2"
            << "RTS"
            << "True" << false << failureText([] { handshakingFromSaved("RTS"); })
            << initialSettings << 2 << initialFlow << false;
        QTest::newRow("Handshaking refused by the component")
            << absent << absent << "9"
            << "True" << false << refusalOf([](SerialComponent& c) { c.setHandshaking(9); })
            << initialSettings << initialPort << initialFlow << false;
        QTest::newRow("Echo False") << absent << absent << absent << "false" << true << ""
                                    << initialSettings << initialPort << initialFlow << false;
        // Each session starts with echo off.
        QTest::newRow("Echo naming no Boolean leaves it off")
            << absent << absent << absent << "Yes" << true << "" << initialSettings << initialPort
            << initialFlow << false;
    }
    void loadProcedure() {
        QFETCH(QString, settings);
        QFETCH(QString, commPort);
        QFETCH(QString, handshaking);
        QFETCH(QString, echo);
        QFETCH(QString, message);
        QFETCH(QString, settingsAfter);
        QFETCH(int, portAfter);
        QFETCH(int, handshakingAfter);
        QFETCH(bool, echoAfter);
        save(kSavedSettings, settings);
        save(kSavedCommPort, commPort);
        save(kSavedHandshaking, handshaking);
        save(kSavedEcho, echo);

        Rig rig;
        // The box appears while the window is being built, so the script must know of it before
        // start().
        if (!message.isEmpty()) {
            rig.prompts.expectMsgBox(message, kAnswerOk, kMbOk | kMbExclamation);
        }
        frmTerminal& window = rig.start();
        QVERIFY(rig.prompts.done());
        QCOMPARE(window.Serial1().Settings(), settingsAfter);
        QCOMPARE(window.Serial1().CommPort(), portAfter);
        QCOMPARE(window.Serial1().Handshaking(), handshakingAfter);
        QCOMPARE(window.flags().echoOn, echoAfter);
        QVERIFY(!window.Serial1().PortOpen());
        // Loading sets the component's values but must not touch the device, even when every value
        // is good.
        QCOMPARE(rig.device->openCount(), 0);
    }

    void portOpen_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("byLamp");
        QTest::newRow("good open, menu") << "" << false;
        QTest::newRow("good open, lamp") << "" << true;
        QTest::newRow("failing open, menu")
            << "/dev/fake is in use by minicom (process 42)" << false;
        QTest::newRow("failing open, lamp")
            << "/dev/fake is in use by minicom (process 42)" << true;
    }
    void portOpen() {
        QFETCH(QString, refusal);
        QFETCH(bool, byLamp);
        Rig rig;
        rig.startShown();
        // By lamp, the click goes to whichever lamp is on top at that moment. The first toggle
        // therefore hits the lamp of the closed port, and the second, after a good open, the one
        // of the open port.
        const auto toggle = [&] {
            if (byLamp) {
                QTest::mouseClick(rig.visibleLamp(), Qt::LeftButton);
            } else {
                rig.entry("mnuOpen")->trigger();
            }
        };
        if (!refusal.isEmpty()) {
            // The same text is given to the device and expected in the box, so the reason for the
            // failure must reach the user unchanged.
            rig.device->failNextOpen(refusal);
            rig.prompts.expectMsgBox(refusal, kAnswerOk, kMbOk | kMbExclamation);
        }
        rig.window->setPanelText(kPanelStatus, QStringLiteral("Status: CTS is on"));
        toggle();
        const bool opened = refusal.isEmpty();
        QCOMPARE(rig.window->Serial1().PortOpen(), opened);
        verifyIndicators(rig, opened);
        QVERIFY(rig.prompts.done());
        // Port Open leaves the Status panel alone.
        QCOMPARE(rig.panel(kPanelStatus), QStringLiteral("Status: CTS is on"));
        // After a failed open there is no clock to watch and no port to close.
        if (!opened) {
            return;
        }
        QCOMPARE(rig.panel(kPanelSettings), QStringLiteral("Settings: 19200,n,8,1"));
        // The window takes the elapsed time from the injected clock, so the test moves the clock
        // first and then fires the timer. The blank after the seconds belongs to the panel text.
        rig.now = rig.now.addSecs(1);
        fire(rig.find<QTimer>("Timer1"));
        QCOMPARE(rig.panel(kPanelConnectTime), QStringLiteral("00:00:01 "));

        toggle();
        QVERIFY(!rig.window->Serial1().PortOpen());
        verifyIndicators(rig, false);
    }

    void connectClock_data() {
        QTest::addColumn<qint64>("openFor");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1 s") << qint64(1) << "00:00:01 ";
        // 3723 s is 3600 + 120 + 3. The casts give the values the exact type of the column, which
        // QTest insists on.
        QTest::newRow("1 h 2 min 3 s") << qint64(3723) << "01:02:03 ";
        // The panel shows a time of day, so the count wraps after 24 hours: 25 h is 90000 s, less
        // 86400 s leaves 3600 s, shown as one hour.
        QTest::newRow("25 h") << qint64(25 * 3600) << "01:00:00 ";
    }
    void connectClock() {
        QFETCH(qint64, openFor);
        QFETCH(QString, shown);
        Rig rig;
        frmTerminal& window = rig.start();
        window.togglePortOpen();
        // The panel keeps its text until the first tick.
        QCOMPARE(rig.panel(kPanelConnectTime), QString());
        rig.now = rig.now.addSecs(openFor);
        fire(rig.find<QTimer>("Timer1"));
        QCOMPARE(rig.panel(kPanelConnectTime), shown);
        // Started again while running: the count starts from the new moment.
        window.StartConnectTimer();
        // Two seconds after the restart the panel must show 2 and not openFor + 2, which shows
        // that the earlier start time was dropped.
        rig.now = rig.now.addSecs(2);
        fire(rig.find<QTimer>("Timer1"));
        QCOMPARE(rig.panel(kPanelConnectTime), QStringLiteral("00:00:02 "));
        window.StopConnectTimer();
        QCOMPARE(rig.panel(kPanelConnectTime), QString());
        QVERIFY(!rig.find<QTimer>("Timer1")->isActive());
    }

    void statusReset() {
        Rig rig;
        frmTerminal& window = rig.start();
        window.setPanelText(kPanelStatus, QStringLiteral("Status: Ring"));
        window.enableStatusReset();
        QTimer* timer2 = rig.find<QTimer>("Timer2");
        QVERIFY(timer2->isActive());
        // Runs the reset without waiting out the two seconds. Timer2 is single-shot, so the tick
        // also stops it, as checked below.
        fire(timer2);
        QCOMPARE(rig.panel(kPanelStatus), kStatusPrefix);
        QVERIFY(!timer2->isActive());
    }

    void shutDownPortClosed_data() {
        QTest::addColumn<bool>("byExit");
        QTest::addColumn<bool>("logOpen");
        QTest::newRow("close box, no log") << false << false;
        QTest::newRow("close box, log open") << false << true;
        QTest::newRow("Exit, log open") << true << true;
    }
    void shutDownPortClosed() {
        QFETCH(bool, byExit);
        QFETCH(bool, logOpen);
        Rig rig;
        rig.startShown();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (logOpen) {
            // The file dialog is asked for inside trigger(), so its answer has to be scripted
            // first.
            rig.prompts.expectShowOpen(dir.filePath(QStringLiteral("shut.log")));
            rig.entry("mnuOpenLog")->trigger();
            QVERIFY(rig.window->logOpen());
        }
        if (byExit) {
            rig.entry("mnuFileExit")->trigger();
        } else {
            QVERIFY(rig.window->close());
        }
        // Exactly one end is expected whether the user leaves by the close box or by Exit; a path
        // that ended the program twice would show 2 here.
        QCOMPARE(rig.programEnds, 1);
        QCOMPARE(rig.logCloses, logOpen ? 1 : 0);
        QVERIFY(rig.prompts.done());
    }

    void shutDownOutputDrains() {
        Rig rig;
        frmTerminal& window = rig.startShown();
        window.togglePortOpen();
        // Holding the output keeps the bytes in the component's buffer, so that close() finds
        // something to wait for.
        rig.device->setOutputHeld(true);
        window.Serial1().setOutput(QByteArray("pending"));
        QTRY_VERIFY(window.Serial1().OutBufferCount() > 0);
        // The release hangs on a timer, so it can happen only if close() keeps processing events
        // while it waits. It must also come before the drain deadline, otherwise the question box
        // would appear, which this test does not script.
        QTimer::singleShot(50, [&rig] { rig.device->setOutputHeld(false); });
        QVERIFY(window.close());
        QVERIFY(rig.prompts.done());
        QCOMPARE(rig.programEnds, 1);
        QVERIFY(!window.Serial1().PortOpen());
        // Waiting is there so that nothing is lost: the bytes must have reached the device before
        // the port closed.
        QCOMPARE(rig.device->written(), QByteArray("pending"));
    }

    void shutDownOutputHeld_data() {
        QTest::addColumn<bool>("byExit");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("ends");
        // Abort calls the shut-down off, Retry waits for one more deadline and asks again, and
        // Ignore gives up the unsent data. The close box and Exit must follow the same rules.
        QTest::newRow("Abort keeps everything") << false << QList<int>{kAnswerAbort} << false;
        QTest::newRow("Retry waits again, then Ignore")
            << false << QList<int>{kAnswerRetry, kAnswerIgnore} << true;
        QTest::newRow("Ignore closes and ends") << false << QList<int>{kAnswerIgnore} << true;
        QTest::newRow("Exit, then Abort") << true << QList<int>{kAnswerAbort} << false;
        QTest::newRow("Exit, then Ignore") << true << QList<int>{kAnswerIgnore} << true;
    }
    void shutDownOutputHeld() {
        QFETCH(bool, byExit);
        QFETCH(QList<int>, answers);
        QFETCH(bool, ends);
        Rig rig;
        frmTerminal& window = rig.startShown();
        window.setDrainDeadline(kShortDeadlineMs);
        window.togglePortOpen();
        rig.device->setOutputHeld(true);
        window.Serial1().setOutput(QByteArray("held"));
        QTRY_VERIFY(window.Serial1().OutBufferCount() > 0);
        // The boxes are expected in this order, one for each deadline that passes. With Retry and
        // then Ignore that is two boxes and at least 200 ms.
        for (const int answer : answers) {
            rig.prompts.expectMsgBox(kDataCannotBeSent, answer, kMbAbortRetryIgnore | kMbQuestion);
        }
        QElapsedTimer waited;
        waited.start();
        // Just the close() branch reports whether the window closed. By way of Exit this stays
        // false, and the visible window below is what shows that Abort was honoured.
        bool closed = false;
        if (byExit) {
            rig.entry("mnuFileExit")->trigger();
        } else {
            closed = window.close();
        }
        // The question comes only once each deadline has passed.
        QVERIFY(waited.elapsed() >= kShortDeadlineMs * answers.size());
        QVERIFY(rig.prompts.done());
        QCOMPARE(rig.programEnds, ends ? 1 : 0);
        // Port and program go together: an ended program has closed its port, and after Abort the
        // port is still open with the unsent bytes in its buffer.
        QCOMPARE(window.Serial1().PortOpen(), !ends);
        if (!ends) {
            QVERIFY(!closed);
            QVERIFY(window.isVisible());
            QVERIFY(window.Serial1().OutBufferCount() > 0);
            verifyIndicators(rig, true);
        }
    }

    void toolBarDispatch_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("runs");
        for (const QString& key : kPairKeys) {
            QTest::newRow(qPrintable(key)) << key << kPairMenuEntry[key];
        }
        // From here on the rows hold keys that must run nothing, marked by an empty runs column. A
        // key counts only as a whole and in its exact letter case, so "Dial" doesn't stand for the
        // dialling command.
        QTest::newRow("letter case differs") << "openlogfile"
                                             << "";
        QTest::newRow("part of a key") << "Dial"
                                       << "";
        QTest::newRow("no key") << ""
                                << "";
    }
    void toolBarDispatch() {
        QFETCH(QString, key);
        QFETCH(QString, runs);
        Rig rig;
        rig.startShown();
        // Three of the six commands are disabled at start-up, and a disabled action neither takes
        // a click nor emits triggered, so all are enabled first.
        for (const QString& pair : kPairKeys) {
            rig.window->setCommandEnabled(pair, true);
        }
        // Only the dispatch is watched here: the commands themselves are their subsystems'.
        QHash<QString, std::shared_ptr<QSignalSpy>> spies;
        for (const QString& pair : kPairKeys) {
            // Cutting the window off from the signal keeps the command from running, so no dialog
            // opens and nothing is dialled, while triggered is still emitted for the spy to count.
            // The null slot matches every connection to the window.
            QObject::disconnect(rig.entry(kPairMenuEntry[pair]), &QAction::triggered,
                                rig.window.get(), nullptr);
            // A QSignalSpy can't be copied, and QHash needs values that can, hence the shared
            // pointers.
            spies.insert(
                kPairMenuEntry[pair],
                std::make_shared<QSignalSpy>(rig.entry(kPairMenuEntry[pair]), &QAction::triggered));
        }
        auto* toolBar = rig.find<QToolBar>("tbrToolBar");
        QAction* button = nullptr;
        if (runs.isEmpty()) {
            // An unknown key has no button of its own, so an extra one on the real toolbar carries
            // it.
            button = toolBar->addAction(QStringLiteral("stray"));
            button->setData(key);
        } else {
            button = rig.button(key);
        }
        QTest::mouseClick(toolBar->widgetForAction(button), Qt::LeftButton);
        // Every spy is checked, not just the expected one, so a click that runs a second command
        // fails as well.
        for (auto spy = spies.cbegin(); spy != spies.cend(); ++spy) {
            QCOMPARE(spy.value()->count(), spy.key() == runs ? 1 : 0);
        }
        QVERIFY(rig.prompts.done());
    }

    void mmcEntriesDoNothing_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"mnuMMCinfo", "mnuMMCdir", "mnuMMCread", "mnuMMCsend", "mnuMMCerase"}) {
            QTest::newRow(name) << QString(name);
        }
    }
    void mmcEntriesDoNothing() {
        QFETCH(QString, name);
        Rig rig;
        frmTerminal& window = rig.startShown();
        window.txtTerm().setText(QStringLiteral("before"));
        // Gathers what such an entry could visibly change: title, text, port state, the three
        // panels, and the enabled and checked state of each action in the window. Two snapshots
        // are then compared as plain lists.
        const auto snapshot = [&] {
            QStringList state{window.windowTitle(), window.txtTerm().text(),
                              QString::number(window.Serial1().PortOpen())};
            for (const QString& key : {kPanelStatus, kPanelSettings, kPanelConnectTime}) {
                state << rig.panel(key);
            }
            for (QAction* action : window.findChildren<QAction*>()) {
                state << QStringLiteral("%1 %2 %3")
                             .arg(action->objectName())
                             .arg(action->isEnabled())
                             .arg(action->isChecked());
            }
            return state;
        };
        const QStringList before = snapshot();
        rig.entry(name)->trigger();
        QCOMPARE(snapshot(), before);
        QVERIFY(rig.prompts.done());
    }

    void layout_data() {
        QTest::addColumn<QSize>("client");
        QTest::newRow("design size") << QSize(477, 329);
        QTest::newRow("large") << QSize(1100, 760);
        // Too low for both bars: at 15 twips to the pixel the toolbar needs 26 pixels and the
        // status bar 21, together 47 against 30. The checks that tie the status bar to the bottom
        // edge are skipped for such rows.
        QTest::newRow("narrow and low") << QSize(120, 30);
        QTest::newRow("no room at all") << QSize(1, 1);
    }
    void layout() {
        QFETCH(QSize, client);
        // Any warning of ours fails; the offscreen platform's note about size hints is its own.
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("^(?!This plugin does not support).*")));
        Rig rig;
        frmTerminal& window = rig.startShown();
        // The table gives the client area, but resize() sets the window's height including the
        // menu bar, so that height is added.
        window.resize(client.width(), client.height() + window.menuBar()->height());
        QTRY_COMPARE(window.centralWidget()->width(), window.width());
        const QSize area = window.centralWidget()->size();
        auto* toolBar = rig.find<QToolBar>("tbrToolBar");
        auto* statusBar = rig.find<QStatusBar>("sbrStatus");
        QWidget* txtTerm = &window.txtTerm();
        // The terminal area sits in its session's tab page, which fills the space between the
        // bars: its place is measured in the client area.
        const QRect terminal(txtTerm->mapTo(window.centralWidget(), QPoint()), txtTerm->size());
        QCOMPARE(toolBar->geometry(), QRect(0, 0, area.width(), twipsToPixels(390, &window)));
        QCOMPARE(statusBar->height(), twipsToPixels(315, &window));
        QCOMPARE(terminal.x(), 0);
        QCOMPARE(terminal.width(), area.width());
        QCOMPARE(terminal.y(), toolBar->height());
        // With no room left the terminal area may shrink to nothing, but its height must not turn
        // negative.
        QVERIFY(terminal.height() >= 0);
        if (area.height() >= toolBar->height() + statusBar->height()) {
            // QRect::bottom() is the last row inside the rectangle, y + height - 1, which explains
            // the 1 here and in the next check.
            QCOMPARE(statusBar->geometry().bottom(), area.height() - 1);
            QCOMPARE(terminal.bottom() + 1, statusBar->y());
        }
        QWidget* frame = rig.find<QWidget>("Frame1");
        // The indicator keeps half its own width free at the right edge. At 15 twips to the pixel
        // it is 16 pixels wide and starts 24 from the edge, the same as 360 twips; the next check
        // allows one pixel for rounding at other resolutions.
        QCOMPARE(frame->x(), area.width() - frame->width() * 3 / 2);
        QVERIFY(qAbs(frame->x() - (area.width() - twipsToPixels(360, &window))) <= 1);
        QCOMPARE(frame->y(), twipsToPixels(75, &window));
    }

    // Typed keys over a real pseudo-terminal: what leaves the port and what the area shows.
    void keyboard_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("after");
        // Positions count a line end as two characters. In the first row h, X, CR and LF stand
        // before the caret, which gives 4.
        QTest::addColumn<int>("caretAfter");
        // The area holds "hello" before each row.
        QTest::newRow("closed: an ordinary text box")
            << false << false << 1 << 0 << "X\r" << QByteArray() << "hX\r\nello" << 4;
        // Although nothing shows, the caret moves from 2 to the end of the text at 5.
        QTest::newRow("echo off: A T Enter leave, nothing shows")
            << true << false << 2 << 0 << "AT\r" << QByteArray("AT\r") << "hello" << 5;
        // Positions 1 to 4 hold "ell". The typed key must leave them in place and drop the
        // selection, with the caret at the end.
        QTest::newRow("echo off: a mouse selection is not deleted")
            << true << false << 1 << 3 << "x" << QByteArray("x") << "hello" << 5;
        // The table writes the Delete key as 0x7F. It edits the area locally even with the port
        // open and echo off, and that code must not go out.
        QTest::newRow("echo off: Delete edits and sends nothing")
            << true << false << 0 << 0 << "\x7f" << QByteArray() << "ello" << 0;
        QTest::newRow("echo off: outside Latin-1 leaves as ?")
            << true << false << 0 << 0 << QStringLiteral("\u20AC") << QByteArray("?") << "hello"
            << 5;
        // Enter leaves as a single CR but shows as CR LF, so the caret stands after "he", "AT" and
        // the line end: 2 + 2 + 2 = 6.
        QTest::newRow("echo on: A T Enter leave and show at the caret")
            << true << true << 2 << 0 << "AT\r" << QByteArray("AT\r") << "heAT\r\nllo" << 6;
        QTest::newRow("echo on: Backspace leaves as 8 and deletes")
            << true << true << 5 << 0 << "\b" << QByteArray("\b") << "hell" << 4;
        QTest::newRow("echo on: typing replaces a mouse selection")
            << true << true << 1 << 3 << "x" << QByteArray("x") << "hxo" << 2;
    }
    void keyboard() {
        QFETCH(bool, open);
        QFETCH(bool, echo);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QString, keys);
        QFETCH(QByteArray, sent);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        // Declared before the Rig and therefore destroyed after it, so the window is gone before
        // the pseudo-terminal whose slave end it opened.
        test::PtyPair pty;
        Rig rig;
        frmTerminal& window = rig.start(makeSystemSerialDevice(), pty.slavePath());
        rig.show();
        TerminalArea& txtTerm = window.txtTerm();
        txtTerm.setText(QStringLiteral("hello"));
        if (open) {
            window.togglePortOpen();
            QVERIFY(window.Serial1().PortOpen());
        }
        window.flags().echoOn = echo;

        // The user places the caret, or selects, with the mouse, on what the view shows.
        txtTerm.showPendingChanges();
        const auto pointAt = [&txtTerm](int position) {
            QTextCursor at(txtTerm.document());
            at.setPosition(position);
            // cursorRect gives viewport coordinates, so the clicks go to viewport() and not to the
            // area itself.
            return txtTerm.cursorRect(at).center();
        };
        QTest::mouseClick(txtTerm.viewport(), Qt::LeftButton, {}, pointAt(selStart));
        if (selLength > 0) {
            // The first click set the anchor; a click with Shift held extends the selection from
            // there to the new point.
            QTest::mouseClick(txtTerm.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                              pointAt(selStart + selLength));
        }
        // Checks the preparation itself, so that a click landing on the wrong character isn't
        // mistaken for a fault in the key handling.
        QCOMPARE(txtTerm.selStart(), selStart);
        QCOMPARE(txtTerm.selLength(), selLength);

        for (const QChar key : keys) {
            if (key == u'\r') {
                QTest::keyClick(&txtTerm, Qt::Key_Return);
            } else if (key == u'\b') {
                QTest::keyClick(&txtTerm, Qt::Key_Backspace);
            } else if (key == QChar(0x7F)) {
                QTest::keyClick(&txtTerm, Qt::Key_Delete);
            } else if (key.unicode() > 0xFF) {
                // keyClick takes a char, and toLatin1 turns a character beyond Latin-1 into 0.
                // Such a key is therefore sent as a hand-made press event that carries the
                // character as its text.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
                QApplication::sendEvent(&txtTerm, &press);
            } else {
                QTest::keyClick(&txtTerm, key.toLatin1());
            }
        }
        if (!sent.isEmpty()) {
            QCOMPARE(pty.readMaster(int(sent.size()), 5000), sent);
        }
        // The read above takes just the number of bytes expected, so this second look catches
        // extra ones. In rows that expect nothing it is the whole check.
        QCOMPARE(pty.readMasterAvailable(), QByteArray());
        QCOMPARE(txtTerm.text(), after);
        QCOMPARE(txtTerm.selStart(), caretAfter);
        QCOMPARE(txtTerm.selLength(), 0);
        QVERIFY(rig.prompts.done());
    }

    // Text that is not one key press: committed by an input method (a dead key, a compose
    // sequence), pasted, copied. It takes the key path: sent at once, shown only with echo on,
    // and the echo shows what was sent.
    void committedAndPastedText_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<AreaAction>("action");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("clipboardAfter");
        const auto commit = [](const QString& text) {
            // The text is captured by value because the action runs long after the table function
            // has returned. The event carries a commit string and no preedit text, which is how an
            // input method hands over a finished character.
            return AreaAction([text](TerminalArea& area) {
                QInputMethodEvent event;
                event.setCommitString(text);
                QApplication::sendEvent(&area, &event);
            });
        };
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers mods) {
            return AreaAction([k, mods](TerminalArea& area) { QTest::keyClick(&area, k, mods); });
        };
        const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        // Holds one LF and one CR LF on purpose: both kinds of line end must leave as a single CR,
        // and the area shows both as CR LF.
        const QString clip = QStringLiteral("a\nb\r\nc");
        // The area holds "hello" with the caret at its end; the clipboard holds clip.
        QTest::newRow("dead key, echo off: sent, nothing shows")
            << true << false << commit(QStringLiteral("\u00e9")) << QByteArray("\xe9") << "hello"
            << clip;
        // U+00E9 lies within Latin-1, so one byte 0xE9 goes out; UTF-8 would have sent two.
        QTest::newRow("dead key, echo on: sent and shown")
            << true << true << commit(QStringLiteral("\u00e9")) << QByteArray("\xe9")
            << QStringLiteral("hello\u00e9") << clip;
        QTest::newRow("AT+CMGS with a committed quote")
            << true << false << commit(QStringLiteral("\"")) << QByteArray("\"") << "hello" << clip;
        QTest::newRow("committed outside Latin-1, echo on: ? sent and shown")
            << true << true << commit(QStringLiteral("\u20ac")) << QByteArray("?") << "hello?"
            << clip;
        // The same character as in the row before, this time by a key press. Both ways in must
        // send and show the same.
        QTest::newRow("typed outside Latin-1, echo on: ? sent and shown")
            << true << true << AreaAction([](TerminalArea& area) {
                   QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                   QStringLiteral("\u20ac"));
                   QApplication::sendEvent(&area, &press);
               })
            << QByteArray("?") << "hello?" << clip;
        // The limit to Latin-1 belongs to sending. With the port closed the area is an ordinary
        // text box and keeps the character as it is.
        QTest::newRow("port closed: committed text edits locally")
            << false << false << commit(QStringLiteral("\u20ac")) << QByteArray()
            << QStringLiteral("hello\u20ac") << clip;
        QTest::newRow("Ctrl+Shift+V, echo off: the clipboard leaves, line ends as Enter")
            << true << false << key(Qt::Key_V, ctrlShift) << QByteArray("a\rb\rc") << "hello"
            << clip;
        QTest::newRow("Shift+Insert, echo on: sent and echoed")
            << true << true << key(Qt::Key_Insert, Qt::ShiftModifier) << QByteArray("a\rb\rc")
            << "helloa\r\nb\r\nc" << clip;
        // Calls paste() directly, so the sending must hang on that method and not on the key
        // combinations alone.
        QTest::newRow("context menu's Paste sends")
            << true << false << AreaAction([](TerminalArea& area) { area.paste(); })
            << QByteArray("a\rb\rc") << "hello" << clip;
        // A control code is the letter's code less 64: V is 86, which gives 22 or 0x16. The
        // clipboard text must not go out, and even with echo on nothing appears.
        QTest::newRow("Ctrl+V, echo on: only its control code leaves")
            << true << true << key(Qt::Key_V, Qt::ControlModifier) << QByteArray("\x16") << "hello"
            << clip;
        QTest::newRow("Ctrl+C sends 3 and copies nothing")
            << true << false << key(Qt::Key_C, Qt::ControlModifier) << QByteArray("\x03") << "hello"
            << clip;
        // Start 1 and length 3 in "hello" select "ell", the new clipboard text. With Shift held, C
        // must not leave as control code 3.
        QTest::newRow("Ctrl+Shift+C copies the selection and sends nothing")
            << true << false << AreaAction([](TerminalArea& area) {
                   area.setSelStart(1);
                   area.setSelLength(3);
                   area.showPendingChanges();
                   QTest::keyClick(&area, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
               })
            << QByteArray() << "hello"
            << "ell";
        // Nothing is sent, but the line ends are made uniform here too: the lone LF from the
        // clipboard appears as CR LF.
        QTest::newRow("port closed: Ctrl+Shift+V pastes locally")
            << false << false << key(Qt::Key_V, ctrlShift) << QByteArray() << "helloa\r\nb\r\nc"
            << clip;
    }
    void committedAndPastedText() {
        QFETCH(bool, open);
        QFETCH(bool, echo);
        QFETCH(AreaAction, action);
        QFETCH(QByteArray, sent);
        QFETCH(QString, after);
        QFETCH(QString, clipboardAfter);
        test::PtyPair pty;
        Rig rig;
        frmTerminal& window = rig.start(makeSystemSerialDevice(), pty.slavePath());
        rig.show();
        TerminalArea& txtTerm = window.txtTerm();
        txtTerm.setText(QStringLiteral("hello"));
        txtTerm.setSelStart(5);
        // Must stay the same text as clip in the table function, since the rows expect it
        // unchanged after actions that copy nothing.
        QApplication::clipboard()->setText(QStringLiteral("a\nb\r\nc"));
        if (open) {
            window.togglePortOpen();
            QVERIFY(window.Serial1().PortOpen());
        }
        window.flags().echoOn = echo;
        // Comes after the port and the echo are set, because both decide whether the text is sent,
        // shown or edited in locally.
        action(txtTerm);
        if (!sent.isEmpty()) {
            QCOMPARE(pty.readMaster(int(sent.size()), 5000), sent);
        }
        QCOMPARE(pty.readMasterAvailable(), QByteArray());
        QCOMPARE(txtTerm.text(), after);
        QCOMPARE(QApplication::clipboard()->text(), clipboardAfter);
        QVERIFY(rig.prompts.done());
    }

  private:
    // Holds the redirected settings for the whole run. As a member it outlives the tests, and the
    // directory is removed with the test object.
    QTemporaryDir settingsDir_;
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestTerminal)
#include "test_terminal.moc"
