// Two ports flooded at once in one window, and a third one typed into meanwhile.
//
// The real main window (offscreen) holds three port sessions, each on the slave of a pty of its
// own, each on the system's device and in the Text view: A and B receive, Q stays quiet. The
// window is split: Q is in view with the keyboard focus in the first pane and A behind it as a
// tab, B is shown in the second pane, so one flood is drawn and one is not. A and B each have
// their capture log open. Two threads, one per pty, write CR LF text lines into A's and B's far
// ends as fast as they can, the same amount into each; each port's lines carry its own letter.
//
// How each figure is measured:
// - rate: a session's bytes over the time from the start of both floods until its log holds
//   all of them (its log's size is looked at every 5 ms); the ratio is that rate over a plain
//   read() loop on one pty alone, measured first in the same run (the same far end and lines).
// - longest event-loop gap: the longest time between two ticks of a 1 ms timer in the window's
//   event loop while the floods run.
// - key latency: every 25 ms, once the key before has arrived, a key press is posted to Q's
//   terminal area (so it waits behind whatever the floods queued), and timed from the posting
//   until a thread reading Q's far end (the pty's master) has the byte; median and worst over
//   the keys of the flood.
// - each log is compared with a regenerated copy of its port's lines: exactly those, nothing of
//   the other port.
// A first, smaller run in another window warms what any window loads once (fonts, caches).
// Goal: each session at least 0.4 of the plain read, no gap over 50 ms, no key later than 20 ms.
//
// Usage: two_port_flood [mebibytes_per_port=64] [warm_mebibytes=4]
#include "BenchSupport.h"
#include "KeyLatency.h"
#include "StreamFarEnd.h"
#include "serial/SystemSerialDevice.h"
#include "session/PortSession.h"
#include "support/PtyPair.h"
#include "support/TestSettings.h"
#include "terminal/TerminalArea.h"
#include "terminal/frmTerminal.h"
#include "terminal/views/TerminalViews.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace lumarc;
using lumarc::test::kMB;
using lumarc::test::kMiB;

namespace {

constexpr int kDefaultMiB = 64;
constexpr int kDefaultWarmMiB = 4;
constexpr int kLineLength = 64;
constexpr int kBaselineReadSize = 64 * 1024;
constexpr int kPollMs = 50;
constexpr int kTickMs = 1;
constexpr int kDoneCheckMs = 5;
constexpr int kGiveUpMs = 600000;
constexpr int kSettleMs = 500;
constexpr double kGoalRatio = 0.4;
constexpr qint64 kGoalGapMs = 50;
constexpr double kGoalKeyLatencyMs = 20;
// The flooded ports and the quiet one, by port number (and so by pty).
constexpr int kFlooded = 2;
constexpr int kQuietPort = kFlooded + 1;
constexpr std::array<char, kFlooded> kTags = {'A', 'B'};

// A port's text: fixed-length numbered lines ending CR LF, each starting with the port's tag,
// the same every time, so a log can be checked against a regenerated copy.
class LineStream {
  public:
    explicit LineStream(char tag) : tag_(tag) {}
    void fill(QByteArray& block, qint64 count) {
        block.resize(count);
        for (qint64 i = 0; i < count; ++i) {
            block[i] = next();
        }
    }

