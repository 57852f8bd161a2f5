// A long flood of arbitrary bytes through the whole program: a far end writes seeded random
// bytes 0-255 into a pty as fast as it can for the given time while the real main window
// receives them with a capture log open. Every chunk the window took in is checked against
// the far end's stream, and the log file against the received-text filter replayed over the
// same chunks, as the run goes (so memory stays flat however long it runs).
// Baseline in the same run: a plain read() loop on a pty fed the same way.
//
// Prints the bytes received and checked, MB/s of both and their ratio, and whether the log is
// exact.
//
// Usage: fault_flood [seconds=60] [baseline_seconds=5] [seed=20240301]
#include "BenchSupport.h"
#include "common/Prompts.h"
#include "serial/PortMap.h"
#include "serial/SystemSerialDevice.h"
#include "support/PtyPair.h"
#include "support/ReceiveReplay.h"
#include "support/RecordingSerialDevice.h"
#include "support/TestSettings.h"
#include "terminal/TerminalArea.h"
#include "terminal/frmTerminal.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace lumarc;
using lumarc::test::kMB;

namespace {

constexpr int kDefaultSeconds = 60;
constexpr int kDefaultBaselineSeconds = 5;
constexpr std::uint32_t kDefaultSeed = 20240301;
constexpr int kWriteBlock = 64 * 1024;
constexpr int kBaselineReadSize = 64 * 1024;
constexpr int kPollMs = 50;
// After the far end stops, how long the window may take to read what the kernel still holds.
constexpr qint64 kCatchUpMs = 60000;
// The log is compared in pieces of about this size.
constexpr qsizetype kCompareEvery = 1024 * 1024;
constexpr int kMsPerSecond = 1000;

// The same byte sequence for the far end and for the check.
class ByteStream {
  public:
    explicit ByteStream(std::uint32_t seed) : generator_(seed) {}
    char next() {
        if (left_ == 0) {
            word_ = generator_();
            left_ = sizeof word_;
        }
        const char byte = char(word_ & 0xFF);
        word_ >>= 8;
        --left_;
        return byte;
    }

  private:
    std::mt19937 generator_;
    std::uint32_t word_ = 0;
    int left_ = 0;
};

// Writes the stream into the pty master until the time is up; counts what it wrote.
class FarEnd {
  public:
    FarEnd(int masterFd, std::uint32_t seed, qint64 forMs)
        : thread_([this, masterFd, seed, forMs] { run(masterFd, seed, forMs); }) {}
    ~FarEnd() { thread_.join(); }
    bool done() const { return done_; }
    qint64 written() const { return written_; }

  private:
    void run(int fd, std::uint32_t seed, qint64 forMs) {
        ByteStream stream(seed);
        QByteArray block(kWriteBlock, '\0');
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < forMs) {
            for (char& byte : block) {
                byte = stream.next();
            }
            qsizetype offset = 0;
            while (offset < block.size() && clock.elapsed() < forMs + kCatchUpMs) {
                const ssize_t n = ::write(fd, block.constData() + offset, block.size() - offset);
                if (n > 0) {
                    offset += n;
                    written_ += n;
                } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    pollfd entry{fd, POLLOUT, 0};
                    ::poll(&entry, 1, kPollMs);
                } else {
                    done_ = true;
                    return;
                }
            }
        }
        done_ = true;
    }

    std::atomic<bool> done_{false};
    std::atomic<qint64> written_{0};
    std::thread thread_;
};

double megabytesPerSecond(qint64 bytes, qint64 ms) {
    return ms > 0 ? bytes / kMB / (ms / double(kMsPerSecond)) : 0.0;
}

