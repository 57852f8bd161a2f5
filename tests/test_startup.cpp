// The command line meeting the program: options applied to the real main window after its load
// (saved values as the base), the device given for the run only, --no-save, the log; and the
// program itself run as a user runs it, `lumarc DEVICE -b 115200 --log F` on a pseudo-terminal,
// and the runs that need no window (help, version, a refused line, no display).
#include "cli/CommandLine.h"
#include "common/AppTitle.h"
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "config/frmProperties.h"
#include "serial/PortMap.h"
#include "serial/SystemSerialDevice.h"
#include "session/PortSession.h"
#include "support/FailureText.h"
#include "support/FileContents.h"
#include "support/FindControl.h"
#include "support/LiveWindow.h"
#include "support/PtyPair.h"
#include "support/ScriptedPrompts.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "terminal/StartUp.h"
#include "terminal/frmTerminal.h"
#include "terminal/views/SendLineBar.h"
#include "terminal/views/TerminalViews.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <termios.h>

using namespace lumarc;
using test::failureText;
using test::fileContents;
using test::writeFileContents;

namespace {

// Upper limit in milliseconds for waits on the far end, the log file and the child process. The
// QTRY and QProcess waits return as soon as their condition holds, so a large value costs time
// only when a case fails.
constexpr int kWaitMs = 10000;
// The title with no port open and no log. An open port adds a dash and the device path after it;
// an open log changes the title itself, so the log case spells its title out instead of building
// on this.
const QString kCaption = QStringLiteral("Lumarc Ver 1.1");

// Puts a program name in front because the parser expects the full argument list, then insists on
// a line that runs. Help, version or a refused line would leave nothing to apply to a window, so a
// wrong table row aborts with the parser's message instead of testing default options.
StartOptions optionsOf(const QStringList& arguments) {
    const CommandLine line = parseCommandLine(QStringList{QStringLiteral("lumarc")} + arguments);
    if (line.action != CommandLineAction::Run) {
        qFatal("not a command line that runs: %s", qPrintable(line.message));
    }
    return line.options;
}

// Must be called before start(), since the window reads the saved values while it is being built.
// The sync writes the value out, so that a store object opened later, by the window or by a check,
// finds it.
void save(const QString& key, const QString& value) {
    const auto store = openSettingsStore();
    store->setValue(kPropertiesSection + QLatin1Char('/') + key, value);
    store->sync();
}

// Gives the names of the stored keys, not their values. A changed value under an existing key
// leaves this list equal, which is why the --no-save cases that care about a value also read that
// value itself.
QStringList storedKeys() {
    return openSettingsStore()->allKeys();
}

// The speed the far end's line is set to: a pty's master reports its slave's settings.
speed_t lineSpeed(const test::PtyPair& far) {
    termios settings{};
    if (tcgetattr(far.masterFd(), &settings) != 0) {
        // B0 differs from the speed the cases wait for, so a failed read counts as a mismatch, and
        // a retrying comparison simply tries again.
        return B0;
    }
    return cfgetospeed(&settings);
}

// The folder comes from the environment of the test run. With the variable unset the result is
// "/lumarc", and the pseudo-terminal case prints the path when no file exists there.
QString programPath() {
    return qEnvironmentVariable("LUMARC_BINARY_DIR") + QStringLiteral("/lumarc");
}

}  // namespace