  private:
    char next() {
        if (column_ == 0) {
            std::snprintf(line_, sizeof line_, "%c%09lld the quick brown fox jumps over the dog",
                          tag_, number_++);
            std::fill(line_ + std::strlen(line_), line_ + kLineLength - 2, '.');
            line_[kLineLength - 2] = '\r';
            line_[kLineLength - 1] = '\n';
        }
        const char c = line_[column_];
        column_ = (column_ + 1) % kLineLength;
        return c;
    }
    char tag_;
    char line_[kLineLength + 1] = {};
    int column_ = 0;
    long long number_ = 0;
};

using FarEnd = test::StreamFarEnd<LineStream>;

// The baseline: the floods of count ptys at once, read with plain read() calls in one thread, no
// event loop. Returns each pty's MB/s (its bytes over the time until its last one came).
std::vector<double> plainReadMBps(qint64 total, int count) {
    struct Reader {
        std::unique_ptr<test::PtyPair> pty = std::make_unique<test::PtyPair>();
        int fd = -1;
        qint64 received = 0;
        qint64 doneNs = 0;
        bool finished = false;
    };
    std::vector<Reader> readers(count);
    for (Reader& reader : readers) {
        reader.fd = ::open(reader.pty->slavePath().toLocal8Bit().constData(),
                           O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (reader.fd < 0) {
            std::perror("open slave");
            reader.finished = true;
        }
    }
    QByteArray buffer(kBaselineReadSize, Qt::Uninitialized);
    QElapsedTimer clock;
    clock.start();
    {
        std::vector<std::unique_ptr<FarEnd>> farEnds;
        for (int i = 0; i < count; ++i) {
            farEnds.push_back(
                std::make_unique<FarEnd>(readers[i].pty->masterFd(), total, LineStream(kTags[i])));
        }
        std::vector<pollfd> waits;
        std::vector<Reader*> waiting;
        while (clock.elapsed() < kGiveUpMs) {
            waits.clear();
            waiting.clear();
            for (Reader& reader : readers) {
                if (!reader.finished) {
                    waits.push_back({reader.fd, POLLIN, 0});
                    waiting.push_back(&reader);
                }
            }
            if (waits.empty()) {
                break;
            }
            if (::poll(waits.data(), waits.size(), kPollMs) <= 0) {
                continue;
            }
            for (size_t i = 0; i < waits.size(); ++i) {
                if (waits[i].revents == 0) {
                    continue;
                }
                Reader& reader = *waiting[i];
                const ssize_t n =
                    ::read(reader.fd, buffer.data(), static_cast<size_t>(buffer.size()));
                if (n > 0) {
                    reader.received += n;
                }
                if (reader.received >= total) {
                    reader.doneNs = clock.nsecsElapsed();
                }
                reader.finished = reader.received >= total || n == 0 ||
                                  (n < 0 && errno != EAGAIN && errno != EINTR);
            }
        }
    }
    std::vector<double> rates;
    for (Reader& reader : readers) {
        const qint64 ns = reader.doneNs != 0 ? reader.doneNs : clock.nsecsElapsed();
        rates.push_back(static_cast<double>(reader.received) / kMB /
                        (static_cast<double>(ns) / 1e9));
        if (reader.fd >= 0) {
            ::close(reader.fd);
        }
    }
    return rates;
}

bool logHoldsTheStream(const QString& path, qint64 total, char tag) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != total) {
        return false;
    }
    LineStream stream(tag);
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

struct FloodResult {
    std::array<double, kFlooded> mbps = {};
    std::array<bool, kFlooded> logExact = {};
    qint64 longestGapMs = 0;
    double cpuPerMB = 0;
    test::KeyLatency::Figures keys;
    int prompts = 0;
    bool portsOpen = false;
    bool layoutAsMeant = false;
};

// Both floods into one window, the third session typed into meanwhile.
FloodResult floodTwoPorts(qint64 total, const QTemporaryDir& dir) {
    test::BenchPrompts prompts(dir.filePath(QStringLiteral("unused.log")), kAnswerOk);
    std::array<test::PtyPair, kQuietPort> ptys;
    QStringList slaves;
    for (const test::PtyPair& pty : ptys) {
        slaves << pty.slavePath();
    }
    // Port n is the slave of the n-th pty.
    frmTerminal window(makeSystemSerialDevice(), prompts, {},
                       [slaves](int port) { return slaves.value(port - 1); });
    window.setEndProgram([] {});
    window.setDeviceFactory(makeSystemSerialDevice);
    window.show();
    window.activateWindow();
    QElapsedTimer activating;
    activating.start();
    while (!window.isActiveWindow() && activating.elapsed() < kSettleMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kTickMs);
    }
    std::array<PortSession*, kQuietPort> sessions = {&window.session()};
    sessions[0]->Serial1().setCommPort(1);
    for (int port = 2; port <= kQuietPort; ++port) {
        sessions[port - 1] = window.addSession(port);
    }
    PortSession& quiet = *sessions[kQuietPort - 1];
    // B goes to the second pane (the tab after the one in view), Q comes into view over A.
    window.showSession(*sessions[0]);
    window.setSplit(Qt::Horizontal);
    window.showSession(quiet);

    std::array<QString, kFlooded> logs;
    for (int i = 0; i < kFlooded; ++i) {
        logs[i] = dir.filePath(QStringLiteral("port%1.log").arg(i + 1));
        QFile::remove(logs[i]);
        sessions[i]->openLogAt(logs[i]);
    }
    FloodResult result;
    result.layoutAsMeant = !sessions[0]->txtTerm().isVisible() &&
                           sessions[1]->txtTerm().isVisible() && quiet.txtTerm().hasFocus() &&
                           std::all_of(sessions.begin(), sessions.end(),
                                       [](auto* s) { return s->views().view() == ViewKind::Text; });
    result.portsOpen = true;
    for (PortSession* session : sessions) {
        session->togglePortOpen();
        result.portsOpen = result.portsOpen && session->Serial1().PortOpen();
    }

