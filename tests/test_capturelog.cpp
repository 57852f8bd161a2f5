// The capture log on its own: the open-log procedure's dialog and failures, writing straight to
// the file, a failed write's Retry/Cancel, closing, and a hold that gathers chunks for one write.
#include "common/AppTitle.h"
#include "common/ProcessSignals.h"
#include "common/Prompts.h"
#include "receive/ReceivedText.h"
#include "support/FileContents.h"
#include "support/LoggingHost.h"
#include "support/TableRow.h"
#include "transfer/CaptureLog.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lumarc;
using lumarc::test::fileContents;
using lumarc::test::LoggingHost;
using lumarc::test::row;

namespace {

// The reason is read from strerror at run time, so the expected messages follow the wording and
// locale of the machine that runs the tests.
QString causeOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Keeps files from growing past a limit while it lives, so a write comes back short.
class FileSizeLimit {
  public:
    // The limit covers the whole process and any regular file it extends, so keep the object's
    // scope short.
    explicit FileSizeLimit(rlim_t bytes) {
        // This has to come before the limit takes effect. By default SIGXFSZ ends the process;
        // once it is ignored, a write at the limit fails with EFBIG instead, which the log can
        // report.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Starting from the saved values keeps the hard limit as it was. Only the soft limit
        // drops, so an unprivileged process can raise it again in lift().
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restoring twice does no harm: a test may call lift() early and the destructor then sets the
    // same values again.
    ~FileSizeLimit() { lift(); }
    void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
};

}  // namespace

class TestCaptureLog : public QObject {
    Q_OBJECT
  private:
    // Shared by all tests, so files from earlier ones are still there. A test that expects no
    // replace question needs a name of its own or has to remove the old file first.
    QTemporaryDir dir_;
    // Members are destroyed in reverse order, so the log goes first, then the host and the dialog
    // it was built from.
    FileDialog dialog_;
    std::unique_ptr<LoggingHost> host_;
    std::unique_ptr<CaptureLog> log_;

    QString path(const char* name) const { return dir_.filePath(QLatin1String(name)); }

  private Q_SLOTS:
    void initTestCase() {
        // Test mode points the standard locations at separate test folders, which keeps the user's
        // own settings out of the run.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
    }
    void init() {
        host_ = std::make_unique<LoggingHost>();
        // A fresh dialog drops what the previous test left in it, such as a cleared default
        // extension.
        dialog_ = FileDialog{};
        dialog_.defaultExt = QStringLiteral("LOG");
        log_ = std::make_unique<CaptureLog>(*host_, host_->scripted, dialog_);
        // The host gets a plain pointer; log_ remains the owner.
        host_->log = log_.get();
        host_->setCommandEnabled(kCmdOpenLogFile, true);
        host_->setCommandEnabled(kCmdCloseLogFile, false);
        // This marker is neither the application title nor a log's caption, so a test can tell an
        // untouched caption from one that was set back on closing.
        host_->setCaption(QStringLiteral("before"));
    }
    void cleanup() {
        // Expectations left over fail the test, so a dialog that should have appeared but did not
        // is noticed as well.
        QVERIFY(host_->scripted.done());
        log_.reset();
    }

