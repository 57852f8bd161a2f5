// What goes wrong in real use, through the real main window on real devices: the device going
// away, a port held by another program, a device the user may not open, a full disk under the
// log, a flood of arbitrary bytes, a settings file edited by hand, and a far end that stops the
// line with XOFF. In each case nothing received is lost and the user reads a clear message.
#include "common/Failure.h"
#include "common/ProcessSignals.h"
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "receive/CommEventHandler.h"
#include "receive/ReceivedText.h"
#include "serial/PortMap.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "support/LiveWindow.h"
#include "support/PtyPair.h"
#include "support/ReceiveReplay.h"
#include "support/RecordingSerialDevice.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

using namespace lumarc;
using lumarc::test::row;
using test::fileContents;
using test::writeFileContents;

namespace {

constexpr int kWaitMs = 10000;
constexpr int kFloodWaitMs = 50000;
constexpr int kShortDeadlineMs = 100;
// Long enough for a second prompt to show up if one were coming.
constexpr int kQuietMs = 300;
constexpr char kTryOpenOption[] = "--try-open";
constexpr char kHoldThenEndOption[] = "--hold-then-end";
constexpr char kUnprivilegedUser[] = "nobody";
constexpr char kDeviceGroup[] = "dialout";
constexpr std::uint32_t kFloodSeed = 20240301;
constexpr qint64 kFloodBytes = 3 * 1024 * 1024;
const QByteArray kXoff("\x13");
const QByteArray kXon("\x11");

// Numbered text lines ending CR LF: nothing in them that the filter removes or joins.
QByteArray textLines(int lines) {
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += QByteArray::number(i).rightJustified(8, '0') + " the far end keeps talking\r\n";
    }
    return text;
}

QByteArray seededRandomBytes(std::uint32_t seed, qint64 size) {
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = char(generator() & 0xFF);
    }
    return bytes;
}

void verifyClosedRow(const test::LiveWindow& live) {
    QVERIFY(!live.window->Serial1().PortOpen());
    QVERIFY(!live.checked(QStringLiteral("mnuOpen")));
    QVERIFY(!live.enabled(QStringLiteral("mnuHangUp")));
    QVERIFY(!live.enabled(QStringLiteral("mnuSendText")));
    QCOMPARE(live.visibleLamp(), QStringLiteral("imgNotConnected"));
    QCOMPARE(live.panel(kPanelSettings), QStringLiteral("Settings: "));
    QCOMPARE(live.panel(kPanelConnectTime), QString());
}

// The main window on the slave of a fresh pty, its capture log open on logPath and the port
// open. Its device records what the window read, for a replay of the receive path beside it;
// received holds every chunk read, in order.
struct RecordedReceive {
    test::PtyPair far;
    test::LiveWindow live;
    test::RecordingSerialDevice* device = nullptr;
    QByteArray received;
    std::unique_ptr<test::ReceiveReplay> replay;

    explicit RecordedReceive(const QString& logPath) {
        PortMap::setStoredDevice(1, far.slavePath());
        auto owned = std::make_unique<test::RecordingSerialDevice>(makeSystemSerialDevice());
        device = owned.get();
        live.start(std::move(owned));
        replay = std::make_unique<test::ReceiveReplay>(
            window().Serial1(), *device, [this](const QByteArray& chunk) { received += chunk; });
        live.prompts.expectShowOpen(logPath);
        live.choose(QStringLiteral("mnuOpenLog"));
        live.choose(QStringLiteral("mnuOpen"));
    }
    frmTerminal& window() const { return *live.window; }
};

QPushButton* cancelSendButton() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String("Command1") &&
            widget->window()->objectName() == QLatin1String("frmCancelSend")) {
            return qobject_cast<QPushButton*>(widget);
        }
    }
    return nullptr;
}

// The child side of the permission case: as an unprivileged user, open the device the way the
// program does and print what the user would be told.
int tryOpenAsThisUser(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    SerialComponent serial(makeSystemSerialDevice(), [path](int) { return path; });
    try {
        serial.setPortOpen(true);
    } catch (const Failure& failure) {
        std::fputs(failure.text().toLocal8Bit().constData(), stdout);
        return 0;
    }
    std::fputs("<opened>", stdout);
    return 0;
}

