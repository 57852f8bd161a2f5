// Protocol transfers that do not go to plan, over a pty pair with lrzsz on the far end:
// Cancel, a far end that vanishes or cancels, refused starts, an existing file, and ZMODEM
// auto-start. Each gives at most one message, and the terminal works afterwards.
#include "common/SettingsStore.h"
#include "receive/CommEventHandler.h"
#include "support/ProtocolLine.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "transfer/protocols/frmTransferProgress.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumarc;
using namespace lumarc::test;

// Drives Lumarc's end of a transfer through line.commands while an LrzszFarEnd, or bytes written
// by the test itself, plays the other end of the pty. A test queues the message box it expects in
// host.scripted, starts the transfer, waits for its end with waitTransfer, and then checks the
// outcome, the messages, the files and often the terminal. The message has to be queued before the
// step that raises it. The tests share one settings store, which is emptied before each of them,
// so a saved option does not pass from one to the next.
Q_DECLARE_METATYPE(lumarc::Protocol)
Q_DECLARE_METATYPE(lumarc::Direction)

namespace {

// Upper limit for both waitUnderWay and waitTransfer; a transfer that goes as planned returns as
// soon as its condition holds, so the size of the limit costs time only on failure.
constexpr int kTransferMs = 30000;
constexpr int kFarEndMs = 15000;
// 8 MiB is 128 times the 64 KiB of kUnderWay, so a cancel or a vanishing far end strikes while
// most of the file is still to come.
constexpr int kBigFile = 8 * 1024 * 1024;
constexpr qint64 kUnderWay = 64 * 1024;

// Pumps events until the transfer has moved at least bytes (or ended).
bool waitUnderWay(ProtocolLine& line, qint64 bytes) {
    QElapsedTimer clock;
    clock.start();
    // Two ways out besides the timeout: enough bytes have moved, or the transfer has ended. With
    // kUnderWay the loop goes on at 65535 bytes and stops at 65536.
    while (line.commands->running() && line.commands->transfer().progress().bytes < bytes) {
        if (clock.elapsed() > kTransferMs) {
            return false;
        }
        // A short nested event loop lets the transfer's own events be handled and sleeps until the
        // 1 ms timer fires. Without it nothing would move the byte count on and the loop would run
        // into the timeout.
        QEventLoop pump;
        QTimer::singleShot(1, &pump, &QEventLoop::quit);
        pump.exec();
    }
    // A transfer that ended early gives false here even if it moved enough bytes, because the
    // callers need one they can still interrupt.
    return line.commands->running();
}

// Points HOME at home with a desktop configuration folder of its own; returns that folder.
// A user folder of the test's own, with the desktop's config folder inside; HOME and
// XDG_CONFIG_HOME point there until the fixture ends.
struct DesktopHome {
    DesktopHome()
        : oldHome(qgetenv("HOME")),
          oldConfig(qgetenv("XDG_CONFIG_HOME")),
          config(home.path() + QStringLiteral("/.config")) {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        QDir().mkpath(config);
    }
    ~DesktopHome() {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    DesktopHome(const DesktopHome&) = delete;
    DesktopHome& operator=(const DesktopHome&) = delete;

    QTemporaryDir home;
    const QByteArray oldHome;
    const QByteArray oldConfig;
    const QString config;
    QString path() const { return home.path(); }
};

// Text both ways: the far end's appears on screen, a typed line reaches the far end.
void terminalWorks(ProtocolLine& line) {
    // Drains what the transfer left unread on the far side; otherwise the five bytes read at the
    // end could be protocol leftovers instead of the typed line.
    line.pty.readMasterAvailable();
    // Selecting the whole text and replacing it with nothing empties the screen, so the prompt
    // found below cannot be an old one.
    line.host.textBox().setSelStart(0);
    line.host.textBox().setSelLength(line.host.textBox().length());
    line.host.textBox().setSelText(QString());
    // A failing QVERIFY returns from this helper, not from the test that called it. The tests
    // therefore call it as their last step, where nothing depends on its success.
    QVERIFY(line.pty.writeMaster("login: "));
    QTRY_VERIFY(line.host.textBox().text().endsWith(QStringLiteral("login: ")));
    line.serial->setOutput(QByteArray("root\r"));
    // Asks for exactly the five bytes of "root" and its CR, so a changed or added byte in front of
    // them shows up as a mismatch.
    QCOMPARE(line.pty.readMaster(5, 5000), QByteArray("root\r"));
}

}  // namespace

class TestProtocolFaults : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() { useTemporarySettings(settingsDir_); }
    // QtTest runs init before every test function and every data row, so the auto-start option
    // switched off by one test is back at its default for the next.
    void init() { openSettingsStore()->clear(); }

