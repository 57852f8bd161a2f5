// A ZMODEM transfer through Lumarc's relay, beside sz connected to rz directly over a pty pair
// in the same run.
//
//   zmodem_relay [MiB]
//
// Direct: sz on the slave of a pty pair, rz on its master. Relay: Lumarc's transfer runs sz
// and relays between it and the serial component on a pty slave; rz runs on the master. Both
// move the same random file of MiB (default 16) and it must arrive byte-exact. Figures: MB/s
// of each (until the sender has ended), the relay's share of the direct rate, and the CPU of
// Lumarc's thread (the relay: the component, the event loop, the copying; not sz or rz) per MB.
// Goal: the relay moves at least 0.7 of the direct rate.
#include "BenchSupport.h"
#include "receive/CommEventHandler.h"
#include "serial/PosixSerialDevice.h"
#include "serial/SerialComponent.h"
#include "support/FakeTerminalHost.h"
#include "support/FileContents.h"
#include "support/PtyPair.h"
#include "transfer/protocols/ProtocolTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using namespace lumarc;
using lumarc::test::kMB;
using lumarc::test::kMiB;

namespace {

constexpr double kGoalRatio = 0.7;
constexpr int kRunMs = 120000;
constexpr double kMsPerSecond = 1000;
// The sender sets its line up before the receiver starts (on one pty the two programs share
// the line's settings, and a flush of one would eat the other's greeting); the clock starts
// with the receiver.
constexpr int kSenderHeadStartMs = 300;
constexpr int kReceiverGraceMs = 2000;

void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void setBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

// An lrzsz program with stdin and stdout on fd, in folder.
void startOn(QProcess& process, const QString& program, const QStringList& arguments, int fd,
             const QString& folder) {
    process.setProgram(QStandardPaths::findExecutable(program));
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([fd] {
        ::dup2(fd, STDIN_FILENO);
        ::dup2(fd, STDOUT_FILENO);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "zmodem_relay: %s did not start (is lrzsz installed?)\n",
                     qPrintable(program));
        std::exit(EXIT_FAILURE);
    }
}

bool waitFor(QProcess& process, int timeoutMs = kRunMs) {
    if (process.state() == QProcess::NotRunning) {
        return true;
    }
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return process.state() == QProcess::NotRunning;
}

// The clock stops when the sender has ended: the file is whole at the receiver then. On one pty
// the receiver sometimes misses the sender's last "OO" and waits out its own timeout for it;
// it is ended by its PID after a grace period instead.
void finishReceiver(QProcess& receiver) {
    if (!waitFor(receiver, kReceiverGraceMs)) {
        ::kill(pid_t(receiver.processId()), SIGKILL);
        receiver.waitForFinished();
    }
}

void checkArrived(const QString& path, const QByteArray& data, const char* run) {
    if (lumarc::test::fileContents(path) != data) {
        std::fprintf(stderr, "zmodem_relay: the %s run did not deliver the file exactly\n", run);
        std::exit(EXIT_FAILURE);
    }
}

double direct(const QString& file, const QString& into, const QByteArray& data) {
    lumarc::test::PtyPair pty;
    const int slave = ::open(qPrintable(pty.slavePath()), O_RDWR | O_NOCTTY | O_CLOEXEC);
    setBlocking(pty.masterFd());
    QProcess receiver;
    QProcess sender;
    startOn(sender, QStringLiteral("sz"), {QStringLiteral("-b"), file}, slave, QDir::tempPath());
    pause(kSenderHeadStartMs);
    QElapsedTimer clock;
    clock.start();
    startOn(receiver, QStringLiteral("rz"), {}, pty.masterFd(), into);
    const bool ended = waitFor(sender);
    const double seconds = double(clock.elapsed()) / kMsPerSecond;
    finishReceiver(receiver);
    ::close(slave);
    if (!ended || sender.exitCode() != 0) {
        std::fprintf(stderr, "zmodem_relay: the direct run failed\n");
        std::exit(EXIT_FAILURE);
    }
    checkArrived(QDir(into).filePath(QStringLiteral("data.bin")), data, "direct");
    return seconds;
}

struct RelayFigures {
    double seconds = 0;
    double cpuSeconds = 0;
};

RelayFigures relay(const QString& file, const QString& into, const QByteArray& data) {
    lumarc::test::PtyPair pty;
    lumarc::test::FakeTerminalHost host;
    const QString slavePath = pty.slavePath();
    SerialComponent serial(std::make_unique<PosixSerialDevice>(),
                           [slavePath](int) { return slavePath; });
    CommEventHandler events(host, serial);
    QObject::connect(&serial, &SerialComponent::OnComm, &events, &CommEventHandler::OnComm);
    ProtocolTransfer transfer(serial, events);
    serial.setPortOpen(true);
    setBlocking(pty.masterFd());

    QProcess receiver;
    TransferOutcome outcome;
    QEventLoop loop;
    QObject::connect(&transfer, &ProtocolTransfer::finished, &loop,
                     [&](const TransferOutcome& ended) {
                         outcome = ended;
                         loop.quit();
                     });
    transfer.start(sendRequest(Protocol::Zmodem, {file}));
    pause(kSenderHeadStartMs);
    const double cpuBefore = lumarc::test::threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    startOn(receiver, QStringLiteral("rz"), {}, pty.masterFd(), into);
    QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
    loop.exec();
    RelayFigures figures;
    figures.seconds = double(clock.elapsed()) / kMsPerSecond;
    figures.cpuSeconds = lumarc::test::threadCpuSeconds() - cpuBefore;
    finishReceiver(receiver);
    if (transfer.running() || outcome.kind != TransferOutcome::Done) {
        std::fprintf(stderr, "zmodem_relay: the relay run failed: %s\n",
                     qPrintable(outcome.message));
        std::exit(EXIT_FAILURE);
    }
    checkArrived(QDir(into).filePath(QStringLiteral("data.bin")), data, "relay");
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 16;
    QTemporaryDir dir;
    QByteArray data(mib * kMiB, Qt::Uninitialized);
    QRandomGenerator generator(17);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QString file = dir.filePath(QStringLiteral("data.bin"));
    lumarc::test::writeFileContents(file, data);
    QDir(dir.path()).mkdir(QStringLiteral("direct"));
    QDir(dir.path()).mkdir(QStringLiteral("relay"));

    const double directSeconds = direct(file, dir.filePath(QStringLiteral("direct")), data);
    const RelayFigures relayed = relay(file, dir.filePath(QStringLiteral("relay")), data);

    const double megabytes = double(data.size()) / kMB;
    const double directRate = megabytes / directSeconds;
    const double relayRate = megabytes / relayed.seconds;
    const double ratio = relayRate / directRate;
    std::printf("size: %.1f MB\n", megabytes);
    std::printf("direct sz-rz: %.2f MB/s\n", directRate);
    std::printf("through Lumarc's relay: %.2f MB/s\n", relayRate);
    std::printf("relay share of direct: %.2f\n", ratio);
    std::printf("relay CPU: %.2f ms/MB\n", relayed.cpuSeconds * kMsPerSecond / megabytes);
    if (ratio >= kGoalRatio) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (the relay moved %.2f of the direct rate, below %.1f)\n", ratio,
                    kGoalRatio);
    }
    return EXIT_SUCCESS;
}
