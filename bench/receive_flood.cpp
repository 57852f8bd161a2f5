// Receiving a flood: a far end writes CR LF text lines (or random bytes) into a pty as fast as
// it can while the receive path (component, OnComm handler, filter, terminal area, capture log)
// takes them in.
// Baseline in the same run: a plain read() loop on the same kind of pty.
//
// The receiving side is the real main window (offscreen), its capture log opened through its own
// menu entry. Prints MB/s of both and their ratio, CPU seconds per MB on the receiving thread, the
// resident set once the first small part of the full run is in and at its end (one window: memory
// that grows with what was received), the longest gap between two turns of the event loop (a
// 1 ms timer), the key-to-far-end latency of keys typed into the terminal area during the flood,
// and whether the log file holds exactly the bytes sent. One more pass with a plain string in
// place of the terminal area shows what the display itself costs. With "random" the
// far end sends seeded random bytes (backspaces, lone CRs and LFs among them); a run then ends
// when every byte has been taken from Input, and the log is not compared (its rule for such
// bytes is the capture-log tests' business).
// Goal: at least half the plain read loop's rate, no event-loop gap over 50 ms, no key later
// than 20 ms at the far end, the resident set within 10 % between the small part and the end, the
// log exact.
//
// Usage: receive_flood [mebibytes=64] [small_mebibytes=8] [lines|random]
#include "BenchSupport.h"
#include "KeyLatency.h"
#include "common/Prompts.h"
#include "receive/CommEventHandler.h"
#include "serial/ForwardingSerialDevice.h"
#include "serial/PosixSerialDevice.h"
#include "serial/SerialComponent.h"
#include "support/LoggingHost.h"
#include "support/PtyPair.h"
#include "support/TestSettings.h"
#include "terminal/frmTerminal.h"
#include "transfer/CaptureLog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace lumarc;
using lumarc::test::kMB;
using lumarc::test::kMiB;
using lumarc::test::peakRssMB;
using lumarc::test::residentMB;
using lumarc::test::threadCpuSeconds;

namespace {

constexpr int kDefaultMiB = 64;
constexpr int kDefaultSmallMiB = 8;
constexpr int kLineLength = 64;
constexpr int kWriteBlock = 64 * 1024;
constexpr int kBaselineReadSize = 64 * 1024;
constexpr int kPollMs = 50;
constexpr int kTickMs = 1;
// How often the window run looks whether the whole flood is in the log.
constexpr int kDoneCheckMs = 5;
constexpr int kGiveUpMs = 600000;
constexpr double kGoalRatio = 0.5;
constexpr qint64 kGoalGapMs = 50;
constexpr double kGoalRssGrowth = 0.10;
// A key is typed this often while the far end floods; the next waits for the one before.
constexpr qint64 kGoalKeyLatencyMs = 20;

// The far end's text: fixed-length numbered lines ending CR LF, the same every time, so the
// log can be checked against a regenerated copy without holding the flood in memory.
class LineStream {
  public:
    void fill(QByteArray& block, qint64 count) {
        block.resize(count);
        for (qint64 i = 0; i < count; ++i) {
            block[i] = next();
        }
    }

  private:
    char next() {
        if (column_ == 0) {
            std::snprintf(line_, sizeof line_, "%010lld the quick brown fox jumps over the dog",
                          number_++);
            std::fill(line_ + std::strlen(line_), line_ + kLineLength - 2, '.');
            line_[kLineLength - 2] = '\r';
            line_[kLineLength - 1] = '\n';
        }
        const char c = line_[column_];
        column_ = (column_ + 1) % kLineLength;
        return c;
    }
    char line_[kLineLength + 1] = {};
    int column_ = 0;
    long long number_ = 0;
};

// The far end's random bytes: a fixed seed, so every run sends the same.
class RandomStream {
  public:
    void fill(QByteArray& block, qint64 count) {
        block.resize(count);
        for (qint64 i = 0; i < count; ++i) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 7;
            state_ ^= state_ << 17;
            block[i] = char(state_ >> 24);
        }
    }

  private:
    quint64 state_ = 0x9E3779B97F4A7C15ULL;
};

// What the far end sends; set once from the command line.
bool gRandomBytes = false;

