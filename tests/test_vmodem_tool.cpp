// lumarc-vmodem, the program: started as a user would, talked to over its pseudo-terminal.
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include "support/TableRow.h"

#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace lumarc;
using lumarc::test::row;

namespace {

constexpr int kWaitMs = 5000;
const QByteArray kOk = "\r\nOK\r\n";

QString toolPath() {
    return qEnvironmentVariable("LUMARC_BINARY_DIR") +
           QStringLiteral("/tools/lumarc-vmodem/lumarc-vmodem");
}

// A terminal on the modem's line: raw, as a serial terminal opens it.
class Line {
  public:
    explicit Line(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios raw{};
            tcgetattr(fd_, &raw);
            cfmakeraw(&raw);
            tcsetattr(fd_, TCSANOW, &raw);
        }
    }
    ~Line() { close(); }
    bool isOpen() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    bool send(const QByteArray& bytes) {
        return ::write(fd_, bytes.constData(), bytes.size()) == bytes.size();
    }
    bool waitReadable() {
        pollfd entry{fd_, POLLIN, 0};
        return poll(&entry, 1, kWaitMs) > 0 && (entry.revents & POLLIN);
    }
    // Sends bytes and collects the answer until it ends with `until` or the wait runs out.
    QByteArray exchange(const QByteArray& bytes, const QByteArray& until) {
        if (!send(bytes)) {
            return "<write failed>";
        }
        QByteArray answer;
        QElapsedTimer waited;
        waited.start();
        while (!answer.endsWith(until) && waited.elapsed() < kWaitMs) {
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, 50) > 0 && (entry.revents & POLLIN)) {
                char buffer[512];
                const ssize_t count = ::read(fd_, buffer, sizeof buffer);
                if (count > 0) {
                    answer.append(buffer, count);
                }
            }
        }
        return answer;
    }

  private:
    int fd_ = -1;
};

// CPU time (user + system, in clock ticks) a process has used so far.
long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();
}

}  // namespace

class TestVirtualModemTool : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir dir_;
    QProcess modem_;

    QString linkPath() const { return dir_.filePath(QStringLiteral("ttyMODEM")); }

  private Q_SLOTS:
    void init() {
        QVERIFY(dir_.isValid());
        QVERIFY2(QFileInfo::exists(toolPath()), qPrintable(toolPath()));
        modem_.start(toolPath(), {QStringLiteral("--link"), linkPath()});
        QVERIFY(modem_.waitForStarted(kWaitMs));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += modem_.readAllStandardOutput()).contains("linked at"),
                                 kWaitMs);
        QVERIFY(said.startsWith("lumarc-vmodem: device /dev/pts/"));
        QVERIFY(QFileInfo(linkPath()).isSymLink());
    }
    void cleanup() {
        if (modem_.state() != QProcess::NotRunning) {
            modem_.terminate();
            QVERIFY(modem_.waitForFinished(kWaitMs));
        }
    }

    void answersAtWithOk() {
        Line line(linkPath());
        QVERIFY(line.isOpen());
        QCOMPARE(line.exchange("AT\r", kOk), "AT\r" + kOk);
        QCOMPARE(line.exchange("ATI\r", kOk),
                 QByteArray("ATI\r\r\nLumarc virtual modem 1.0\r\n") + kOk);
    }

    // Closing the line is a hang-up: the call ends, a half-typed "ATH" is forgotten, answers
    // nobody read are not delivered to the next terminal, and the modem waits without spinning.
    void closingTheLineHangsUpAndServesTheNextOpen() {
        {
            Line line(linkPath());
            QVERIFY(line.isOpen());
            QVERIFY(line.exchange("ATDT5551234\r\n", "help.\r\n").contains("CONNECT 19200"));
            QCOMPARE(line.exchange("hi\r", "hi\r\n"), QByteArray("hi\r\nYou said: hi\r\n"));
            // The program's hang-up: "ATH" with no line end, then the port closes before the
            // echo is read.
            QVERIFY(line.send("ATH"));
            QVERIFY(line.waitReadable());
        }
        const long ticksBefore = cpuTicks(modem_.processId());
        QTest::qWait(500);
        const long ticksAfter = cpuTicks(modem_.processId());
        QVERIFY(ticksBefore >= 0);
        QVERIFY2(ticksAfter - ticksBefore < 10, "the modem spins while nobody has the line open");

        Line again(linkPath());
        QVERIFY(again.isOpen());
        QCOMPARE(again.exchange("AT\r", kOk), "AT\r" + kOk);
    }

    // The program's own path: the serial component on the link, dialling and hanging up as the
    // dial and hang-up commands do (a pty has no DTR, so closing the port is the hang-up).
    void serialComponentDialsAndHangsUp() {
        SerialComponent serial(makeSystemSerialDevice(), [this](int) { return linkPath(); });
        QByteArray received;
        connect(&serial, &SerialComponent::OnComm, this, [&] {
            if (serial.CommEvent() == comEvReceive) {
                received += serial.Input();
            }
        });
        auto exchange = [&](const QByteArray& bytes, const QByteArray& until) {
            serial.setOutput(bytes);
            static_cast<void>(QTest::qWaitFor([&] { return received.endsWith(until); }, kWaitMs));
            return std::exchange(received, {});
        };
        serial.setPortOpen(true);
        QCOMPARE(exchange("AT\r", kOk), "AT\r" + kOk);
        QVERIFY(exchange("ATDT5551234\r\n", "help.\r\n").contains("\r\nCONNECT 19200\r\n"));
        serial.setOutput(QByteArrayLiteral("ATH"));
        serial.setDTREnable(false);
        serial.setDTREnable(true);
        serial.setPortOpen(false);
        // A person's pause before dialling again. (Bytes written within microseconds of a
        // reopen cannot be told from the old terminal's unread ones.)
        QTest::qWait(100);

        serial.setPortOpen(true);
        received.clear();
        QCOMPARE(exchange("AT\r", kOk), "AT\r" + kOk);
    }

    void terminateRemovesTheLink() {
        modem_.terminate();
        QVERIFY(modem_.waitForFinished(kWaitMs));
        QCOMPARE(modem_.exitStatus(), QProcess::NormalExit);
        QCOMPARE(modem_.exitCode(), 0);
        QVERIFY(!QFileInfo(linkPath()).isSymLink());
    }
};