    // A line whose port refuses to open fails only the case that made it, with the reason; the
    // program goes on, and the next line opens.
    void refusedLineSaysWhy_data() {
        QTest::addColumn<QString>("port");
        row("no such device", "absent-tty");
        row("a folder", "");
    }
    void refusedLineSaysWhy() {
        QFETCH(QString, port);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = port.isEmpty() ? dir.path() : dir.filePath(port);
        {
            ProtocolLine refused(path);
            QVERIFY(!refused.ready());
            QVERIFY2(refused.failure().contains(path), qPrintable(refused.failure()));
            QVERIFY(!refused.serial->PortOpen());
        }
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        terminalWorks(line);
    }

    void cancelLeavesBothEndsUsable_data() {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<Protocol>("protocol");
        row("send ZMODEM", Direction::Send, Protocol::Zmodem);
        row("receive ZMODEM", Direction::Receive, Protocol::Zmodem);
        row("send YMODEM", Direction::Send, Protocol::Ymodem);
        row("receive XMODEM-CRC", Direction::Receive, Protocol::XmodemCrc);
    }
    void cancelLeavesBothEndsUsable() {
        QFETCH(Direction, direction);
        QFETCH(Protocol, protocol);
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        const bool sending = direction == Direction::Send;
        const QByteArray data = randomBytes(kBigFile);
        const QString file = sending ? line.nearFile(QStringLiteral("big"), data)
                                     : line.farFile(QStringLiteral("big"), data);
        QStringList far;
        if (sending) {
            far = protocol == Protocol::Zmodem ? QStringList{QStringLiteral("rz")}
                                               : QStringList{QStringLiteral("rb")};
        } else {
            far = protocol == Protocol::Zmodem ? QStringList{QStringLiteral("sz"), file}
                                               : QStringList{QStringLiteral("sx"), file};
        }
        const QString program = far.takeFirst();
        LrzszFarEnd farEnd(line.pty, program, far, line.far.path());
        line.commands->startTransfer(sending ? sendRequest(protocol, {file})
                                             : receiveRequest(protocol, line.near.path(),
                                                              ExistingFile::Skip,
                                                              QStringLiteral("big")));
        QVERIFY(waitUnderWay(line, kUnderWay));
        const qint64 child = line.commands->transfer().childPid();
        QVERIFY(child > 0);

        // The user presses Cancel in the progress window.
        frmTransferProgress* progress = line.commands->progressWindow();
        QVERIFY(progress && progress->isVisible());
        progress->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        QVERIFY(line.waitTransfer(kTransferMs));
        QCOMPARE(line.outcomes.size(), 1);
        QCOMPARE(line.outcomes[0].kind, TransferOutcome::Cancelled);
        QVERIFY(!progress->isVisible());
        // The child is gone, and the far end gave up on the cancel sequence.
        QVERIFY(::kill(pid_t(child), 0) != 0);
        QVERIFY2(farEnd.waitFinished(kFarEndMs), qPrintable(farEnd.errors()));
        QVERIFY(farEnd.exitCode() != 0);
        QCOMPARE(line.host.scripted.messageBoxesShown(), 0);
        QCOMPARE(line.host.panelText(kPanelStatus),
                 kStatusPrefix + QStringLiteral("Transfer cancelled"));
        terminalWorks(line);
    }

    // A far end that goes on asking after Cancel (its NAK: the cancel landed inside a block it
    // was reading) is sent the cancel sequence again, a few times at most.
    void cancelIsRepeatedWhileTheFarEndAsks() {
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        line.commands->startTransfer(receiveRequest(Protocol::XmodemCrc, line.near.path(),
                                                    ExistingFile::Skip, QStringLiteral("x")));
        QVERIFY(line.commands->running());
        line.commands->transfer().cancel();
        const QByteArray cancel = cancelSequence();
        QByteArray heard;
        const auto hear = [&](int sequences) {
            QElapsedTimer waited;
            waited.start();
            while (heard.count(cancel) < sequences && waited.elapsed() < kFarEndMs) {
                heard += line.pty.readMasterAvailable();
            }
            return heard.count(cancel);
        };
        QCOMPARE(hear(1), 1);
        for (int nak = 0; nak < 6; ++nak) {
            QVERIFY(line.pty.writeMaster(QByteArray(1, '\x15')));
            QTest::qWait(20);
        }
        QCOMPARE(hear(4), 4);
        QTest::qWait(100);
        heard += line.pty.readMasterAvailable();
        QCOMPARE(heard.count(cancel), 4);
        QVERIFY(line.waitTransfer(kTransferMs));
    }