// Writes total bytes of the stream into fd (non-blocking) from a thread of its own.
class FarEnd {
  public:
    FarEnd(int fd, qint64 total)
        : thread_([fd, total, this] {
              LineStream lines;
              RandomStream random;
              QByteArray block;
              qint64 sent = 0;
              while (sent < total && !stop_) {
                  const qint64 count = std::min<qint64>(kWriteBlock, total - sent);
                  if (gRandomBytes) {
                      random.fill(block, count);
                  } else {
                      lines.fill(block, count);
                  }
                  const qsizetype done = test::writeWaiting(fd, block, stop_, kPollMs);
                  if (done < block.size()) {
                      return;
                  }
                  sent += done;
              }
          }) {}
    ~FarEnd() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The baseline: the same flood read with plain read() calls, no event loop.
double plainReadMBps(qint64 total) {
    test::PtyPair pty;
    const int fd = ::open(pty.slavePath().toLocal8Bit().constData(),
                          O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror("open slave");
        return 0;
    }
    QByteArray buffer(kBaselineReadSize, Qt::Uninitialized);
    QElapsedTimer clock;
    clock.start();
    qint64 received = 0;
    {
        FarEnd farEnd(pty.masterFd(), total);
        while (received < total && clock.elapsed() < kGiveUpMs) {
            const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
            if (n > 0) {
                received += n;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd wait{fd, POLLIN, 0};
                ::poll(&wait, 1, kPollMs);
            } else if (!(n < 0 && errno == EINTR)) {
                break;
            }
        }
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    ::close(fd);
    return static_cast<double>(received) / kMB / seconds;
}

// The receive path as the window runs it, with a plain string for the terminal area and the
// real capture log; it ends the flood's loop once target bytes are logged.
class BenchHost : public test::LoggingHost {
  public:
    explicit BenchHost(test::BenchPrompts& prompts) : prompts_(prompts) {}
    qint64 loggedBytes = 0;
    qint64 receivedBytes = 0;
    qint64 target = 0;

    void bytesReceived(const QByteArray& bytes) override { receivedBytes += bytes.size(); }
    QEventLoop* loop = nullptr;

    void writeLog(const QString& chunk) override {
        LoggingHost::writeLog(chunk);
        loggedBytes += chunk.size();
        if (loggedBytes >= target && loop) {
            loop->quit();
        }
    }
    Prompts& prompts() override { return prompts_; }

  private:
    test::BenchPrompts& prompts_;
};

bool logHoldsTheStream(const QString& path, qint64 total) {
    if (gRandomBytes) {
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != total) {
        return false;
    }
    LineStream stream;
    QByteArray expected;
    for (qint64 done = 0; done < total;) {
        const qint64 count = std::min<qint64>(kMiB, total - done);
        stream.fill(expected, count);
        if (file.read(count) != expected) {
            return false;
        }
        done += count;
    }
    return true;
}

// The longest time between two turns of the event loop while it runs: a 1 ms timer notes how
// long after the one before each of its ticks came.
class LoopGapWatch {
  public:
    LoopGapWatch() {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(kTickMs);
        QObject::connect(&tick_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, sinceTick_.restart()); });
    }
    void start() {
        sinceTick_.start();
        tick_.start();
    }
    void stop() { tick_.stop(); }
    qint64 longestMs() const { return longest_; }

  private:
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
    QTimer tick_;
};

struct FloodResult {
    double mbps = 0;
    double cpuPerMB = 0;
    qint64 longestGapMs = 0;
    bool logExact = false;
    int prompts = 0;
    test::KeyLatency::Figures keys;
    // Resident set once sampleAt bytes were in (0 when not asked), and at the end.
    double rssAtSample = 0;
    double rssAtEnd = 0;
};

// Runs loop while a far end writes total bytes into masterFd, then rates the receiving side by
// the bytes received() says it took in. The loop is to quit once they are all in; it is given up
// after kGiveUpMs. alongside, when given, runs only while the far end writes.
FloodResult timeFlood(int masterFd, qint64 total, QEventLoop& loop,
                      const std::function<qint64()>& received, QTimer* alongside = nullptr,
                      QTimer* alsoAlongside = nullptr) {
    LoopGapWatch gaps;
    QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);

    FloodResult result;
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    {
        FarEnd farEnd(masterFd, total);
        gaps.start();
        for (QTimer* timer : {alongside, alsoAlongside}) {
            if (timer != nullptr) {
                timer->start();
            }
        }
        loop.exec();
        gaps.stop();
        for (QTimer* timer : {alongside, alsoAlongside}) {
            if (timer != nullptr) {
                timer->stop();
            }
        }
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double mb = static_cast<double>(received()) / kMB;
    result.mbps = mb / seconds;
    result.cpuPerMB = (threadCpuSeconds() - cpuBefore) / mb;
    result.longestGapMs = gaps.longestMs();
    return result;
}