    void opensNewFileWritesEachChunkAndCloses() {
        // The scripted name has no extension, so the default one is added: "capture" becomes
        // "capture.LOG", both on disk and in the caption.
        host_->scripted.expectShowOpen(path("capture"));
        log_->openLog();

        const FileDialog& shown = host_->scripted.lastDialog();
        QCOMPARE(shown.flags, 0x80004);
        QVERIFY(shown.cancelError);
        QCOMPARE(shown.title, QStringLiteral("Open Communications Log File"));
        QCOMPARE(shown.filter, QStringLiteral("Log Files (*.LOG)|*.log|All Files (*.*)|*.*"));
        QVERIFY(shown.fileName.isEmpty());

        QVERIFY(log_->LogFileNumber() > 0);
        QCOMPARE(host_->caption(), QStringLiteral("Lumarc - capture.LOG"));
        QVERIFY(!host_->isCommandEnabled(kCmdOpenLogFile));
        QVERIFY(host_->isCommandEnabled(kCmdCloseLogFile));
        const QString file = path("capture.LOG");
        QCOMPARE(fileContents(file), QByteArray());

        // Each chunk is in the file as soon as write returns: nothing waits in a buffer.
        log_->write(QStringLiteral("AB\r\n"));
        QCOMPARE(fileContents(file), QByteArray("AB\r\n"));
        // An empty chunk adds nothing. The next one adds exactly three bytes, one for each
        // character, taking the file from 4 to 7 bytes; UTF-8 would have needed two bytes each for
        // the last two.
        log_->write(QString());
        log_->write(QString::fromLatin1("\x01\xe9\xff"));
        QCOMPARE(fileContents(file), QByteArray("AB\r\n\x01\xe9\xff"));

        log_->closeLog();
        QCOMPARE(log_->LogFileNumber(), 0);
        // Closing sets the plain application title; it does not bring back the caption from before
        // the log was opened.
        QCOMPARE(host_->caption(), kAppTitle);
        QVERIFY(host_->isCommandEnabled(kCmdOpenLogFile));
        QVERIFY(!host_->isCommandEnabled(kCmdCloseLogFile));
        // Writing without an open log is silently ignored: no message box is scripted here and the
        // file keeps its 7 bytes.
        log_->write(QStringLiteral("late"));
        QCOMPARE(fileContents(file), QByteArray("AB\r\n\x01\xe9\xff"));
    }

    // One byte per character: a character past ISO-8859-1 (a timestamp's, say) is logged as
    // '?', wherever it stands in a long chunk.
    // The log keeps its own format and stamps: each line is stamped in either format, only the
    // format's feed is written, and a new log's first line is stamped even when the last log
    // ended inside a line.
    void formatAndStampsAreTheLogs() {
        log_->setTimestamps(true);
        log_->setStampText([] { return QStringLiteral("[t] "); });
        log_->openLogAt(path("shown.log"));
        log_->writeShown(QStringLiteral("one\r\ntw"));
        log_->writeReceived("ignored in this format");
        log_->closeLog();
        QCOMPARE(fileContents(path("shown.log")), QByteArray("[t] one\r\n[t] tw"));
        log_->openLogAt(path("again.log"));
        log_->writeShown(QStringLiteral("o\r\n"));
        log_->closeLog();
        QCOMPARE(fileContents(path("again.log")), QByteArray("[t] o\r\n"));

        log_->setFormat(LogFormat::Raw);
        log_->openLogAt(path("raw.log"));
        log_->writeShown(QStringLiteral("ignored in this format"));
        log_->writeReceived(QByteArray("o\rk\n\x01\x02", 6));
        log_->closeLog();
        QCOMPARE(fileContents(path("raw.log")), QByteArray("[t] o\rk\n[t] \x01\x02", 14));
        // Nothing is written while no log is open.
        log_->writeReceived("nowhere");
    }

    // One byte per character: a character past ISO-8859-1 (a timestamp's, say) is logged as
    // '?', wherever it stands in a long chunk.
    void charactersPastLatin1AreLoggedAsQuestionMarks() {
        host_->scripted.expectShowOpen(path("wide.log"));
        log_->openLog();
        QString chunk = QString::fromLatin1("0123456789abcdef0123456789abcdef\xe9\xff");
        // Converted before the replacements below, so every other position keeps its proper byte,
        // including the e9 at index 32.
        QByteArray expected = chunk.toLatin1();
        // The chunk has 34 characters, so these positions fall near the start, in the middle and
        // on the very last one. A conversion that works in blocks is thus checked in its remainder
        // too.
        for (const int at : {3, 20, 33}) {
            chunk[at] = QChar(0x20ac);
            expected[at] = '?';
        }
        log_->write(chunk);
        QCOMPARE(fileContents(path("wide.log")), expected);
        log_->closeLog();
    }

    void cancelledDialogChangesNothing() {
        // An empty path plays the part of the user cancelling. No message box is scripted, so
        // cancelling must also be silent.
        host_->scripted.expectShowOpen(QString());
        log_->openLog();
        QCOMPARE(log_->LogFileNumber(), 0);
        QCOMPARE(host_->caption(), QStringLiteral("before"));
        QVERIFY(host_->isCommandEnabled(kCmdOpenLogFile));
        QVERIFY(!host_->isCommandEnabled(kCmdCloseLogFile));
    }