class TestStartUp : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;
    test::ScriptedPrompts prompts_;
    std::unique_ptr<frmTerminal> window_;

    QString path(const char* name) const { return dir_->filePath(QLatin1String(name)); }

    // The program's start: window (its load runs), options, shown, then the port.
    frmTerminal& start(const QStringList& arguments) {
        const StartOptions options = optionsOf(arguments);
        window_ = std::make_unique<frmTerminal>(makeSystemSerialDevice(), prompts_);
        // Replaces the action that ends the program with an empty one, so that a window ending
        // here leaves the test process running for the next case.
        window_->setEndProgram([] {});
        // The options come after the constructor because the load has by then set the saved
        // values. With "9600,e,7,1" saved, -b 115200 then gives "115200,e,7,1"; the other way
        // round the load would overwrite the option.
        applyStartOptions(*window_, options);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) {
            qFatal("the main window was never shown");
        }
        // Opening comes last, on a window already on screen. A refused device brings up its
        // message box inside this call, so a case that expects one must script it before calling
        // start().
        openStartPort(*window_, options);
        return *window_;
    }
    // Looks the entry up by object name in the current window, so it may be called only after
    // start().
    bool enabled(const char* entry) const {
        return test::findControl<QAction>(*window_, QLatin1String(entry))->isEnabled();
    }

  private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        test::useTemporarySettings(*dir_);
        openSettingsStore()->clear();
        prompts_ = test::ScriptedPrompts();
    }
    void cleanup() {
        QVERIFY(prompts_.done());
        if (window_ && window_->Serial1().PortOpen()) {
            window_->Serial1().setPortOpen(false);
        }
        window_.reset();
        setSettingsReadOnly(false);
        for (int port = kFirstPort; port <= kLastPort; ++port) {
            PortMap::setStoredDevice(port, QString());
        }
        dir_.reset();
    }

    void withoutOptionsTheSavedValuesHold() {
        save(kSavedSettings, QStringLiteral("9600,e,7,1"));
        save(kSavedCommPort, QStringLiteral("2"));
        save(kSavedHandshaking, QStringLiteral("1"));
        save(kSavedEcho, kSavedTrue);
        frmTerminal& window = start({});
        QCOMPARE(window.Serial1().Settings(), QStringLiteral("9600,e,7,1"));
        QCOMPARE(window.Serial1().CommPort(), 2);
        QCOMPARE(window.Serial1().Handshaking(), 1);
        QVERIFY(window.flags().echoOn);
        QVERIFY(!window.Serial1().PortOpen());
        QCOMPARE(window.windowTitle(), kCaption);
    }

    // Saved values are the base; each option replaces its own part, for this run only.
    void optionsOverrideTheSavedValues_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("echo");
        const auto row = [](const char* name, QStringList arguments, const char* settings, int flow,
                            bool echo) {
            QTest::newRow(name) << arguments << QString(settings) << flow << echo;
        };
        row("speed keeps the framing", {"-b", "115200"}, "115200,e,7,1", 1, false);
        row("a custom speed", {"-b", "250000"}, "250000,e,7,1", 1, false);
        row("settings", {"-s", "57600,n,8,2"}, "57600,n,8,2", 1, false);
        row("settings and speed", {"-s", "57600,o,7,2", "-b", "4000000"}, "4000000,o,7,2", 1,
            false);
        row("flow", {"-f", "xonrts"}, "9600,e,7,1", 3, false);
        row("echo", {"-e"}, "9600,e,7,1", 1, true);
    }
    void optionsOverrideTheSavedValues() {
        QFETCH(QStringList, arguments);
        save(kSavedSettings, QStringLiteral("9600,e,7,1"));
        save(kSavedHandshaking, QStringLiteral("1"));
        save(kSavedEcho, kSavedFalse);
        frmTerminal& window = start(arguments);
        QTEST(window.Serial1().Settings(), "settings");
        QTEST(window.Serial1().Handshaking(), "flow");
        QTEST(window.flags().echoOn, "echo");
        QVERIFY(!window.Serial1().PortOpen());
        // Nothing of it reached the store.
        const auto store = openSettingsStore();
        QCOMPARE(store->value(QStringLiteral("Properties/Settings")).toString(),
                 QStringLiteral("9600,e,7,1"));
        QCOMPARE(store->value(QStringLiteral("Properties/Handshaking")).toString(),
                 QStringLiteral("1"));
        QCOMPARE(store->value(QStringLiteral("Properties/Echo")).toString(), kSavedFalse);
    }

    // DEVICE opens on its number for this run; the stored map stays as it was.
    void deviceForThisRun() {
        test::PtyPair far;
        // Number 3 already has a stored device, so the checks can tell the two apart: the port
        // must open on the pseudo-terminal while the stored entry still reads /dev/ttyStored.
        PortMap::setStoredDevice(3, QStringLiteral("/dev/ttyStored"));
        frmTerminal& window = start({far.slavePath(), "-p", "3"});
        QVERIFY(window.Serial1().PortOpen());
        QCOMPARE(window.Serial1().CommPort(), 3);
        QCOMPARE(window.Serial1().devicePath(), far.slavePath());
        QCOMPARE(window.windowTitle(), kCaption + QStringLiteral(" \u2014 ") + far.slavePath());
        QCOMPARE(openSettingsStore()->value(QStringLiteral("Ports/COM3")).toString(),
                 QStringLiteral("/dev/ttyStored"));

        // The title names the device only while the port is open, so closing brings back the bare
        // caption.
        window.togglePortOpen();
        QCOMPARE(window.windowTitle(), kCaption);
    }

    // The run's device wins over the stored one until a device is chosen for the number, which
    // is stored and ends the run's choice; other numbers keep theirs.
    void runDeviceAndStoredDevice() {
        PortMap::setStoredDevice(1, QStringLiteral("/dev/ttyStored1"));
        PortMap::setStoredDevice(2, QStringLiteral("/dev/ttyStored2"));
        PortMap::setRunDevice(1, QStringLiteral("/dev/ttyRun1"));
        PortMap::setRunDevice(2, QStringLiteral("/dev/ttyRun2"));
        QCOMPARE(PortMap::devicePathFor(1), QStringLiteral("/dev/ttyRun1"));
        // storedDevice() also answers with the run's device while there is one. What is really
        // saved can therefore be seen only by reading the "Ports/COMn" key from the store, as the
        // checks below do.
        QCOMPARE(PortMap::storedDevice(1), QStringLiteral("/dev/ttyRun1"));
        PortMap::setStoredDevice(1, QStringLiteral("/dev/ttyChosen"));
        QCOMPARE(PortMap::devicePathFor(1), QStringLiteral("/dev/ttyChosen"));
        QCOMPARE(openSettingsStore()->value(QStringLiteral("Ports/COM1")).toString(),
                 QStringLiteral("/dev/ttyChosen"));
        QCOMPARE(PortMap::devicePathFor(2), QStringLiteral("/dev/ttyRun2"));
        QCOMPARE(openSettingsStore()->value(QStringLiteral("Ports/COM2")).toString(),
                 QStringLiteral("/dev/ttyStored2"));
    }

    // A device that cannot be opened: the component's text, and the window with the port
    // closed.
    void deviceThatCannotOpen() {
        const QString missing = path("ttyMissing");
        // A separate component is pointed at the same missing path to learn the refusal text, so
        // the expected message follows the component and the system and is not written out here.
        // The path must be the same one in case the text names it.
        SerialComponent probe(makeSystemSerialDevice(), [&](int) { return missing; });
        const QString refusal = failureText([&] { probe.setPortOpen(true); });
        QVERIFY(!refusal.isEmpty());
        prompts_.expectMsgBox(refusal, kAnswerOk, kMbOk | kMbExclamation);
        frmTerminal& window = start({missing});
        QVERIFY(!window.Serial1().PortOpen());
        QVERIFY(!test::findControl<QAction>(window, QStringLiteral("mnuOpen"))->isChecked());
        QCOMPARE(window.windowTitle(), kCaption);
    }

    // --view shows the view for this run in every tab and keeps it out of the store.
    void viewForTheRun() {
        test::PtyPair first;
        test::PtyPair second;
        frmTerminal& window = start({first.slavePath(), second.slavePath(), "--view", "vt"});
        for (PortSession* session : window.sessions()) {
            QCOMPARE(session->views().view(), ViewKind::Vt);
        }
        QVERIFY(!storedKeys().contains(QStringLiteral("View/View")));
        for (PortSession* session : window.sessions()) {
            session->Serial1().setPortOpen(false);
        }
    }

    // --no-save: the properties dialog applies its choice, the store keeps what it held.
    void noSaveKeepsTheStore() {
        save(kSavedSettings, QStringLiteral("9600,e,7,1"));
        const QStringList before = storedKeys();
        frmTerminal& window = start({"--no-save", "-b", "115200"});
        frmProperties dialog(window.Serial1(), window, &window);
        // OK applies the dialog's values, which it took from the running port. The port keeps
        // "115200,e,7,1" while the store still reads 9600, so the test shows that applying and
        // saving are separate steps.
        test::findControl<QPushButton>(dialog, QStringLiteral("cmdOK"))->click();
        QCOMPARE(window.Serial1().Settings(), QStringLiteral("115200,e,7,1"));
        QCOMPARE(storedKeys(), before);
        QCOMPARE(openSettingsStore()->value(QStringLiteral("Properties/Settings")).toString(),
                 QStringLiteral("9600,e,7,1"));
        // A device chosen meanwhile holds for the run, not in the store.
        PortMap::setStoredDevice(2, QStringLiteral("/dev/ttyChosen"));
        QCOMPARE(PortMap::storedDevice(2), QStringLiteral("/dev/ttyChosen"));
        QCOMPARE(storedKeys(), before);
    }

    // --no-save also keeps the menus' own choices and the send-line history out of the store;
    // each holds for the run.
    void noSaveKeepsMenuChoices_data() {
        QTest::addColumn<QString>("entry");
        test::row("view", "mnuViewHex");
        test::row("fixed-pitch text", "mnuFixedPitchText");
        test::row("reconnect", "mnuReconnect");
        test::row("zmodem auto-start", "mnuZmodemAutoStart");
    }
    void noSaveKeepsMenuChoices() {
        QFETCH(QString, entry);
        // Puts one key in the store, so that the list compared is not empty and would show both a
        // key added and a key lost.
        save(kSavedSettings, QStringLiteral("9600,n,8,1"));
        const QStringList before = storedKeys();
        frmTerminal& window = start({"--no-save"});
        auto* action = test::findControl<QAction>(window, entry);
        const bool was = action->isChecked();
        action->trigger();
        QCOMPARE(action->isChecked(), !was);
        QCOMPARE(storedKeys(), before);
    }
    void noSaveKeepsTheSendHistory() {
        test::PtyPair far;
        frmTerminal& window = start({far.slavePath(), "--no-save"});
        QVERIFY(window.Serial1().PortOpen());
        // The bar is switched on through its menu entry before anything is typed into its line.
        test::findControl<QAction>(window, QStringLiteral("mnuSendLineBar"))->trigger();
        SendLineBar& bar = window.views().sendLineBar();
        QTest::keyClicks(bar.line(), QStringLiteral("AT"));
        QTest::keyClick(bar.line(), Qt::Key_Return);
        // Return adds a carriage return, so two typed letters make three bytes on the line. The
        // history keeps the text as typed, without the line end.
        QCOMPARE(far.readMaster(3, kWaitMs), QByteArray("AT\r"));
        QCOMPARE(bar.history(), QStringList{QStringLiteral("AT")});
        // This case saves nothing beforehand, so the store starts empty and must still be empty
        // after a line has gone into the history.
        QCOMPARE(storedKeys(), QStringList());
    }

    // Without --no-save the dialog's OK saves as ever, options included.
    void withoutNoSaveTheDialogSaves() {
        frmTerminal& window = start({"-b", "115200"});
        frmProperties dialog(window.Serial1(), window, &window);
        test::findControl<QPushButton>(dialog, QStringLiteral("cmdOK"))->click();
        // Nothing was saved, so the framing "n,8,1" is the port's own start value and the option
        // supplied only the speed. OK then stores the combined string, and an option given for one
        // run becomes a saved value.
        QCOMPARE(openSettingsStore()->value(QStringLiteral("Properties/Settings")).toString(),
                 QStringLiteral("115200,n,8,1"));
    }

    void logAppendsToItsFile() {
        const QString log = path("capture.log");
        // The file already has a line, so the final comparison shows that opening the log keeps
        // earlier content. The far end's lone carriage return is logged as a carriage return and
        // line feed.
        QVERIFY(writeFileContents(log, "before\r\n"));
        test::PtyPair far;
        frmTerminal& window = start({far.slavePath(), "--log", log});
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("Lumarc - capture.log \u2014 ") + far.slavePath());
        QVERIFY(enabled("mnuCloseLog"));
        QVERIFY(!enabled("mnuOpenLog"));
        QVERIFY(far.writeMaster("after\r"));
        QTRY_COMPARE_WITH_TIMEOUT(fileContents(log), QByteArray("before\r\nafter\r\n"), kWaitMs);
    }

    void logThatCannotOpen() {
        // The folder does not exist and opening the log does not create it, so the system's own
        // reason ends the message. The window still starts, with the log entries as they are when
        // no log is open.
        const QString log = path("no-such-folder/capture.log");
        prompts_.expectMsgBox(
            QStringLiteral("Cannot open the log file %1: No such file or directory").arg(log),
            kAnswerOk, kMbOk | kMbExclamation);
        frmTerminal& window = start({"-l", log});
        QCOMPARE(window.windowTitle(), kCaption);
        QVERIFY(enabled("mnuOpenLog"));
        QVERIFY(!enabled("mnuCloseLog"));
    }

    // `lumarc /dev/pts/N -b 115200 --log F` as the program starts it, typed at and answered.
    void runOnAPseudoTerminal() {
        test::PtyPair far;
        const QString log = path("F");
        frmTerminal& window = start({far.slavePath(), "-b", "115200", "--log", log});
        QVERIFY(window.Serial1().PortOpen());
        QCOMPARE(lineSpeed(far), speed_t(B115200));
        QCOMPARE(test::findControl<QLabel>(window, kPanelSettings)->text(),
                 QStringLiteral("Settings: 115200,n,8,1"));

        QTest::keyClicks(&window.txtTerm(), QStringLiteral("hello"));
        QCOMPARE(far.readMaster(5, kWaitMs), QByteArray("hello"));
        QVERIFY(far.writeMaster("answer\r"));
        QTRY_COMPARE_WITH_TIMEOUT(fileContents(log), QByteArray("answer\r\n"), kWaitMs);
        // Echo is off, so the typed "hello" went out on the line but does not show here. The area
        // holds just the answer, with its carriage return widened to a full line end.
        QCOMPARE(window.txtTerm().text(), QStringLiteral("answer\r\n"));
    }

    // Two devices open a tab each, at -b's speed or a device's own, and each tab talks only
    // to its own far end; without devices on the next start the tabs come back, closed.
    void twoDevicesOpenATabEach() {
        test::PtyPair first;
        test::PtyPair second;
        {
            frmTerminal& window =
                start({first.slavePath(), second.slavePath() + "@9600", "-b", "115200"});
            const std::vector<PortSession*> tabs = window.sessions();
            QCOMPARE(tabs.size(), size_t(2));
            QCOMPARE(&window.session(), tabs[0]);
            QCOMPARE(tabs[0]->Serial1().CommPort(), 1);
            QCOMPARE(tabs[1]->Serial1().CommPort(), 2);
            QVERIFY(tabs[0]->Serial1().PortOpen() && tabs[1]->Serial1().PortOpen());
            QCOMPARE(lineSpeed(first), speed_t(B115200));
            QCOMPARE(lineSpeed(second), speed_t(B9600));
            QTest::keyClicks(&tabs[1]->txtTerm(), QStringLiteral("two"));
            QCOMPARE(second.readMaster(3, kWaitMs), QByteArray("two"));
            QCOMPARE(first.readMasterAvailable(), QByteArray());
            window.Serial1().setPortOpen(false);
            tabs[1]->Serial1().setPortOpen(false);
        }
        // Devices given for one run are not what the numbers open next time: no tabs kept.
        QVERIFY(!storedKeys().contains(QStringLiteral("Tabs/Ports")));
    }

    // The program itself, offscreen, on a pseudo-terminal.
    void programOnAPseudoTerminal() {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        test::PtyPair far;
        const QString log = path("F");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The settings folder and the home folder of the child process are moved into the
        // temporary folder. The run then neither reads nor changes the settings of the person
        // running the tests, and the last check can look for a settings file in a known place.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("HOME"), dir_->path());
        program.setProcessEnvironment(env);
        program.start(programPath(), {far.slavePath(), "-b", "115200", "--log", log});
        QVERIFY(program.waitForStarted(kWaitMs));
        // Waiting for the speed proves that the child has opened and configured its end. Writing
        // before that would race with the program's start.
        QTRY_COMPARE_WITH_TIMEOUT(lineSpeed(far), speed_t(B115200), kWaitMs);
        QVERIFY(far.writeMaster("from the far end\r"));
        QTRY_COMPARE_WITH_TIMEOUT(fileContents(log), QByteArray("from the far end\r\n"), kWaitMs);
        program.terminate();
        QVERIFY(program.waitForFinished(kWaitMs));
        // The toolkit may say things of its own; the program had nothing to complain about.
        QVERIFY(!program.readAllStandardError().contains("lumarc:"));
        // Options alone save nothing: a run from start to termination must leave no settings file
        // behind.
        QVERIFY(!QFile::exists(path("config/Lumarc/Lumarc.ini")));
    }

    // --list-ports needs no display: one line a port, by-id name, system name, maker and
    // product, or a note on standard error when there is none.
    void listPortsWithoutADisplay() {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QLatin1String(name));
        }
        program.setProcessEnvironment(env);
        program.start(programPath(), {"--list-ports"});
        QVERIFY(program.waitForFinished(kWaitMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString listed = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString complained = QString::fromLocal8Bit(program.readAllStandardError());
        // The expected text is built in this process from the same port search, so the case holds
        // on a machine with no ports as well as on one with several.
        QCOMPARE(portListText(PortMap::foundPorts()), listed);
        QCOMPARE(complained,
                 listed.isEmpty() ? QStringLiteral("lumarc: no serial ports found\n") : QString());
    }

    // What needs no window works without a display; a refused line and a missing display are
    // one line on standard error with their own exit status.
    void programWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("offscreen");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("error");
        const auto row = [](const char* name, QStringList arguments, bool offscreen, int exitCode,
                            const char* out, const char* error) {
            QTest::newRow(name) << arguments << offscreen << exitCode << QString(out)
                                << QString(error);
        };
        row("version", {"--version"}, false, 0, "lumarc 1.1.0\n", "");
        row("help", {"-h"}, false, 0, "Usage: lumarc [options] [DEVICE[@SPEED]]...\n", "");
        row("a device twice", {"/dev/ttyS0", "/dev/ttyS0@9600"}, false, kExitUsage, "",
            "lumarc: DEVICE '/dev/ttyS0@9600': given twice; allowed: ");
        row("bad speed", {"-b", "fast"}, true, kExitUsage, "",
            "lumarc: -b/--baud: 'fast' is not a speed; allowed: ");
        row("unknown option", {"--colour"}, false, kExitUsage, "",
            "lumarc: unknown option '--colour'; allowed: ");
        row("no display", {}, false, kExitNoDisplay, "",
            "lumarc: cannot open a display; neither DISPLAY nor WAYLAND_DISPLAY is set");
        row("no platform", {}, true, kExitNoDisplay, "", "lumarc: cannot open a display; ");
    }
    void programWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, offscreen);
        QFETCH(QString, out);
        QFETCH(QString, error);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QLatin1String(name));
        }
        // "no platform" asks for one that does not exist.
        if (offscreen) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QTest::currentDataTag() == QByteArray("no platform")
                           ? QStringLiteral("nonesuch")
                           : QStringLiteral("offscreen"));
        }
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        program.setProcessEnvironment(env);
        program.start(programPath(), arguments);
        QVERIFY(program.waitForFinished(kWaitMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QTEST(program.exitCode(), "exitCode");
        const QString said = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString complained = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(out.isEmpty() ? said.isEmpty() : said.startsWith(out), qPrintable(said));
        if (error.isEmpty()) {
            QCOMPARE(complained, QString());
        } else {
            QVERIFY2(complained.startsWith(error), qPrintable(complained));
            QCOMPARE(complained.count(QLatin1Char('\n')), 1);
        }
    }
};

// Supplies main() with the application object that the windows need. The moc output is included
// below it because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestStartUp)
#include "test_startup.moc"