    QEventLoop loop;
    QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    std::array<qint64, kFlooded> doneNs = {};
    QTimer done;
    done.setInterval(kDoneCheckMs);
    QObject::connect(&done, &QTimer::timeout, [&] {
        bool all = true;
        for (int i = 0; i < kFlooded; ++i) {
            if (doneNs[i] == 0 && QFileInfo(logs[i]).size() >= total) {
                doneNs[i] = clock.nsecsElapsed();
            }
            all = all && doneNs[i] != 0;
        }
        if (all) {
            loop.quit();
        }
    });
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        result.longestGapMs = std::max(result.longestGapMs, sinceTick.restart());
    });
    test::KeyLatency keys(ptys[kQuietPort - 1].masterFd(), quiet.txtTerm(),
                          test::KeyLatency::Delivery::Posted);

    const double cpuBefore = test::threadCpuSeconds();
    clock.start();
    {
        std::vector<std::unique_ptr<FarEnd>> farEnds;
        for (int i = 0; i < kFlooded; ++i) {
            farEnds.push_back(
                std::make_unique<FarEnd>(ptys[i].masterFd(), total, LineStream(kTags[i])));
        }
        sinceTick.start();
        for (QTimer* timer : {&tick, &done, &keys.typing()}) {
            timer->start();
        }
        loop.exec();
        for (QTimer* timer : {&tick, &done, &keys.typing()}) {
            timer->stop();
        }
    }
    const double cpu = test::threadCpuSeconds() - cpuBefore;
    for (int i = 0; i < kFlooded; ++i) {
        const qint64 ns = doneNs[i] != 0 ? doneNs[i] : clock.nsecsElapsed();
        result.mbps[i] =
            static_cast<double>(QFileInfo(logs[i]).size()) / kMB / (static_cast<double>(ns) / 1e9);
    }
    result.cpuPerMB = cpu / (static_cast<double>(kFlooded * total) / kMB);
    result.keys = keys.figures();
    for (PortSession* session : sessions) {
        session->togglePortOpen();
    }
    for (int i = 0; i < kFlooded; ++i) {
        sessions[i]->closeLogFile();
        result.logExact[i] = logHoldsTheStream(logs[i], total, kTags[i]);
    }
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
    const qint64 warmSize =
        wholeLines((argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultWarmMiB) * kMiB);
    QTemporaryDir dir;
    // The window starts from nothing saved, not from the user's own settings.
    test::useTemporarySettings(dir);

    const double baseline = plainReadMBps(total, 1)[0];
    // Both at once, to show what the ptys and far ends themselves allow two readers.
    const std::vector<double> bothPlain = plainReadMBps(total, kFlooded);
    const FloodResult warm = floodTwoPorts(warmSize, dir);
    const FloodResult full = floodTwoPorts(total, dir);

    std::printf("size: %lld MiB of CR LF lines into each of %d ports (warm run %lld MiB)\n",
                total / kMiB, kFlooded, warmSize / kMiB);
    std::printf("layout: quiet port in view, port B shown beside it, port A behind it\n");
    std::printf("plain_read: %.1f MB/s (one pty)\n", baseline);
    std::printf("plain_read_two_at_once: %.1f and %.1f MB/s (ratios %.2f, %.2f)\n", bothPlain[0],
                bothPlain[1], bothPlain[0] / baseline, bothPlain[1] / baseline);
    for (int i = 0; i < kFlooded; ++i) {
        std::printf("receive_%c: %.1f MB/s, ratio %.2f\n", kTags[i], full.mbps[i],
                    full.mbps[i] / baseline);
    }
    std::printf("cpu: %.4f s/MB (window thread, both ports)\n", full.cpuPerMB);
    std::printf("longest_gap: %lld ms\n", static_cast<long long>(full.longestGapMs));
    std::printf("key_latency_quiet_port: median %.1f ms, worst %.1f ms over %d keys, %d lost\n",
                full.keys.medianMs, full.keys.worstMs, full.keys.keys, full.keys.lost);
    const bool exact = std::all_of(full.logExact.begin(), full.logExact.end(), std::identity{}) &&
                       std::all_of(warm.logExact.begin(), warm.logExact.end(), std::identity{});
    std::printf("logs_exact: %s\n", exact ? "yes" : "no");
    std::printf("prompts: %d\n", full.prompts + warm.prompts);

    QStringList missed;
    if (!full.layoutAsMeant) {
        missed << QStringLiteral("the window was not laid out as meant");
    }
    if (!full.portsOpen || !warm.portsOpen) {
        missed << QStringLiteral("a port did not open");
    }
    for (int i = 0; i < kFlooded; ++i) {
        if (full.mbps[i] / baseline < kGoalRatio) {
            missed << QStringLiteral("port %1 ratio below %2").arg(kTags[i]).arg(kGoalRatio);
        }
    }
    if (full.longestGapMs > kGoalGapMs) {
        missed << QStringLiteral("event loop stalled over %1 ms").arg(kGoalGapMs);
    }
    if (full.keys.keys == 0 || full.keys.lost > 0 || full.keys.worstMs > kGoalKeyLatencyMs) {
        missed << QStringLiteral("quiet port's key-to-far-end latency over %1 ms")
                      .arg(kGoalKeyLatencyMs);
    }
    if (!exact) {
        missed << QStringLiteral("a log differs from what its port was sent");
    }
    if (full.prompts + warm.prompts > 0) {
        missed << QStringLiteral("prompts came up");
    }
    if (missed.isEmpty()) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (%s)\n", qPrintable(missed.join(QStringLiteral("; "))));
    }
    return 0;
}