    void failureIsReportedAndNoLogOpens_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("replaceAnswer");  // 0: no question expected
        QTest::addColumn<QString>("message");

        const QString missingFolder = dir_.filePath(QStringLiteral("no-such-folder/a.log"));
        row("folder missing", missingFolder, 0,
            "Cannot open the log file " + missingFolder + ": " + causeOf(ENOENT));

        // The name comes to 304 characters, past the 255 bytes that common Linux file systems
        // allow. Even asking whether the file exists fails, hence "look for" in the message rather
        // than "open".
        const QString longName = dir_.filePath(QString(300, QLatin1Char('n')) + ".log");
        row("name too long", longName, 0,
            "Cannot look for the log file " + longName + ": " + causeOf(ENAMETOOLONG));

        const QString folder = dir_.filePath(QStringLiteral("folder.d"));
        QDir().mkpath(folder);
        // The folder exists, yet no replace question is expected: it is reported directly as
        // something that cannot be opened.
        row("a folder", folder, 0, "Cannot open the log file " + folder + ": " + causeOf(EISDIR));

        // Kept, not replaced: the open must not wait for a reader that never comes.
        const QString pipe = dir_.filePath(QStringLiteral("unread.pipe"));
        // mkfifo fails when the name is already taken, so any leftover is removed first.
        QFile::remove(pipe);
        ::mkfifo(QFile::encodeName(pipe).constData(), 0600);
        row("a named pipe nobody reads", pipe, kAnswerNo,
            "Cannot open the log file " + pipe +
                ": it is a named pipe and no program is reading from it");

        const QString socketPath = dir_.filePath(QStringLiteral("a.socket"));
        QFile::remove(socketPath);
        // bind creates the socket's entry in the folder, and closing the descriptor does not
        // remove it. What remains is a path of type socket with no one listening.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and the copy stops one byte short of the array, so the path
        // is always terminated.
        std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(),
                     sizeof address.sun_path - 1);
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(listener);
        row("a socket", socketPath, kAnswerNo,
            "Cannot open the log file " + socketPath + ": it is a socket, not a regular file");

