// The receive path end to end over a pseudo-terminal: the far end writes bytes, the real
// component and handler put them on screen, and the capture log holds them in a real file, even
// for a program killed right after it showed them.
#include "common/Prompts.h"
#include "receive/CommEventHandler.h"
#include "receive/ReceivedText.h"
#include "serial/PosixSerialDevice.h"
#include "serial/SerialComponent.h"
#include "support/FileContents.h"
#include "support/LoggingHost.h"
#include "support/PtyPair.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "transfer/CaptureLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace lumarc;
using lumarc::test::fileContents;
using lumarc::test::LoggingHost;
using lumarc::test::row;
using lumarc::test::writeFileContents;

namespace {

// Every byte value but the three the filter acts on.
QByteArray plainBytes() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        if (b != 8 && b != 10 && b != 13) {
            bytes.append(static_cast<char>(b));
        }
    }
    return bytes;
}

enum class AfterCancel { None, DialogCancelled, OtherFile };

constexpr char kReceiveUntilKilled[] = "--receive-until-killed";
constexpr int kChildWaitMs = 10000;

// The child side of the kill case: receives from the pty (argv[2]) with the log (argv[3]) open
// and, at the first turn of the event loop that finds text shown, saves the screen to argv[4],
// prints how many receive events it took, and dies by SIGKILL: no close, no exit handler.
int receiveUntilKilled(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString slave = QString::fromLocal8Bit(argv[2]);
    const QString shownPath = QString::fromLocal8Bit(argv[4]);
    LoggingHost host;
    FileDialog dialog;
    CaptureLog log(host, host.scripted, dialog);
    host.log = &log;
    log.openLogAt(QString::fromLocal8Bit(argv[3]));
    SerialComponent serial(std::make_unique<PosixSerialDevice>(), [slave](int) { return slave; });
    CommEventHandler handler(host, serial);
    QObject::connect(&serial, &SerialComponent::OnComm, &handler, &CommEventHandler::OnComm);
    int receiveEvents = 0;
    QObject::connect(&serial, &SerialComponent::OnComm,
                     [&] { receiveEvents += serial.CommEvent() == comEvReceive ? 1 : 0; });
    serial.setPortOpen(true);
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const QString shown = host.textBox().text();
        if (shown.isEmpty()) {
            return;
        }
        writeFileContents(shownPath, shown.toLatin1());
        std::printf("%d", receiveEvents);
        std::fflush(stdout);
        std::raise(SIGKILL);
    });
    turn.start(0);
    return app.exec();
}

}  // namespace

Q_DECLARE_METATYPE(AfterCancel)