    void vanishingFarEndGivesOneMessage() {
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        const QString file = line.farFile(QStringLiteral("big"), randomBytes(kBigFile));
        LrzszFarEnd farEnd(line.pty, QStringLiteral("sz"), {file}, line.far.path());
        // The summary names the unfinished file, which is not kept half-written.
        line.host.scripted.expectMsgBox(
            QStringLiteral("The ZMODEM receive stopped: ") + deviceGoneText(line.pty.slavePath()) +
                QStringLiteral("\n\nNot saved:\n  \"big\": the transfer "
                               "ended before all of it came, so it "
                               "was deleted"),
            kAnswerOk);
        line.commands->startTransfer(receiveRequest(Protocol::Zmodem, line.near.path()));
        QVERIFY(waitUnderWay(line, kUnderWay));
        farEnd.vanish();
        QVERIFY(line.waitTransfer(kTransferMs));
        QCOMPARE(line.outcomes.value(0).kind, TransferOutcome::Failed);
        QTest::qWait(200);
        QVERIFY(line.host.scripted.done());
        QCOMPARE(line.host.scripted.messageBoxesShown(), 1);
        QVERIFY(!line.serial->PortOpen());
        QVERIFY(line.host.syncRuns > 0);
    }

    void portClosedMidTransferGivesOneMessage() {
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        line.host.scripted.expectMsgBox(
            QStringLiteral("The ZMODEM receive stopped: The port was closed during the transfer."),
            kAnswerOk);
        line.commands->startTransfer(receiveRequest(Protocol::Zmodem, line.near.path()));
        const qint64 child = line.commands->transfer().childPid();
        line.serial->setPortOpen(false);
        QVERIFY(line.waitTransfer(kTransferMs));
        QCOMPARE(line.outcomes.value(0).kind, TransferOutcome::Failed);
        QVERIFY(line.host.scripted.done());
        QVERIFY(::kill(pid_t(child), 0) != 0);
        line.serial->setPortOpen(true);
        terminalWorks(line);
    }

    void farEndCancelGivesLrzszReason() {
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        line.host.scripted.expectMsgBox(
            QStringLiteral("The ZMODEM receive failed: rz ended with exit code 128. lrzsz said: "
                           "Retry 0: Got ZCAN; got ZCAN; Transfer incomplete."),
            kAnswerOk);
        line.commands->startTransfer(receiveRequest(Protocol::Zmodem, line.near.path()));
        QVERIFY(line.pty.writeMaster(cancelSequence()));
        QVERIFY(line.waitTransfer(kTransferMs));
        QCOMPARE(line.outcomes.value(0).kind, TransferOutcome::Failed);
        QVERIFY(line.host.scripted.done());
        terminalWorks(line);
    }