        // Not even root may delete it, so the Yes answer's deletion fails.
        const QString undeletable = QStringLiteral("/proc/self/status");
        // The same deletion is tried here to learn which error this system gives, as the code can
        // differ between environments. errno is read straight after the failed call, before
        // anything else can change it.
        const int refused = ::unlink(undeletable.toLocal8Bit().constData()) == 0 ? 0 : errno;
        row("cannot delete", undeletable, kAnswerYes,
            "Cannot delete the log file " + undeletable + ": " + causeOf(refused));
    }
    void failureIsReportedAndNoLogOpens() {
        QFETCH(QString, typed);
        QFETCH(int, replaceAnswer);
        QFETCH(QString, message);

        // The user picks the file as it is named.
        dialog_.defaultExt.clear();
        // The expectations are queued in the order the user meets them: file dialog, replace
        // question if the row has one, then the failure message.
        host_->scripted.expectShowOpen(typed);
        if (replaceAnswer != 0) {
            host_->scripted.expectMsgBox("Replace existing file - " + typed + "?", replaceAnswer,
                                         kMbYesNoCancel | kMbQuestion);
        }
        host_->scripted.expectMsgBox(message, kAnswerOk, kMbOk | kMbExclamation);
        log_->openLog();

        // Whatever the cause, a failed open must leave the number, caption and commands as they
        // were, just as a cancelled dialog does.
        QCOMPARE(log_->LogFileNumber(), 0);
        QCOMPARE(host_->caption(), QStringLiteral("before"));
        QVERIFY(host_->isCommandEnabled(kCmdOpenLogFile));
        QVERIFY(!host_->isCommandEnabled(kCmdCloseLogFile));
    }

    void failedWriteRetriesThenCancelClosesAndTerminalGoesOn() {
        // This device opens normally but fails every write with ENOSPC, so the error comes from
        // writing and not from opening. It already exists, which is why the replace question
        // appears; answering No keeps it.
        const QString full = QStringLiteral("/dev/full");
        dialog_.defaultExt.clear();
        host_->scripted.expectShowOpen(full);
        host_->scripted.expectMsgBox("Replace existing file - " + full + "?", kAnswerNo);
        log_->openLog();
        QVERIFY(log_->isOpen());

        const QString failure = "Cannot write to the log file " + full + ": " + causeOf(ENOSPC);
        // One chunk brings two prompts: Retry attempts the write again and meets the same error,
        // then Cancel gives up and closes the log.
        host_->scripted.expectMsgBox(failure, kAnswerRetry, kMbRetryCancel | kMbCritical);
        host_->scripted.expectMsgBox(failure, kAnswerCancel, kMbRetryCancel | kMbCritical);
        ReceivedTextState state;
        // The text goes through the host to both the text box and the log, so this shows that a
        // log failure does not cost the terminal any characters.
        AppendReceivedText(host_->textBox(), QStringLiteral("AB"), *host_, state);

        QCOMPARE(host_->textBox().text(), QStringLiteral("AB"));
        QCOMPARE(log_->LogFileNumber(), 0);
        QCOMPARE(host_->caption(), kAppTitle);
        QVERIFY(host_->isCommandEnabled(kCmdOpenLogFile));
        QVERIFY(!host_->isCommandEnabled(kCmdCloseLogFile));

        // With the log closed, no further prompt may appear. The state carries on from the first
        // call, and the lone carriage return is shown as a line break, giving "ABC\r\n".
        AppendReceivedText(host_->textBox(), QStringLiteral("C\r"), *host_, state);
        QCOMPARE(host_->textBox().text(), QStringLiteral("AB\r\n").insert(2, QLatin1Char('C')));
    }

    // A named pipe that a program reads is a log; when that program ends, the next write fails
    // with EPIPE and asks Retry/Cancel like any failed write, instead of ending Lumarc.
    void pipeWhoseReaderLeavesAsksRetryOrCancel() {
        // Needed before any write to the pipe: the default action of SIGPIPE would end the test
        // process before EPIPE could be reported.
        ignoreBrokenPipes();
        const QString pipe = path("read.pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // A blocking open would wait for a writer, and the writer is opened later on this same
        // thread. With O_NONBLOCK the read end opens at once.
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        dialog_.defaultExt.clear();
        host_->scripted.expectShowOpen(pipe);
        host_->scripted.expectMsgBox("Replace existing file - " + pipe + "?", kAnswerNo,
                                     kMbYesNoCancel | kMbQuestion);
        log_->openLog();
        QVERIFY(log_->isOpen());

        log_->write(QStringLiteral("read\r\n"));
        char got[16] = {};
        // Four letters plus the line break make 6 bytes. They are already in the pipe because an
        // unheld write goes straight through.
        QCOMPARE(::read(reader, got, sizeof got), ssize_t(6));
        QCOMPARE(QByteArray(got, 6), QByteArray("read\r\n"));

        ::close(reader);
        const QString broken = "Cannot write to the log file " + pipe + ": " + causeOf(EPIPE);
        host_->scripted.expectMsgBox(broken, kAnswerRetry, kMbRetryCancel | kMbCritical);
        host_->scripted.expectMsgBox(broken, kAnswerCancel, kMbRetryCancel | kMbCritical);
        log_->write(QStringLiteral("lost reader\r\n"));
        QVERIFY(!log_->isOpen());
        QVERIFY(host_->isCommandEnabled(kCmdOpenLogFile));
    }

    // A write that stops part-way goes on after the bytes that landed, and a chunk that
    // arrives while the prompt is open follows in order: nothing doubled, nothing lost. What a
    // run gathered (text and raw bytes) is asked about once for all of it.
    void retryResumesShortWriteAndKeepsOrder_data() {
        QTest::addColumn<bool>("gathered");
        row("one chunk", false);
        row("a gathered run", true);
    }
    void retryResumesShortWriteAndKeepsOrder() {
        QFETCH(bool, gathered);
        // Each row has its own file, since the second would otherwise find the first one's and be
        // asked about replacing it.
        const QString file = path(gathered ? "short-gathered.log" : "short.log");
        host_->scripted.expectShowOpen(file);
        log_->openLog();

        // Of the ten bytes written, four fit: "0123" lands and the remainder fails with EFBIG.
        FileSizeLimit limit(4);
        host_->scripted.expectMsgBox("Cannot write to the log file " + file + ": " + causeOf(EFBIG),
                                     kAnswerRetry, kMbRetryCancel | kMbCritical, [&] {
                                         QCOMPARE(fileContents(file), QByteArray("0123"));
                                         // Lifting the limit inside the prompt lets the Retry
                                         // succeed. The chunk written next arrives while "456789"
                                         // is still pending, so it has to wait its turn behind
                                         // those bytes.
                                         limit.lift();
                                         log_->write(QStringLiteral("-next"));
                                     });
        // The pieces are 3, 3 and 4 bytes long, so the limit cuts inside the raw one, after "3".
        // Resuming must finish that piece and then go on to the following text.
        if (gathered) {
            log_->hold();
            log_->write(QStringLiteral("012"));
            log_->writeRaw(QByteArray("345"));
            log_->write(QStringLiteral("6789"));
            log_->flush();
        } else {
            log_->write(QStringLiteral("0123456789"));
        }

        QCOMPARE(fileContents(file), QByteArray("0123456789-next"));
        QCOMPARE(host_->scripted.messageBoxesShown(), 1);
        log_->closeLog();
    }

    // Held chunks, text and raw, reach the file in order; a backspace takes back from what is
    // gathered first, then from the file's end, and never cuts raw bytes.
    void heldChunksKeepOrderAndBackspacesReachIntoTheFile() {
        host_->scripted.expectShowOpen(path("held.log"));
        log_->openLog();
        const QString file = path("held.log");

        log_->write(QStringLiteral("AB\r\nCD"));
        log_->hold();
        log_->write(QStringLiteral("E"));
        // The first backspace removes the gathered "E"; the other two remove "D" and "C" from the
        // file. "X" then follows "AB\r\n".
        log_->write(QStringLiteral("\b\b\bX"));
        log_->flush();
        QCOMPARE(fileContents(file), QByteArray("AB\r\nX"));

        log_->hold();
        // The file ends in "\r\nX" here. The first backspace takes "X" and the second takes the
        // whole line break as one, so "Y" lands right after "AB".
        log_->write(QStringLiteral("\b\bY"));
        log_->writeRaw(QByteArray("raw"));
        // Raw bytes stand directly before this backspace, so it removes nothing and is itself
        // logged as a byte.
        log_->write(QStringLiteral("\bZ"));
        log_->flush();
        QCOMPARE(fileContents(file), QByteArray("ABYraw\bZ"));
        log_->closeLog();
    }

    // Closing a log that holds gathered chunks writes them first; a failed write asks
    // Retry/Cancel as any write, and the log closes either way.
    void closingWritesWhatWasGathered_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("writeFails");
        row("a file", path("gathered.log"), false);
        row("a full device", QStringLiteral("/dev/full"), true);
    }
    void closingWritesWhatWasGathered() {
        QFETCH(QString, file);
        QFETCH(bool, writeFails);
        QFile::remove(path("gathered.log"));
        // Opening by path shows no dialog, and no replace question is scripted even for the device
        // that already exists.
        log_->openLogAt(file);
        QVERIFY(log_->isOpen());

        log_->hold();
        log_->write(QStringLiteral("gathered\r\n"));
        if (writeFails) {
            host_->scripted.expectMsgBox(
                "Cannot write to the log file " + file + ": " + causeOf(ENOSPC), kAnswerCancel,
                kMbRetryCancel | kMbCritical);
        } else {
            // Still empty, which proves that the chunk is only gathered and that closing is what
            // writes it.
            QCOMPARE(fileContents(file), QByteArray());
        }
        log_->closeLog();

        QVERIFY(!log_->isOpen());
        QCOMPARE(host_->caption(), kAppTitle);
        QVERIFY(host_->isCommandEnabled(kCmdOpenLogFile));
        if (!writeFails) {
            QCOMPARE(fileContents(file), QByteArray("gathered\r\n"));
        }
    }
};

// No graphical application is created, so the tests run without a display; the dialogs are
// answered by the script.
QTEST_GUILESS_MAIN(TestCaptureLog)
#include "test_capturelog.moc"