// Options a user gets wrong, checked without a running modem.
class TestVirtualModemToolOptions : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void refusesBadOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        row("unknown", QStringList{"--frob"}, "--frob");
        row("missing value", QStringList{"--speed"}, "--speed");
        row("speed zero", QStringList{"--speed", "0"}, "--speed '0'");
        row("speed not a number", QStringList{"--speed", "fast"}, "--speed 'fast'");
        row("busy without digits", QStringList{"--busy", "abc"}, "--busy 'abc'");
        row("negative delay", QStringList{"--delay", "-5"}, "--delay '-5'");
    }
    void refusesBadOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        QProcess tool;
        tool.start(toolPath(), arguments);
        QVERIFY(tool.waitForFinished(kWaitMs));
        QCOMPARE(tool.exitCode(), 2);
        QVERIFY2(QString::fromLocal8Bit(tool.readAllStandardError()).contains(named),
                 qPrintable(named));
        QVERIFY(tool.readAllStandardOutput().isEmpty());
    }

    void refusesToReplaceAFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("precious"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.close();
        QProcess tool;
        tool.start(toolPath(), {QStringLiteral("--link"), path});
        QVERIFY(tool.waitForFinished(kWaitMs));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tool.readAllStandardError().contains("not a symbolic link"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }

    void helpDescribesTheOptions() {
        QProcess tool;
        tool.start(toolPath(), {QStringLiteral("--help")});
        QVERIFY(tool.waitForFinished(kWaitMs));
        QCOMPARE(tool.exitCode(), 0);
        const QByteArray help = tool.readAllStandardOutput();
        for (const char* option : {"--link PATH", "--busy NUMBER", "--speed N", "--delay MS"}) {
            QVERIFY2(help.contains(option), option);
        }
        QVERIFY(help.endsWith("\n"));
    }

    // A terminal that opens the device the moment its line appears is answered, every time.
    void answersAnOpenRightAfterTheDeviceLine() {
        constexpr int kStarts = 50;
        for (int run = 0; run < kStarts; ++run) {
            QProcess tool;
            tool.start(toolPath(), QStringList{});
            QVERIFY(tool.waitForStarted(kWaitMs));
            QByteArray said;
            while (!said.contains('\n') && tool.waitForReadyRead(kWaitMs)) {
                said += tool.readAllStandardOutput();
            }
            const QByteArray prefix = "lumarc-vmodem: device ";
            QVERIFY2(said.startsWith(prefix), said.constData());
            Line line(QString::fromLocal8Bit(
                said.mid(prefix.size(), said.indexOf('\n') - prefix.size())));
            QVERIFY(line.isOpen());
            const QByteArray answer = line.exchange("AT\r", kOk);
            QVERIFY2(answer.endsWith(kOk),
                     qPrintable(QStringLiteral("start %1 of %2 got \"%3\"")
                                    .arg(run + 1)
                                    .arg(kStarts)
                                    .arg(QString::fromLatin1(answer.toPercentEncoding()))));
            line.close();
            tool.terminate();
            QVERIFY(tool.waitForFinished(kWaitMs));
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestVirtualModemTool tool;
    TestVirtualModemToolOptions options;
    return QTest::qExec(&tool, argc, argv) | QTest::qExec(&options, argc, argv);
}

#include "test_vmodem_tool.moc"