    void refusedStartGivesOneMessage_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        row("program missing", "missing",
            "The program sz, which sends files with ZMODEM, was not found on the PATH. "
            "Install the Debian package lrzsz (sudo apt install lrzsz) and try again.");
        row("no folder", "nofolder",
            "The files cannot be received into the folder %1/none: it "
            "does not exist.");
        row("folder is a file", "filefolder",
            "The files cannot be received into the folder %1/plain: it is not a folder.");
        row("folder not writable", "readonly",
            "The files cannot be received into the folder %1/locked: it is not writable.");
        row("XMODEM file exists", "exists",
            "The file got already exists in %1; choose another name, or let the transfer "
            "overwrite it.");
        row("file to send missing", "nosource",
            "The file %1/gone cannot be sent: it does not exist.");
        row("several files for XMODEM", "several",
            "XMODEM-1K sends one file at a time, and 2 were chosen: send them one by one, "
            "or choose YMODEM-batch or ZMODEM.");
        row("port closed", "closed", "Cannot start the ZMODEM send: the port is not open.");
    }
    void refusedStartGivesOneMessage() {
        QFETCH(QString, what);
        QFETCH(QString, message);
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        const QString near = line.near.path();
        const QString one = line.nearFile(QStringLiteral("one"), "1");
        line.nearFile(QStringLiteral("plain"), "x");
        line.nearFile(QStringLiteral("got"), "old");
        QTemporaryDir empty;
        TransferRequest request = sendRequest(Protocol::Zmodem, {one});
        if (what == "missing") {
            line.commands->transfer().setSearchPath({empty.path()});
        } else if (what == "nofolder") {
            request = receiveRequest(Protocol::Zmodem, near + QStringLiteral("/none"));
        } else if (what == "filefolder") {
            request = receiveRequest(Protocol::Zmodem, near + QStringLiteral("/plain"));
        } else if (what == "readonly") {
            if (::geteuid() == 0) {
                QSKIP("Run as root, which writes into a read-only folder all the same.");
            }
            const QString locked = near + QStringLiteral("/locked");
            QVERIFY(QDir().mkdir(locked));
            QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0555) == 0);
            request = receiveRequest(Protocol::Zmodem, locked);
        } else if (what == "exists") {
            request = receiveRequest(Protocol::XmodemCrc, near, ExistingFile::Skip,
                                     QStringLiteral("got"));
        } else if (what == "nosource") {
            request = sendRequest(Protocol::Zmodem, {near + QStringLiteral("/gone")});
        } else if (what == "several") {
            request = sendRequest(Protocol::Xmodem1K, {one, one});
        } else if (what == "closed") {
            line.serial->setPortOpen(false);
        }
        line.host.scripted.expectMsgBox(
            message.contains(QStringLiteral("%1")) ? message.arg(near) : message, kAnswerOk);
        line.commands->startTransfer(request);
        QVERIFY(!line.commands->running());
        QVERIFY(line.host.scripted.done());
        QCOMPARE(fileContents(line.nearPath(QStringLiteral("got"))), QByteArray("old"));
        if (line.serial->PortOpen()) {
            terminalWorks(line);
        }
    }

    void existingFileIsKeptAndNamed() {
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        line.nearFile(QStringLiteral("report"), "old");
        const QString file = line.farFile(QStringLiteral("report"), "new contents");
        LrzszFarEnd farEnd(line.pty, QStringLiteral("sz"), {file}, line.far.path());
        line.host.scripted.expectMsgBox(
            QStringLiteral("The ZMODEM receive is done.\n\nNot saved:\n  \"report\": a file "
                           "named report is already in the folder, and it was kept"),
            kAnswerOk);
        line.commands->startTransfer(receiveRequest(Protocol::Zmodem, line.near.path()));
        QVERIFY(line.waitTransfer(kTransferMs));
        QVERIFY(farEnd.waitFinished(kFarEndMs));
        QCOMPARE(fileContents(line.nearPath(QStringLiteral("report"))), QByteArray("old"));
        QVERIFY(line.host.scripted.done());
    }

    void overwriteAndRename_data() {
        QTest::addColumn<int>("existing");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QByteArray>("oldKept");
        row("overwrite", int(ExistingFile::Overwrite), "report", QByteArray());
        row("rename", int(ExistingFile::Rename), "report.0", QByteArray("old"));
    }
    void overwriteAndRename() {
        QFETCH(int, existing);
        QFETCH(QString, newName);
        QFETCH(QByteArray, oldKept);
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        line.nearFile(QStringLiteral("report"), "old");
        const QString file = line.farFile(QStringLiteral("report"), "new contents");
        LrzszFarEnd farEnd(line.pty, QStringLiteral("sz"), {file}, line.far.path());
        if (newName != QStringLiteral("report")) {
            line.host.scripted.expectMsgBox(
                QStringLiteral("The ZMODEM receive is done.\n\nReceived:\n  \"report\", 12 "
                               "bytes, saved as %1")
                    .arg(line.nearPath(newName)),
                kAnswerOk);
        }
        line.commands->startTransfer(
            receiveRequest(Protocol::Zmodem, line.near.path(), ExistingFile(existing)));
        QVERIFY(line.waitTransfer(kTransferMs));
        QVERIFY(farEnd.waitFinished(kFarEndMs));
        QCOMPARE(fileContents(line.nearPath(newName)), QByteArray("new contents"));
        if (!oldKept.isEmpty()) {
            QCOMPARE(fileContents(line.nearPath(QStringLiteral("report"))), oldKept);
        }
        QVERIFY(line.host.scripted.done());
    }

    void zmodemAutoStartReceives() {
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        line.commands->setReceiveFolder(line.near.path());
        const QByteArray data = randomBytes(50000);
        const QString file = line.farFile(QStringLiteral("auto.bin"), data);
        line.host.scripted.expectMsgBox(autoStartQuestion(line.near.path()), kAnswerOk);
        // The far end starts the transfer: the user typed "sz auto.bin" on the board.
        LrzszFarEnd farEnd(line.pty, QStringLiteral("sz"), {file}, line.far.path());
        // Started (a refused file can be over before a look finds it running).
        QTRY_VERIFY_WITH_TIMEOUT(line.commands->running() || !line.outcomes.isEmpty(), 10000);
        QVERIFY(line.waitTransfer(kTransferMs));
        QVERIFY2(farEnd.waitFinished(kFarEndMs), qPrintable(farEnd.errors()));
        QCOMPARE(line.outcomes.value(0).kind, TransferOutcome::Done);
        QVERIFY(fileContents(line.nearPath(QStringLiteral("auto.bin"))) == data);
        QVERIFY(line.host.scripted.done());
        terminalWorks(line);
    }

    void cancelledAutoStartIsNotAskedAgainSoon() {
        ProtocolLine line;
        qint64 now = 1000000;
        line.commands->setClock([&now] { return now; });
        line.commands->setReceiveFolder(line.near.path());
        const QByteArray header(
            "**\x18"
            "B00000000000000\r\x8a\x11");
        const auto send = [&] {
            const int before = line.host.textBox().text().count(QStringLiteral("B00"));
            QVERIFY(line.pty.writeMaster(header));
            QTRY_COMPARE(line.host.textBox().text().count(QStringLiteral("B00")), before + 1);
            QTest::qWait(10);
        };
        // A sender that repeats its start header every 0.3 s while the user says Cancel.
        line.host.scripted.expectMsgBox(autoStartQuestion(line.near.path()), kAnswerCancel);
        for (int i = 0; i < 13; ++i) {
            send();
            now += 300;
        }
        QVERIFY(line.host.scripted.done());
        QCOMPARE(line.host.scripted.messageBoxesShown(), 1);
        QCOMPARE(line.host.panelText(kPanelStatus), kStatusPrefix + autoStartQuietNote(3));
        // 30 s after the answer, a start is asked about again.
        now += kAutoStartQuietMs;
        line.host.scripted.expectMsgBox(autoStartQuestion(line.near.path()), kAnswerCancel);
        send();
        QVERIFY(line.host.scripted.done());
        QCOMPARE(line.host.scripted.messageBoxesShown(), 2);
        QVERIFY(!line.commands->running());
    }

    void missingDownloadFolderIsMadeAndAskedOnce() {
        const DesktopHome home;
        const QString& config = home.config;
        writeFileContents(config + QStringLiteral("/user-dirs.dirs"),
                          "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
        const QString incoming = home.path() + QStringLiteral("/Incoming");
        QVERIFY(!QFileInfo::exists(incoming));

        ProtocolLine line;
        const QByteArray data = randomBytes(20000);
        const QString file = line.farFile(QStringLiteral("auto.bin"), data);
        line.host.scripted.expectMsgBox(autoStartQuestion(incoming), kAnswerOk);
        LrzszFarEnd farEnd(line.pty, QStringLiteral("sz"), {file}, line.far.path());
        // Started (a refused file can be over before a look finds it running).
        QTRY_VERIFY_WITH_TIMEOUT(line.commands->running() || !line.outcomes.isEmpty(), 10000);
        QVERIFY(line.waitTransfer(kTransferMs));
        QVERIFY2(farEnd.waitFinished(kFarEndMs), qPrintable(farEnd.errors()));
        QCOMPARE(line.outcomes.value(0).kind, TransferOutcome::Done);
        QVERIFY(fileContents(incoming + QStringLiteral("/auto.bin")) == data);
        QCOMPARE(QFileInfo(incoming).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QCOMPARE(line.host.scripted.messageBoxesShown(), 1);
        QVERIFY(line.host.scripted.done());
    }

    void downloadFolderFallsBackToHome() {
        const DesktopHome home;
        const QString& config = home.config;
        // The desktop's folder cannot be made: a file is where its parent should be.
        writeFileContents(home.path() + QStringLiteral("/blocked"), "x");
        writeFileContents(config + QStringLiteral("/user-dirs.dirs"),
                          "XDG_DOWNLOAD_DIR=\"$HOME/blocked/dl\"\n");
        const QString downloads = home.path() + QStringLiteral("/Downloads");
        QCOMPARE(defaultReceiveFolder(), downloads);
        QVERIFY(QFileInfo(downloads).isDir());
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(downloads).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    void autoStartOffOffersNothing() {
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        line.commands->setAutoStart(false);
        QVERIFY(
            line.pty.writeMaster(QByteArray("rz\r**\x18"
                                            "B00000000000000\r\n")));
        QTRY_VERIFY(line.host.textBox().text().contains(QStringLiteral("B00000000000000")));
        QTest::qWait(100);
        QVERIFY(!line.commands->running());
        QCOMPARE(line.host.scripted.messageBoxesShown(), 0);
        // Saved: a new window starts with it off.
        ProtocolLine again;
        QVERIFY2(again.ready(), qPrintable(again.failure()));
        QVERIFY(!again.commands->autoStart());
    }
};

QTEST_MAIN(TestProtocolFaults)
#include "test_protocol_faults.moc"