// The child side of the abrupt-end cases: open the port the way the program does, with the
// end signals taken as the program takes them, say so, then end the process the way `how`
// names without closing anything.
int holdThenEnd(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const QByteArray how(argv[3]);
    const EndSignals endSignals;
    SerialComponent serial(makeSystemSerialDevice(), [path](int) { return path; });
    serial.setSettings(QStringLiteral("57600,n,8,1"));
    try {
        serial.setPortOpen(true);
    } catch (const Failure& failure) {
        std::fputs(failure.text().toLocal8Bit().constData(), stdout);
        return 1;
    }
    if (how == "exit") {
        // As a toolkit does when its display goes away: exit() from deep inside, no unwinding.
        std::exit(1);
    }
    if (how == "signal, then gone") {
        // The request to end arrives, and the process is gone before its event loop runs
        // again (the display went away in the same moment, a second signal, a crash).
        ::raise(SIGTERM);
        std::_Exit(1);
    }
    return 2;
}

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;

    QString path(const char* name) const { return dir_->filePath(QLatin1String(name)); }
    QString iniPath() const { return dir_->filePath(QStringLiteral("Lumarc/Lumarc.ini")); }

  private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        test::useTemporarySettings(*dir_);
        openSettingsStore()->clear();
    }
    void cleanup() { dir_.reset(); }

    // The far end closes while text pours in (reconnecting off): what Lumarc read is all on
    // screen and in the log, exactly; the port is shown closed before the one message, whose
    // title says what happened, and the Status panel says it briefly.
    void deviceVanishesMidReceive() {
        const QString logPath = path("vanish.log");
        RecordedReceive rig(logPath);
        rig.live.choose(QStringLiteral("mnuReconnect"));
        QVERIFY(rig.window().Serial1().PortOpen());

        rig.live.prompts.expectMsgBox(
            deviceGoneText(rig.far.slavePath()), kAnswerOk, kMbOk | kMbExclamation, [&] {
                verifyClosedRow(rig.live);
                QCOMPARE(rig.live.panel(kPanelStatus), kStatusPrefix + kDeviceGoneStatus);
            });
        const QByteArray stream = textLines(4000);
        QVERIFY(rig.far.writeMaster(stream));
        rig.far.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(rig.live.prompts.done(), kWaitMs);
        QTest::qWait(kQuietMs);
        QCOMPARE(rig.live.prompts.messageBoxesShown(), 1);
        QCOMPARE(rig.live.prompts.shown().back().title, kDeviceGoneTitle);

        QVERIFY(rig.received.size() > 0);
        QVERIFY2(stream.startsWith(rig.received), "the bytes read are not what the far end sent");
        QCOMPARE(rig.device->bytesRead(), qint64(rig.received.size()));
        QCOMPARE(rig.live.screen(), rig.replay->screen());
        QCOMPARE(fileContents(logPath), rig.replay->takeExpectedLog());
        verifyClosedRow(rig.live);
        QCOMPARE(rig.live.panel(kPanelStatus), kStatusPrefix + kDeviceGoneStatus);
        qInfo("received %lld of %lld bytes before the far end went", qint64(rig.received.size()),
              qint64(stream.size()));
    }

    // The far end goes while a file is being sent and nobody reads it: the transmission ends,
    // what reached the line is the file's beginning, and the window shows the port closed.
    // One fault, one message: the device's, or none while the port waits for it to return.
    void deviceVanishesMidTransmit_data() {
        QTest::addColumn<bool>("reconnect");
        row("reconnect off: the device's message only", false);
        row("reconnect on: no message, the port waits", true);
    }
    void deviceVanishesMidTransmit() {
        QFETCH(bool, reconnect);
        test::PtyPair far;
        // A pty by its own name is never waited for; by a link, as a by-id name, it is.
        const QString device = reconnect ? path("usb-Board_0001-if00") : far.slavePath();
        if (reconnect) {
            QVERIFY(QFile::link(far.slavePath(), device));
        }
        PortMap::setStoredDevice(1, device);
        test::LiveWindow live;
        frmTerminal& window = live.start();
        if (!reconnect) {
            live.choose(QStringLiteral("mnuReconnect"));
        }
        live.choose(QStringLiteral("mnuOpen"));
        const QByteArray file = textLines(20000);
        const QString upload = path("big.txt");
        QVERIFY(writeFileContents(upload, file));

        QByteArray arrived;
        QTimer farEnd;
        farEnd.setInterval(20);
        QObject::connect(&farEnd, &QTimer::timeout, [&] {
            arrived += far.readMasterAvailable();
            if (arrived.size() >= 64 * 1024 && far.masterFd() >= 0) {
                far.closeMaster();
            }
        });
        farEnd.start();
        live.prompts.expectShowOpen(upload);
        if (!reconnect) {
            live.prompts.expectMsgBox(deviceGoneText(far.slavePath()), kAnswerOk,
                                      kMbOk | kMbExclamation);
        }
        live.choose(QStringLiteral("mnuSendText"));
        farEnd.stop();
        // A write that finds the device gone ends the transmission at once; the device's
        // message then comes on the event loop's next turn.
        QTRY_VERIFY_WITH_TIMEOUT(live.prompts.done(), kWaitMs);
        QTest::qWait(kQuietMs);
        QVERIFY(live.prompts.done());

        QVERIFY(arrived.size() >= 64 * 1024);
        QVERIFY(arrived.size() < file.size());
        QVERIFY2(file.startsWith(arrived), "what reached the line is not the file's beginning");
        QVERIFY(!cancelSendButton() || !cancelSendButton()->isVisible());
        QVERIFY(!window.Serial1().PortOpen());
        QCOMPARE(live.visibleLamp(),
                 reconnect ? QStringLiteral("imgWaiting") : QStringLiteral("imgNotConnected"));
        if (!reconnect) {
            QVERIFY(!live.checked(QStringLiteral("mnuOpen")));
        }
    }

    // Another program holds the device: the message names it and its process id, and the
    // window stays closed. A bystander that merely has the device open too (as socat holds
    // its own pty) and started first is not the one named: the lock holder is.
    void portInUseByAnotherProgram() {
        test::PtyPair far;
        PortMap::setStoredDevice(1, far.slavePath());
        const QByteArray device = QFile::encodeName(far.slavePath());
        QProcess bystander;
        bystander.setStandardInputFile(far.slavePath());
        bystander.start(QStringLiteral("/usr/bin/tail"),
                        {QStringLiteral("-f"), QStringLiteral("/dev/null")});
        QVERIFY(bystander.waitForStarted(kWaitMs));
        QProcess holder;
        holder.setProgram(QStringLiteral("/usr/bin/sleep"));
        holder.setArguments({QStringLiteral("30")});
        // In the child, before sleep starts: the device open and locked, as a terminal
        // program holds it; the descriptor is inherited by sleep.
        holder.setChildProcessModifier([&device] {
            const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::_exit(3);
            }
        });
        holder.start();
        QVERIFY(holder.waitForStarted(kWaitMs));
        const QString expected = QStringLiteral(
                                     "Cannot open %1: the device is in use by sleep "
                                     "(process %2).")
                                     .arg(far.slavePath())
                                     .arg(holder.processId());

        test::LiveWindow live;
        live.start();
        live.prompts.expectMsgBox(expected, kAnswerOk, kMbOk | kMbExclamation);
        live.choose(QStringLiteral("mnuOpen"));
        QVERIFY(live.prompts.done());
        verifyClosedRow(live);
        holder.kill();
        holder.waitForFinished(kWaitMs);
        bystander.kill();
        bystander.waitForFinished(kWaitMs);
    }

    // A program killed with the port open leaves the exclusive flag set on a device that
    // others keep open (a pty's far end): an unprivileged user is told plainly that it was
    // left locked and how to free it, not that some program uses it.
    void deviceLeftLockedIsExplained() {
        if (::geteuid() != 0 || ::getpwnam(kUnprivilegedUser) == nullptr) {
            QSKIP("needs root to run the open as an unprivileged user");
        }
        int master = -1;
        int slave = -1;
        char name[64] = {};
        QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        QCOMPARE(::ioctl(slave, TIOCEXCL), 0);
        QCOMPARE(::chmod(name, 0666), 0);
        ::close(slave);
        const passwd* user = ::getpwnam(kUnprivilegedUser);
        const uid_t uid = user->pw_uid;
        const gid_t gid = user->pw_gid;
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kTryOpenOption), QString::fromLatin1(name)});
        child.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                ::_exit(3);
            }
        });
        child.start();
        QVERIFY(child.waitForFinished(kWaitMs));
        ::close(master);
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()),
                 QStringLiteral("Cannot open %1: the device was left locked for exclusive use by "
                                "a program that was killed; reconnect the device (or restart "
                                "the program at its other end) to free it.")
                     .arg(QString::fromLatin1(name)));
    }

    // SIGTERM, SIGINT and SIGHUP end the program through the event loop the way Exit does:
    // the port is closed with its exclusive flag cleared and the log is closed, even while a
    // question is open.
    void endSignalsCloseThePortAndTheLog_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("whileAsking");
        row("SIGTERM", SIGTERM, false);
        row("SIGINT", SIGINT, false);
        row("SIGHUP while a question is open", SIGHUP, true);
    }
    void endSignalsCloseThePortAndTheLog() {
        QFETCH(int, signalNumber);
        QFETCH(bool, whileAsking);
        test::PtyPair far;
        PortMap::setStoredDevice(1, far.slavePath());
        const EndSignals endSignals;
        test::LiveWindow live;
        frmTerminal& window = live.start();
        connect(&endSignals, &EndSignals::endRequested, &window,
                [&window] { window.endWithoutAsking(); });
        live.prompts.expectShowOpen(path("ended.log"));
        live.choose(QStringLiteral("mnuOpenLog"));
        live.choose(QStringLiteral("mnuOpen"));
        QVERIFY(window.Serial1().PortOpen());
        const int watcher =
            ::open(QFile::encodeName(far.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(watcher >= 0);
        int exclusive = 0;
        QCOMPARE(::ioctl(watcher, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 1);

        if (whileAsking) {
            // An event the component raises with no code of its own is an error prompt.
            live.prompts.expectMsgBox(QStringLiteral("Unknown error or event"), kAnswerOk,
                                      std::nullopt, [&] {
                                          ::raise(signalNumber);
                                          QTRY_COMPARE(live.programEnds, 1);
                                      });
            Q_EMIT window.Serial1().OnComm();
        } else {
            ::raise(signalNumber);
        }
        QTRY_COMPARE(live.programEnds, 1);
        QVERIFY(!window.Serial1().PortOpen());
        QVERIFY(!window.logOpen());
        QCOMPARE(::ioctl(watcher, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 0);
        ::close(watcher);
    }

    // However abruptly the process ends with the port open, the tty is given back: its
    // exclusive flag cleared (else every later ordinary open is refused while the far end
    // keeps the pty) and its settings as they were.
    void abruptEndGivesTheTtyBack_data() {
        QTest::addColumn<QString>("how");
        row("exit() from inside a library", "exit");
        row("an end signal, then gone before the event loop", "signal, then gone");
    }
    void abruptEndGivesTheTtyBack() {
        QFETCH(QString, how);
        test::PtyPair far;
        const int probe =
            ::open(QFile::encodeName(far.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(probe >= 0);
        termios cooked{};
        QCOMPARE(::tcgetattr(probe, &cooked), 0);
        cooked.c_lflag |= ICANON | ECHO;
        QCOMPARE(::cfsetspeed(&cooked, B2400), 0);
        QCOMPARE(::tcsetattr(probe, TCSANOW, &cooked), 0);

        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kHoldThenEndOption), far.slavePath(), how});
        child.start();
        QVERIFY(child.waitForFinished(kWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        QCOMPARE(child.readAllStandardOutput(), QByteArray());

        int exclusive = -1;
        QCOMPARE(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 0);
        const termios after = far.slaveAttributes();
        QCOMPARE(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
        QCOMPARE(::cfgetospeed(&after), speed_t(B2400));
        ::close(probe);
    }

    // The settings file is not a regular file (a named pipe would block the read for good):
    // the program starts with the defaults and says so once.
    void settingsFileNotARegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        row("named pipe", "pipe", "a named pipe");
        row("folder", "folder", "a folder");
    }
    void settingsFileNotARegularFile() {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        QVERIFY(QDir().mkpath(QFileInfo(iniPath()).path()));
        if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(iniPath()).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(iniPath()));
        }
        test::LiveWindow live;
        live.prompts.expectMsgBox(QStringLiteral("The settings file %1 cannot be used: it is %2, "
                                                 "not a regular file. Lumarc starts with the "
                                                 "default settings.")
                                      .arg(iniPath(), what),
                                  kAnswerOk, kMbOk | kMbExclamation);
        frmTerminal& window = live.start();
        QVERIFY(live.prompts.done());
        QCOMPARE(window.Serial1().Settings(), QStringLiteral("19200,n,8,1"));
        QCOMPARE(live.prompts.messageBoxesShown(), 1);
    }

    // A device owned by a group the user is not in. Root is never refused, so the open runs
    // in a child process as an unprivileged user; without root, the test user's own device
    // with every permission taken away is refused the same way.
    void deviceTheUserMayNotOpen() {
        test::PtyPair far;
        const QByteArray device = QFile::encodeName(far.slavePath());
        QString group;
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kTryOpenOption), far.slavePath()});
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam(kUnprivilegedUser);
            const ::group* owner = ::getgrnam(kDeviceGroup);
            if (user == nullptr || owner == nullptr) {
                QSKIP("no unprivileged user or no dialout group on this system");
            }
            QCOMPARE(::chown(device.constData(), 0, owner->gr_gid), 0);
            QCOMPARE(::chmod(device.constData(), 0660), 0);
            group = QString::fromLatin1(kDeviceGroup);
            const uid_t uid = user->pw_uid;
            const gid_t gid = user->pw_gid;
            child.setChildProcessModifier([uid, gid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                    ::_exit(3);
                }
            });
        } else {
            struct stat info {};
            QCOMPARE(::stat(device.constData(), &info), 0);
            const ::group* owner = ::getgrgid(info.st_gid);
            QVERIFY(owner != nullptr);
            group = QString::fromLocal8Bit(owner->gr_name);
            QCOMPARE(::chmod(device.constData(), 0), 0);
        }
        child.start();
        QVERIFY(child.waitForFinished(kWaitMs));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()),
                 QStringLiteral("Cannot open %1: permission denied; the device belongs to the "
                                "group %2 (add yourself to the group %2, then log in again).")
                     .arg(far.slavePath(), group));
    }

    // The log's disk is full: Retry asks again, Cancel closes the log. What arrives while the
    // question is open waits in the kernel (nothing piles up in memory) and is shown after it.
    void logOnAFullDisk() {
        test::PtyPair far;
        PortMap::setStoredDevice(1, far.slavePath());
        const QString logPath = path("full.log");
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), logPath));
        test::LiveWindow live;
        frmTerminal& window = live.start();
        live.choose(QStringLiteral("mnuOpen"));
        // It exists, so the user is asked; No keeps it (Yes would remove the link).
        live.prompts.expectShowOpen(logPath);
        live.prompts.expectMsgBox("Replace existing file - " + logPath + "?", kAnswerNo,
                                  kMbYesNoCancel | kMbQuestion);
        live.choose(QStringLiteral("mnuOpenLog"));
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("Lumarc - full.log \u2014 ") + far.slavePath());

        const QString full =
            QStringLiteral("Cannot write to the log file %1: No space left on device").arg(logPath);
        live.prompts.expectMsgBox(full, kAnswerRetry, kMbRetryCancel | kMbCritical, [&] {
            QVERIFY(far.writeMaster("while asked\r"));
            QTest::qWait(kQuietMs);
            QCOMPARE(live.screen(), QStringLiteral("first\r\n"));
        });
        live.prompts.expectMsgBox(full, kAnswerCancel, kMbRetryCancel | kMbCritical);
        QVERIFY(far.writeMaster("first\r"));
        QTRY_VERIFY_WITH_TIMEOUT(live.prompts.done(), kWaitMs);

        QCOMPARE(window.windowTitle(), QStringLiteral("Lumarc \u2014 ") + far.slavePath());
        QVERIFY(live.enabled(QStringLiteral("mnuOpenLog")));
        QVERIFY(!live.enabled(QStringLiteral("mnuCloseLog")));
        QVERIFY(far.writeMaster("after\r"));
        QTRY_COMPARE_WITH_TIMEOUT(live.screen(),
                                  QStringLiteral("first\r\nwhile asked\r\nafter\r\n"), kWaitMs);
        live.type(QStringLiteral("ok\r"));
        QCOMPARE(far.readMaster(3, kWaitMs), QByteArray("ok\r"));
        QTest::qWait(kQuietMs);
        QCOMPARE(live.prompts.messageBoxesShown(), 3);
        QVERIFY(window.Serial1().PortOpen());
    }

    // Arbitrary bytes as fast as the far end can send them: every one is read, the screen is
    // exactly what the filter makes of the chunks they came in, and the log what it makes of
    // the whole stream at once (backspaces and line ends split over chunks included).
    void floodOfRandomBytes() {
        const QString logPath = path("flood.log");
        RecordedReceive rig(logPath);

        const QByteArray stream = seededRandomBytes(kFloodSeed, kFloodBytes);
        rig.far.startBackgroundWrite(stream);
        QTRY_VERIFY_WITH_TIMEOUT(rig.received.size() == stream.size(), kFloodWaitMs);
        QCOMPARE(rig.far.finishBackgroundWrite(), qint64(stream.size()));
        QVERIFY(rig.received == stream);
        QVERIFY(rig.live.prompts.done());

        const QByteArray expectedLog = rig.replay->takeExpectedLog();
        const QByteArray logged = fileContents(logPath);
        QCOMPARE(logged.size(), expectedLog.size());
        QVERIFY2(logged == expectedLog, "the log differs from the filtered stream");
        QCOMPARE(rig.live.screen(), rig.replay->screen());
        qInfo("flood: %lld bytes received in %d chunks, %lld log bytes checked",
              qint64(rig.received.size()), rig.replay->chunks(), qint64(logged.size()));
    }

    // A settings file edited by hand: each bad value gives its message or is ignored, and the
    // program starts with the port closed.
    void malformedSettingsFile_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("atStart");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("handshaking");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QString>("atOpen");  // the message opening the port gives, if any

        row("junk Settings",
            QByteArray("[Properties]\nSettings=junk\nCommPort=2\nHandshaking=1\nEcho=True\n"),
            "The settings \"junk\" are not valid: they must be four values separated by "
            "commas (speed, parity, data bits, stop bits), as in 19200,n,8,1.",
            "19200,n,8,1", 0, false, QString());
        row("CommPort 99999",
            QByteArray("[Properties]\nCommPort=99999\nHandshaking=0\nEcho=True\n"),
            "The saved port number \"99999\" (setting \"CommPort\") lies outside -32768 to "
            "32767.",
            "19200,n,8,1", 0, false, QString());
        row("Handshaking x",
            QByteArray("[Properties]\nSettings=9600,e,7,1\nHandshaking=x\nEcho=True\n"),
            "The saved flow control \"x\" (setting \"Handshaking\") is not a number.", "9600,e,7,1",
            0, false, QString());
        row("Echo maybe", QByteArray("[Properties]\nHandshaking=2\nEcho=maybe\n"), QString(),
            "19200,n,8,1", 2, false, QString());
        row("not a settings file at all",
            QByteArray("\x01\x02 this is not\n=== an ini file ===\n\xff\xfe\n", 35), QString(),
            "19200,n,8,1", 0, false, QString());
        const QByteArray huge(1024 * 1024, '9');
        const QString quotedHuge =
            QString(60, QLatin1Char('9')) + QStringLiteral("... (%1 characters)");
        row("1 MB Settings", "[Properties]\nSettings=" + huge + ",n,8,1\n",
            "The settings \"" + quotedHuge.arg(huge.size() + 6) +
                "\" are not valid: they must be four values separated by commas (speed, "
                "parity, data bits, stop bits), as in 19200,n,8,1.",
            "19200,n,8,1", 0, false, QString());
        row("1 MB Handshaking", "[Properties]\nHandshaking=" + huge + "\n",
            "The saved flow control \"" + quotedHuge.arg(huge.size()) +
                "\" (setting \"Handshaking\") is not a number.",
            "19200,n,8,1", 0, false, QString());
        row("device of COM1 missing", QByteArray("[Ports]\nCOM1=/nonexistent/ttyGONE\n"), QString(),
            "19200,n,8,1", 0, false,
            "Cannot open /nonexistent/ttyGONE: no such device (is it plugged in, and is the "
            "path right?).");
    }
    void malformedSettingsFile() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, atStart);
        QFETCH(QString, settings);
        QFETCH(int, handshaking);
        QFETCH(bool, echo);
        QFETCH(QString, atOpen);
        QVERIFY(QDir().mkpath(QFileInfo(iniPath()).path()));
        QVERIFY(writeFileContents(iniPath(), ini));

        test::LiveWindow live;
        if (!atStart.isEmpty()) {
            live.prompts.expectMsgBox(atStart, kAnswerOk, kMbOk | kMbExclamation);
        }
        frmTerminal& window = live.start();
        QVERIFY(live.prompts.done());
        QVERIFY(window.isVisible());
        QCOMPARE(window.Serial1().Settings(), settings);
        QCOMPARE(window.Serial1().Handshaking(), handshaking);
        QCOMPARE(window.flags().echoOn, echo);
        QVERIFY(!window.Serial1().PortOpen());

        if (!atOpen.isEmpty()) {
            live.prompts.expectMsgBox(atOpen, kAnswerOk, kMbOk | kMbExclamation);
            live.choose(QStringLiteral("mnuOpen"));
            QVERIFY(live.prompts.done());
            verifyClosedRow(live);
        }
    }

    // Xon/Xoff flow control and a far end that sends XOFF and never XON: the file's first
    // block waits in the port, Cancel still ends the transmission, and leaving asks "Data
    // cannot be sent". Abort keeps the output; an XON then lets exactly it leave.
    void xoffThatNeverEnds_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("ends");
        row("Retry, then Ignore ends the program", QList<int>{kAnswerRetry, kAnswerIgnore}, true);
        row("Abort keeps the output until XON", QList<int>{kAnswerAbort}, false);
    }
    void xoffThatNeverEnds() {
        QFETCH(QList<int>, answers);
        QFETCH(bool, ends);
        QVERIFY(QDir().mkpath(QFileInfo(iniPath()).path()));
        QVERIFY(writeFileContents(iniPath(), "[Properties]\nHandshaking=1\n"));
        test::PtyPair far;
        PortMap::setStoredDevice(1, far.slavePath());
        test::LiveWindow live;
        frmTerminal& window = live.start();
        window.setDrainDeadline(kShortDeadlineMs);
        QCOMPARE(window.Serial1().Handshaking(), 1);
        live.choose(QStringLiteral("mnuOpen"));
        QVERIFY(far.writeMaster(kXoff));
        // The line stops once the slave's line discipline has taken the XOFF in.
        QTest::qWait(kQuietMs);
        live.type(QStringLiteral("x"));
        QTest::qWait(kQuietMs);
        QCOMPARE(far.readMasterAvailable(), QByteArray());

        const QByteArray file = textLines(200);
        const QString upload = path("held.txt");
        QVERIFY(writeFileContents(upload, file));
        live.prompts.expectShowOpen(upload);
        QTimer::singleShot(kQuietMs, [] {
            QPushButton* cancel = cancelSendButton();
            QVERIFY(cancel != nullptr && cancel->isVisible());
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        live.choose(QStringLiteral("mnuSendText"));
        QVERIFY(live.prompts.done());
        QVERIFY(live.enabled(QStringLiteral("mnuSendText")));
        QVERIFY(window.Serial1().OutBufferCount() > 0);
        QCOMPARE(far.readMasterAvailable(), QByteArray());

        for (const int answer : answers) {
            live.prompts.expectMsgBox(kDataCannotBeSent, answer, kMbAbortRetryIgnore | kMbQuestion);
        }
        live.choose(QStringLiteral("mnuFileExit"));
        QVERIFY(live.prompts.done());
        QCOMPARE(live.programEnds, ends ? 1 : 0);
        QCOMPARE(window.Serial1().PortOpen(), !ends);
        if (ends) {
            return;
        }
        // Nothing handed over was withdrawn: the typed key and the first block leave on XON.
        QVERIFY(far.writeMaster(kXon));
        const QByteArray expected = "x" + file.left(window.Serial1().OutBufferSize());
        QCOMPARE(far.readMaster(int(expected.size()), kWaitMs), expected);
        QTRY_COMPARE_WITH_TIMEOUT(window.Serial1().OutBufferCount(), 0, kWaitMs);
        live.choose(QStringLiteral("mnuFileExit"));
        QCOMPARE(live.programEnds, 1);
        QVERIFY(live.prompts.done());
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kTryOpenOption) == 0) {
        return tryOpenAsThisUser(argc, argv);
    }
    if (argc == 4 && std::strcmp(argv[1], kHoldThenEndOption) == 0) {
        return holdThenEnd(argc, argv);
    }
    QApplication app(argc, argv);
    TestFaults faults;
    return QTest::qExec(&faults, argc, argv);
}

#include "test_faults.moc"