// The receive path without a display: a plain string in place of the terminal area, to show
// what the display itself costs.
FloodResult receiveFloodWithoutDisplay(qint64 total, const QString& logPath) {
    QFile::remove(logPath);
    test::BenchPrompts prompts(logPath, kAnswerOk);
    BenchHost host(prompts);
    FileDialog openLog;
    CaptureLog log(host, prompts, openLog);
    host.log = &log;
    log.openLog();

    test::PtyPair pty;
    const QString slave = pty.slavePath();
    SerialComponent serial(std::make_unique<PosixSerialDevice>(), [slave](int) { return slave; });
    CommEventHandler handler(host, serial);
    QObject::connect(&serial, &SerialComponent::OnComm, &handler, &CommEventHandler::OnComm);
    serial.setPortOpen(true);

    QEventLoop loop;
    host.loop = &loop;
    // Random bytes: the logged characters are not the bytes received; done is when every byte
    // has been taken from Input.
    host.target = gRandomBytes ? std::numeric_limits<qint64>::max() : total;
    QTimer done;
    done.setInterval(kDoneCheckMs);
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (host.receivedBytes >= total) {
            loop.quit();
        }
    });

    FloodResult result = timeFlood(
        pty.masterFd(), total, loop,
        [&] { return gRandomBytes ? host.receivedBytes : host.loggedBytes; },
        gRandomBytes ? &done : nullptr);
    serial.setPortOpen(false);
    log.closeLog();
    result.logExact = logHoldsTheStream(logPath, total);
    result.prompts = prompts.count;
    return result;
}

// The window's device, counting what the component read from the pty.
class CountingDevice : public ForwardingSerialDevice {
  public:
    CountingDevice() {
        connect(&inner_, &SerialDevice::readyRead, this, &SerialDevice::readyRead);
        connect(&inner_, &SerialDevice::readyWrite, this, &SerialDevice::readyWrite);
        connect(&inner_, &SerialDevice::statusChanged, this, &SerialDevice::statusChanged);
    }
    qint64 read(char* data, qint64 maxSize) override {
        const qint64 count = inner_.read(data, maxSize);
        bytesRead += std::max<qint64>(count, 0);
        return count;
    }
    qint64 bytesRead = 0;

  protected:
    SerialDevice& target() const override { return inner_; }

  private:
    mutable PosixSerialDevice inner_;
};

// The same flood received by the real main window: Port Open, the OnComm handler, the filter,
// the terminal area and the capture log as the program runs them.
FloodResult receiveFloodInWindow(qint64 total, const QString& logPath, qint64 sampleAt = 0) {
    QFile::remove(logPath);
    test::BenchPrompts prompts(logPath, kAnswerOk);
    test::PtyPair pty;
    const QString slave = pty.slavePath();
    auto owned = std::make_unique<CountingDevice>();
    const CountingDevice& device = *owned;
    frmTerminal window(std::move(owned), prompts, {}, [slave](int) { return slave; });
    // What the handler took from Input: all that was read but what still waits in the
    // component.
    const auto taken = [&] {
        return device.bytesRead - window.Serial1().InBufferCount() -
               window.Serial1().readAheadCount();
    };
    // Random bytes: everything taken from Input (so shown and logged); the log's size says
    // nothing then.
    const auto allIn = [&] {
        return gRandomBytes ? taken() >= total : QFileInfo(logPath).size() >= total;
    };
    window.setEndProgram([] {});
    window.show();
    window.findChild<QAction*>(QStringLiteral("mnuOpenLog"))->trigger();
    window.togglePortOpen();

    QEventLoop loop;
    QTimer done;
    done.setInterval(kDoneCheckMs);
    test::ResidentSample sample(sampleAt);
    QObject::connect(&done, &QTimer::timeout, [&] {
        sample.look(gRandomBytes ? taken() : QFileInfo(logPath).size());
        if (allIn()) {
            loop.quit();
        }
    });
    test::KeyLatency keys(pty.masterFd(), *window.findChild<QWidget*>(QStringLiteral("txtTerm")));
    FloodResult result = timeFlood(
        pty.masterFd(), total, loop,
        [&] { return gRandomBytes ? taken() : QFileInfo(logPath).size(); }, &done, &keys.typing());
    result.keys = keys.figures();
    result.rssAtSample = sample.mb();
    result.rssAtEnd = residentMB();
    window.togglePortOpen();
    window.findChild<QAction*>(QStringLiteral("mnuCloseLog"))->trigger();
    result.logExact = logHoldsTheStream(logPath, total);
    result.prompts = prompts.count;
    return result;
}