class TestReceivePty : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir dir_;
    std::unique_ptr<test::PtyPair> pty_;
    std::unique_ptr<SerialComponent> serial_;
    std::unique_ptr<LoggingHost> host_;
    std::unique_ptr<CommEventHandler> handler_;
    std::unique_ptr<CaptureLog> log_;
    FileDialog dialog_;

    QString path(const char* name) const { return dir_.filePath(QLatin1String(name)); }
    QString screen() { return host_->textBox().text(); }

    // The far end sends bytes; waits until the screen shows what it should.
    void receive(const QByteArray& bytes, const QString& screenAfter) {
        QVERIFY(pty_->writeMaster(bytes));
        QTRY_COMPARE(screen(), screenAfter);
    }

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        test::useTemporarySettings(dir_);
    }
    void init() {
        pty_ = std::make_unique<test::PtyPair>();
        const QString slave = pty_->slavePath();
        serial_ = std::make_unique<SerialComponent>(std::make_unique<PosixSerialDevice>(),
                                                    [slave](int) { return slave; });
        host_ = std::make_unique<LoggingHost>();
        dialog_ = FileDialog{};
        dialog_.defaultExt = QStringLiteral("LOG");
        log_ = std::make_unique<CaptureLog>(*host_, host_->scripted, dialog_);
        host_->log = log_.get();
        handler_ = std::make_unique<CommEventHandler>(*host_, *serial_);
        connect(serial_.get(), &SerialComponent::OnComm, handler_.get(), &CommEventHandler::OnComm);
        serial_->setPortOpen(true);
    }
    void cleanup() {
        QVERIFY(host_->scripted.done());
        handler_.reset();
        serial_.reset();
        log_.reset();
        host_.reset();
        pty_.reset();
    }

    void receivedTextIsLoggedAsFiltered_data() {
        QTest::addColumn<QByteArray>("first");  // sent and shown before "then" is sent
        QTest::addColumn<QByteArray>("then");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("logged");

        row("A B CR LF", QByteArray(), QByteArray("AB\r\n"), "AB\r\n",
            QByteArray("\x41\x42\x0d\x0a"));
        row("lone CR gets LF", QByteArray(), QByteArray("\r"), "\r\n", QByteArray("\x0d\x0a"));
        row("lone LF ends the line", QByteArray("\n"), QByteArray("Z"), "\r\nZ",
            QByteArray("\r\nZ"));
        row("CR, then its LF", QByteArray("A\r"), QByteArray("\nB"), "A\r\nB",
            QByteArray("A\r\nB"));
        row("LF, then its CR", QByteArray("A\n"), QByteArray("\rB"), "A\r\nB",
            QByteArray("A\r\nB"));
        row("leading BS takes back on screen and in the log", QByteArray("AB"), QByteArray("\bX"),
            "AX", QByteArray("AX"));
        row("every other byte value as it came", QByteArray(), plainBytes(),
            QString::fromLatin1(plainBytes()), plainBytes());
    }
    void receivedTextIsLoggedAsFiltered() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, then);
        QFETCH(QString, shown);
        QFETCH(QByteArray, logged);

        QFile::remove(path("capture.log"));
        host_->scripted.expectShowOpen(path("capture.log"));
        log_->openLog();
        QVERIFY(log_->isOpen());

        if (!first.isEmpty()) {
            QVERIFY(pty_->writeMaster(first));
            ReceivedTextState fresh;
            QTRY_COMPARE(screen(), filterReceivedChunk(QString::fromLatin1(first), fresh).text);
        }
        receive(then, shown);
        QCOMPARE(fileContents(path("capture.log")), logged);
    }

    void replaceQuestion_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<AfterCancel>("afterCancel");
        QTest::addColumn<QByteArray>("existingAfter");
        QTest::addColumn<QByteArray>("otherFile");
        QTest::addColumn<bool>("logging");

        const QByteArray old("old\0\xff\r\n", 7);
        row("Yes replaces", kAnswerYes, AfterCancel::None, QByteArray("new\r\n"), QByteArray(),
            true);
        row("No appends after the last byte", kAnswerNo, AfterCancel::None, old + "new\r\n",
            QByteArray(), true);
        row("Cancel asks again, then cancelled", kAnswerCancel, AfterCancel::DialogCancelled, old,
            QByteArray(), false);
        row("Cancel asks again, then another file", kAnswerCancel, AfterCancel::OtherFile, old,
            QByteArray("new\r\n"), true);
    }
    void replaceQuestion() {
        QFETCH(int, answer);
        QFETCH(AfterCancel, afterCancel);
        QFETCH(QByteArray, existingAfter);
        QFETCH(QByteArray, otherFile);
        QFETCH(bool, logging);

        const QString existing = path("existing.log");
        const QString other = path("other.log");
        QFile::remove(other);
        QVERIFY(writeFileContents(existing, QByteArray("old\0\xff\r\n", 7)));

        // Text that arrives while the dialog is open is shown, not logged.
        host_->scripted.expectShowOpen(existing, [&] { receive("pre\r", "pre\r\n"); });
        host_->scripted.expectMsgBox("Replace existing file - " + existing + "?", answer,
                                     kMbYesNoCancel | kMbQuestion);
        if (afterCancel != AfterCancel::None) {
            host_->scripted.expectShowOpen(
                afterCancel == AfterCancel::OtherFile ? other : QString(),
                [&] { QVERIFY(host_->scripted.lastDialog().fileName.isEmpty()); });
        }
        log_->openLog();
        QCOMPARE(log_->isOpen(), logging);
        if (logging) {
            QCOMPARE(host_->caption(),
                     "Lumarc - " + QLatin1String(afterCancel == AfterCancel::OtherFile
                                                     ? "other.log"
                                                     : "existing.log"));
        }

        receive("new\r", "pre\r\nnew\r\n");
        QCOMPARE(fileContents(existing), existingAfter);
        if (!otherFile.isEmpty()) {
            QCOMPARE(fileContents(other), otherFile);
        }
    }

    // Whatever the screen showed when the program was killed is in the log file. The far end's
    // lines wait in the pty before the port opens, so the first turn shows a run of several
    // chunks at once: the log gathers such a run and must have written it before the event loop
    // runs again.
    void killedRightAfterShowingLosesNothingOfIt() {
        test::PtyPair far;
        QByteArray lines;
        for (int i = 0; lines.size() < 8 * kReceiveBufferSize; ++i) {
            lines += QByteArray::number(i).rightJustified(5, '0') + " the line's text\r\n";
        }
        QVERIFY(far.writeMaster(lines));

        const QString logPath = path("killed.log");
        const QString shownPath = path("killed.shown");
        QFile::remove(logPath);
        QFile::remove(shownPath);
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments(
            {QString::fromLatin1(kReceiveUntilKilled), far.slavePath(), logPath, shownPath});
        child.start();
        QVERIFY(child.waitForFinished(kChildWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QByteArray shown = fileContents(shownPath);
        QVERIFY(lines.startsWith(shown));
        QVERIFY(child.readAllStandardOutput().toInt() > 1);
        QCOMPARE(fileContents(logPath), shown);
    }
};

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kReceiveUntilKilled) == 0) {
        return receiveUntilKilled(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestReceivePty test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_receive_pty.moc"