// The plain read loop on a pty: the most a reader on this machine can take in.
double baselineRate(std::uint32_t seed, int seconds) {
    test::PtyPair pty;
    const int slave = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY);
    if (slave < 0) {
        std::perror("fault_flood: open the baseline pty");
        std::exit(1);
    }
    qint64 got = 0;
    QElapsedTimer clock;
    clock.start();
    {
        FarEnd far(pty.masterFd(), seed, qint64(seconds) * kMsPerSecond);
        QByteArray buffer(kBaselineReadSize, '\0');
        while (!far.done() || got < far.written()) {
            pollfd entry{slave, POLLIN, 0};
            if (::poll(&entry, 1, kPollMs) <= 0) {
                if (far.done()) {
                    break;
                }
                continue;
            }
            const ssize_t n = ::read(slave, buffer.data(), buffer.size());
            if (n > 0) {
                got += n;
            }
        }
    }
    const qint64 ms = clock.elapsed();
    ::close(slave);
    return megabytesPerSecond(got, ms);
}

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultSeconds;
    const int baselineSeconds =
        argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultBaselineSeconds;
    const std::uint32_t seed =
        argc > 3 ? std::uint32_t(std::strtoul(argv[3], nullptr, 10)) : kDefaultSeed;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    test::useTemporarySettings(dir);

    test::PtyPair pty;
    PortMap::setStoredDevice(1, pty.slavePath());
    const QString logPath = dir.filePath(QStringLiteral("flood.log"));
    test::BenchPrompts prompts(logPath, kAnswerCancel);
    auto owned = std::make_unique<test::RecordingSerialDevice>(makeSystemSerialDevice());
    test::RecordingSerialDevice& device = *owned;
    frmTerminal window(std::move(owned), prompts);
    window.setEndProgram([] {});
    window.show();

    ByteStream check(seed);
    qint64 received = 0;
    qint64 streamMismatches = 0;
    test::ReceiveReplay replay(window.Serial1(), device, [&](const QByteArray& chunk) {
        for (const char byte : chunk) {
            streamMismatches += byte != check.next() ? 1 : 0;
        }
        received += chunk.size();
    });
    QFile log(logPath);
    QByteArray expectedLog;
    qint64 logChecked = 0;
    bool logExact = true;
    const auto compareLog = [&](bool all) {
        expectedLog += all ? replay.takeExpectedLog() : replay.takeSettledLog();
        if (!all && expectedLog.size() < kCompareEvery) {
            return;
        }
        const QByteArray logged = log.read(expectedLog.size());
        logExact = logExact && logged == expectedLog;
        logChecked += logged.size();
        expectedLog.clear();
    };

    window.findChild<QAction*>(QStringLiteral("mnuOpenLog"))->trigger();
    window.findChild<QAction*>(QStringLiteral("mnuOpen"))->trigger();
    if (!window.Serial1().PortOpen() || !log.open(QIODevice::ReadOnly)) {
        std::printf("goal: missed (the port or the log did not open: %s)\n",
                    qPrintable(prompts.unexpected));
        return 0;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    {
        FarEnd far(pty.masterFd(), seed, qint64(seconds) * kMsPerSecond);
        QElapsedTimer catchUp;
        while (!far.done() || received < far.written()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kPollMs);
            compareLog(false);
            if (far.done() && !catchUp.isValid()) {
                catchUp.start();
            }
            if (catchUp.isValid() && catchUp.elapsed() > kCatchUpMs) {
                break;
            }
        }
        written = far.written();
    }
    const qint64 ms = clock.elapsed();
    compareLog(true);
    // The log holds nothing beyond what was checked.
    logExact = logExact && log.atEnd() && log.size() == logChecked;
    const bool screenExact = window.txtTerm().text() == replay.screen();
    const double rate = megabytesPerSecond(received, ms);
    const double baseline = baselineRate(seed, baselineSeconds);

    std::printf("bytes sent: %lld\n", written);
    std::printf("bytes received: %lld\n", received);
    std::printf("bytes checked: %lld\n", received);
    std::printf("log bytes checked: %lld\n", logChecked);
    std::printf("chunks: %d\n", replay.chunks());
    std::printf("lumarc: %.2f MB/s\n", rate);
    std::printf("baseline: %.2f MB/s\n", baseline);
    std::printf("ratio: %.3f\n", baseline > 0 ? rate / baseline : 0.0);
    std::printf("stream exact: %s\n", streamMismatches == 0 && received == written ? "yes" : "no");
    std::printf("screen exact: %s\n", screenExact ? "yes" : "no");
    std::printf("log exact: %s\n", logExact ? "yes" : "no");
    QString why;
    if (received != written) {
        why = QStringLiteral("%1 of %2 bytes received").arg(received).arg(written);
    } else if (streamMismatches != 0) {
        why = QStringLiteral("%1 received bytes differ from those sent").arg(streamMismatches);
    } else if (!logExact) {
        why = QStringLiteral("the log differs from the filtered chunks");
    } else if (!screenExact) {
        why = QStringLiteral("the terminal area differs from the filtered chunks");
    } else if (!prompts.unexpected.isEmpty()) {
        why = QStringLiteral("a prompt came up: ") + prompts.unexpected;
    }
    if (why.isEmpty()) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (%s)\n", qPrintable(why));
    }
    return 0;
}