qint64 wholeLines(qint64 bytes) {
    return bytes / kLineLength * kLineLength;
}

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    QApplication app(argc, argv);
    const qint64 total =
        wholeLines((argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultMiB) * kMiB);
    const qint64 small =
        wholeLines((argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultSmallMiB) * kMiB);
    gRandomBytes = argc > 3 && qstrcmp(argv[3], "random") == 0;
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("flood.log"));
    // The window starts from nothing saved, not from the user's own settings.
    test::useTemporarySettings(dir);

    const double baseline = plainReadMBps(total);
    // A first window warms what any window loads once (fonts, caches).
    const FloodResult warm = receiveFloodInWindow(small, logPath);
    const FloodResult full = receiveFloodInWindow(total, logPath, small);
    const double rssSmall = full.rssAtSample;
    const double rssFull = full.rssAtEnd;
    const FloodResult undisplayed = receiveFloodWithoutDisplay(total, logPath);
    const double ratio = full.mbps / baseline;
    const double growth = (rssFull - rssSmall) / rssSmall;

    std::printf("size: %lld MiB (small run %lld MiB) of %s\n", total / kMiB, small / kMiB,
                gRandomBytes ? "random bytes" : "CR LF lines");
    std::printf("receive: %.1f MB/s\n", full.mbps);
    std::printf("plain_read: %.1f MB/s\n", baseline);
    std::printf("ratio: %.2f\n", ratio);
    std::printf("receive_without_display: %.1f MB/s\n", undisplayed.mbps);
    std::printf("ratio_without_display: %.2f\n", undisplayed.mbps / baseline);
    std::printf("cpu: %.4f s/MB\n", full.cpuPerMB);
    std::printf("rss_at_%lld_mib: %.1f MB\n", small / kMiB, rssSmall);
    std::printf("rss_at_end: %.1f MB\n", rssFull);
    std::printf("rss_peak: %.1f MB\n", peakRssMB());
    std::printf("rss_growth: %.1f %%\n", growth * 100);
    std::printf("longest_gap: %lld ms\n", static_cast<long long>(full.longestGapMs));
    std::printf("log_exact: %s\n", gRandomBytes ? "not compared (random bytes)"
                                   : full.logExact && warm.logExact && undisplayed.logExact ? "yes"
                                                                                            : "no");
    std::printf("key_latency: median %.1f ms, worst %.1f ms over %d keys, %d lost\n",
                full.keys.medianMs, full.keys.worstMs, full.keys.keys, full.keys.lost);
    std::printf("prompts: %d\n", full.prompts + warm.prompts + undisplayed.prompts);

    QStringList missed;
    if (ratio < kGoalRatio) {
        missed << QStringLiteral("ratio below %1").arg(kGoalRatio);
    }
    if (!full.logExact || !warm.logExact || !undisplayed.logExact) {
        missed << QStringLiteral("log differs from what was sent");
    }
    if (full.longestGapMs > kGoalGapMs) {
        missed << QStringLiteral("event loop stalled over %1 ms").arg(kGoalGapMs);
    }
    if (full.keys.keys == 0 || full.keys.lost > 0 ||
        full.keys.worstMs > static_cast<double>(kGoalKeyLatencyMs)) {
        missed << QStringLiteral("key-to-far-end latency over %1 ms").arg(kGoalKeyLatencyMs);
    }
    if (growth > kGoalRssGrowth) {
        missed << QStringLiteral("RSS grew over %1 %").arg(kGoalRssGrowth * 100);
    }
    if (missed.isEmpty()) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (%s)\n", qPrintable(missed.join(QStringLiteral("; "))));
    }
    return 0;
}
