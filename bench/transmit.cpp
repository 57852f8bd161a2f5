// Text-file transmission over a pseudo-terminal, beside `cat FILE > SLAVE` in the same run.
//
//   transmit [MiB] [slow-MiB] [slow-kB/s]
//
// Phase 1 sends a MiB-sized file (default 16) through the transmit procedure and through cat,
// each to a reader thread that drains the master side as fast as it can: throughput (MB/s),
// CPU seconds per MB of the sending side (getrusage), and Lumarc's share of cat's speed.
// Phase 2 sends slow-MiB (default 1) to a reader that takes at most slow-kB/s (default 100; a
// pty hands over less per read, so the printed rate is what it really took), so the procedure
// spends its time waiting for the line: the CPU it burns from its first block to its end (the
// cancel window's first showing is not part of the waiting), in cores.
// Goal: at least 0.5 of cat's throughput, and at most 0.005 of a core while waiting.
#include "BenchSupport.h"
#include "common/Prompts.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "support/FakeTerminalHost.h"
#include "support/PtyPair.h"
#include "transfer/TextFileTransmitter.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace lumarc;
using lumarc::test::cpuSeconds;
using lumarc::test::kMB;
using lumarc::test::kMiB;

namespace {

constexpr double kGoalRatio = 0.5;
constexpr double kGoalWaitingCores = 0.005;
constexpr double kBytesPerKB = 1000;
constexpr int kReadChunk = 64 * 1024;
constexpr int kPollMs = 100;
constexpr int kSlowTickMs = 10;
constexpr int kMsPerSecond = 1000;

// Drains the master side until `expected` bytes came, at most bytesPerTick every tick when
// bytesPerTick is set (a slow line), else as fast as the pty delivers.
class Reader {
  public:
    Reader(int masterFd, qint64 expected, qint64 bytesPerTick = 0)
        : thread_([=, this] { run(masterFd, expected, bytesPerTick); }) {}
    ~Reader() { thread_.join(); }
    qint64 received() const { return received_.load(); }
    bool wait(int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done_.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done_.load();
    }

  private:
    void run(int fd, qint64 expected, qint64 bytesPerTick) {
        QByteArray buffer(kReadChunk, '\0');
        int idlePolls = 0;
        while (received_.load() < expected && idlePolls < 50) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, kPollMs) <= 0) {
                ++idlePolls;
                continue;
            }
            idlePolls = 0;
            const qint64 want =
                bytesPerTick > 0 ? std::min<qint64>(bytesPerTick, kReadChunk) : kReadChunk;
            const ssize_t got = ::read(fd, buffer.data(), size_t(want));
            if (got > 0) {
                received_ += got;
            }
            if (bytesPerTick > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kSlowTickMs));
            }
        }
        done_ = true;
    }

    std::atomic<qint64> received_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct Run {
    double seconds = 0;
    double cpu = 0;
    bool complete = false;
};

Run runCat(const QString& file, qint64 size) {
    test::PtyPair pty;
    Reader reader(pty.masterFd(), size);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        // The paths go in as arguments, never into the command text.
        const QByteArray f = QFile::encodeName(file);
        const QByteArray s = QFile::encodeName(pty.slavePath());
        execl("/bin/sh", "sh", "-c", "cat \"$0\" > \"$1\"", f.constData(), s.constData(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Run run;
    run.complete = reader.wait(60 * kMsPerSecond) && reader.received() == size;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return run;
}

Run runLumarc(const QString& file, qint64 size, qint64 bytesPerTick = 0) {
    test::PtyPair pty;
    const QString slave = pty.slavePath();
    SerialComponent serial(makeSystemSerialDevice(), [slave](int) { return slave; });
    serial.setPortOpen(true);
    test::FakeTerminalHost host;
    host.scripted.expectShowOpen(file);
    FileDialog openLog;
    TextFileTransmitter transmitter(host, serial, openLog);

    Reader reader(pty.masterFd(), size, bytesPerTick);
    // The fast run is timed as a whole command, as cat is; the slow one from its first block.
    const bool fromFirstBlock = bytesPerTick > 0;
    double cpuBefore = cpuSeconds(RUSAGE_THREAD);
    QElapsedTimer clock;
    clock.start();
    bool started = false;
    QObject::connect(&transmitter, &TextFileTransmitter::blockWritten, [&] {
        if (fromFirstBlock && !started) {
            started = true;
            cpuBefore = cpuSeconds(RUSAGE_THREAD);
            clock.restart();
        }
    });
    transmitter.TransmitTextFile();
    // The procedure returns once the last block has left the component; the pty may still hold
    // a little, which the reader takes. Only the sending thread's CPU counts.
    const double cpu = cpuSeconds(RUSAGE_THREAD) - cpuBefore;
    Run run;
    run.complete = reader.wait(60 * kMsPerSecond) && reader.received() == size &&
                   host.scripted.done() && host.scripted.shown().size() == 1;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpu = cpu;
    serial.setPortOpen(false);
    return run;
}

void writeRandomFile(const QString& path, qint64 size) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
        std::exit(1);
    }
    QByteArray chunk(kMiB, '\0');
    for (qint64 left = size; left > 0; left -= chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()),
                                              chunk.size() / qsizetype(sizeof(quint32)));
        out.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    QApplication app(argc, argv);
    const qint64 size = (argc > 1 ? std::atof(argv[1]) : 16.0) * kMiB;
    const qint64 slowSize = (argc > 2 ? std::atof(argv[2]) : 1.0) * kMiB;
    const qint64 slowRate = qint64((argc > 3 ? std::atof(argv[3]) : 100.0) * kBytesPerKB);

    QTemporaryDir dir;
    const QString fast = dir.filePath(QStringLiteral("fast.bin"));
    const QString slow = dir.filePath(QStringLiteral("slow.bin"));
    writeRandomFile(fast, size);
    writeRandomFile(slow, slowSize);

    const Run cat = runCat(fast, size);
    const Run lumarc = runLumarc(fast, size);
    const Run waiting = runLumarc(slow, slowSize, slowRate * kSlowTickMs / kMsPerSecond);

    const double mb = double(size) / kMB;
    const double catRate = mb / cat.seconds;
    const double lumarcRate = mb / lumarc.seconds;
    const double ratio = lumarcRate / catRate;
    const double waitingCores = waiting.cpu / waiting.seconds;
    std::printf("size: %.1f MB\n", mb);
    std::printf("cat_rate: %.2f MB/s\n", catRate);
    std::printf("cat_cpu: %.4f s/MB\n", cat.cpu / mb);
    std::printf("lumarc_rate: %.2f MB/s\n", lumarcRate);
    std::printf("lumarc_cpu: %.4f s/MB\n", lumarc.cpu / mb);
    std::printf("ratio: %.2f\n", ratio);
    std::printf("slow_line_rate: %.2f MB/s\n", double(slowSize) / kMB / waiting.seconds);
    std::printf("waiting_cpu: %.4f cores\n", waitingCores);

    if (!cat.complete || !lumarc.complete || !waiting.complete) {
        std::printf("goal: missed (a transfer did not deliver every byte)\n");
    } else if (ratio < kGoalRatio) {
        std::printf("goal: missed (%.2f of cat, below %.1f)\n", ratio, kGoalRatio);
    } else if (waitingCores > kGoalWaitingCores) {
        std::printf("goal: missed (%.4f cores while waiting, above %.3f)\n", waitingCores,
                    kGoalWaitingCores);
    } else {
        std::printf("goal: met\n");
    }
    return 0;
}
