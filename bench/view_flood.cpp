// The Terminal (VT) and Hex views receiving a flood: a far end writes into a pty as fast as it
// can while the real main window (offscreen, capture log open) shows it in the chosen view.
// Three kinds of flood: coloured log lines, a full-screen redraw loop (cursor home, 24 rows of
// coloured cells), and a hostile far end's sequences that are cheap to send and costly to draw
// (a screen filled or erased every few bytes). Baseline in the same run: a plain read() loop on
// the same kind of pty.
//
// For each view and flood it prints MB/s and the ratio to the baseline, the longest gap
// between two turns of the event loop, the resident set once the first small part of the flood
// is in and at its end (both in one window: memory that grows with what was received), the
// keystroke-to-byte latency (a key posted every 20 ms during the flood, timed until the key
// path hands its byte to the port), and whether the log holds exactly the bytes sent.
//
// Usage: view_flood [mebibytes=64] [small_mebibytes=8] [case name part]
#include "BenchSupport.h"
#include "StreamFarEnd.h"
#include "serial/PosixSerialDevice.h"
#include "support/PtyPair.h"
#include "support/TestSettings.h"
#include "terminal/KeyPath.h"
#include "terminal/frmTerminal.h"
#include "terminal/views/HexView.h"
#include "terminal/views/TerminalViews.h"
#include "terminal/views/VtView.h"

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
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace lumarc;
using lumarc::test::kMB;
using lumarc::test::kMiB;
using lumarc::test::peakRssMB;
using lumarc::test::residentMB;

namespace {

constexpr int kDefaultMiB = 64;
constexpr int kDefaultSmallMiB = 8;
constexpr int kBaselineReadSize = 64 * 1024;
constexpr int kPollMs = 50;
constexpr int kTickMs = 1;
constexpr int kDoneCheckMs = 5;
constexpr int kKeyEveryMs = 20;
constexpr int kGiveUpMs = 600000;
constexpr qint64 kGoalGapMs = 50;
constexpr qint64 kGoalKeyMs = 50;
constexpr double kGoalRssGrowth = 0.10;
constexpr double kGoalVtRatio = 0.25;
constexpr double kGoalHexRatio = 0.15;
constexpr int kScreenRows = 24;
constexpr int kScreenColumns = 80;

enum class Flood { ColouredLines, Redraw, Costly };

// One cycle of the far end's bytes; the flood repeats it.
QByteArray floodPattern(Flood kind) {
    QByteArray out;
    if (kind == Flood::ColouredLines) {
        static const char* const levels[] = {"\x1b[32mINFO \x1b[0m", "\x1b[33mWARN \x1b[0m",
                                             "\x1b[1;31mERROR\x1b[0m", "\x1b[36mDEBUG\x1b[0m"};
        for (int i = 0; i < 1000; ++i) {
            out += "\x1b[90m[" + QByteArray::number(100000 + i) + "]\x1b[0m ";
            out += levels[i % 4];
            out += " eth0: link up, 1000 Mbps full duplex \x1b[38;5;" +
                   QByteArray::number(16 + i % 216) + "mflow control rx/tx\x1b[0m\r\n";
        }
        return out;
    }
    if (kind == Flood::Costly) {
        // Each of these touches every cell of the screen: alignment test fill, erase display.
        for (int i = 0; i < 1000; ++i) {
            out += i % 2 == 0 ? "\x1b#8" : "\x1b[2J";
            out += char('a' + i % 26);
        }
        return out;
    }
    // A top-like frame: home, then each row in colours, erased to its end.
    for (int frame = 0; frame < 8; ++frame) {
        out += "\x1b[H";
        for (int row = 0; row < kScreenRows; ++row) {
            out += "\x1b[" + QByteArray::number(31 + (row + frame) % 7) + "m";
            QByteArray text = QByteArray::number(row * 100 + frame) + "  root  20  0  " +
                              QByteArray(8, char('a' + (row + frame) % 26)) +
                              " S  0.0 1:23.45 cc1plus";
            text.resize(kScreenColumns - 8, ' ');
            out += text + "\x1b[0m\x1b[K\r\n";
        }
    }
    return out;
}

class PatternStream {
  public:
    explicit PatternStream(QByteArray pattern) : pattern_(std::move(pattern)) {}
    void fill(QByteArray& block, qint64 count) {
        block.resize(count);
        for (qint64 i = 0; i < count; ++i) {
            block[i] = pattern_[at_];
            at_ = (at_ + 1) % pattern_.size();
        }
    }

  private:
    QByteArray pattern_;
    qsizetype at_ = 0;
};

using FarEnd = test::StreamFarEnd<PatternStream>;

double plainReadMBps(qint64 total, const QByteArray& pattern) {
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
        FarEnd farEnd(pty.masterFd(), total, PatternStream(pattern));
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

bool logHoldsTheStream(const QString& path, qint64 total, const QByteArray& pattern) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != total) {
        return false;
    }
    PatternStream stream(pattern);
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
    double mbps = 0;
    qint64 longestGapMs = 0;
    qint64 longestKeyMs = 0;
    int keys = 0;
    bool logExact = false;
    int prompts = 0;
    // Resident set once sampleAt bytes were logged (0 when the run was smaller), and at the end.
    double rssAtSample = 0;
    double rssAtEnd = 0;
};

FloodResult floodWindow(ViewKind view, qint64 total, const QByteArray& pattern,
                        const QString& logPath, qint64 sampleAt = 0) {
    QFile::remove(logPath);
    test::BenchPrompts prompts(logPath, kAnswerOk);
    test::PtyPair pty;
    const QString slave = pty.slavePath();
    frmTerminal window(std::make_unique<PosixSerialDevice>(), prompts, {},
                       [slave](int) { return slave; });
    window.setEndProgram([] {});
    window.show();
    window.views().setView(view);
    window.findChild<QAction*>(QStringLiteral("mnuOpenLog"))->trigger();
    window.togglePortOpen();
    QWidget* shown = window.views().shownWidget();

    FloodResult result;
    QEventLoop loop;
    QTimer done;
    done.setInterval(kDoneCheckMs);
    test::ResidentSample sample(sampleAt);
    QObject::connect(&done, &QTimer::timeout, [&] {
        const qint64 logged = QFileInfo(logPath).size();
        sample.look(logged);
        if (logged >= total) {
            loop.quit();
        }
    });
    // A key posted behind whatever waits in the queue, timed until its byte reaches the port.
    QElapsedTimer keyClock;
    bool keyPending = false;
    QTimer keys;
    keys.setInterval(kKeyEveryMs);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (keyPending) {
            return;
        }
        keyPending = true;
        keyClock.start();
        QCoreApplication::postEvent(shown, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space,
                                                         Qt::NoModifier, QStringLiteral(" ")));
    });
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        result.longestGapMs = std::max(result.longestGapMs, sinceTick.restart());
    });
    QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);

    const auto onSent = [&](const QByteArray&) {
        if (keyPending) {
            keyPending = false;
            ++result.keys;
            result.longestKeyMs = std::max(result.longestKeyMs, keyClock.elapsed());
        }
    };
    QObject::connect(&window.keyPath(), &KeyPath::bytesSent, onSent);
    QElapsedTimer clock;
    clock.start();
    {
        FarEnd farEnd(pty.masterFd(), total, PatternStream(pattern));
        sinceTick.start();
        tick.start();
        done.start();
        keys.start();
        loop.exec();
        keys.stop();
        done.stop();
        tick.stop();
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    result.mbps = static_cast<double>(QFileInfo(logPath).size()) / kMB / seconds;
    result.rssAtSample = sample.mb();
    result.rssAtEnd = residentMB();
    window.togglePortOpen();
    window.findChild<QAction*>(QStringLiteral("mnuCloseLog"))->trigger();
    result.logExact = logHoldsTheStream(logPath, total, pattern);
    result.prompts = prompts.count;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    QApplication app(argc, argv);
    const qint64 total = (argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultMiB) * kMiB;
    const qint64 small = (argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultSmallMiB) * kMiB;
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("flood.log"));
    test::useTemporarySettings(dir);

    struct Case {
        const char* name;
        ViewKind view;
        Flood flood;
        double goalRatio;
        bool goals;
    };
    const Case cases[] = {
        // The Text view for comparison; its own goals live in receive_flood.
        {"text_coloured_lines", ViewKind::Text, Flood::ColouredLines, 0, false},
        {"vt_coloured_lines", ViewKind::Vt, Flood::ColouredLines, kGoalVtRatio, true},
        {"vt_redraw", ViewKind::Vt, Flood::Redraw, kGoalVtRatio, true},
        // No speed goal: what counts is that the window keeps answering.
        {"vt_costly", ViewKind::Vt, Flood::Costly, 0, true},
        {"hex_coloured_lines", ViewKind::Hex, Flood::ColouredLines, kGoalHexRatio, true},
        {"hex_redraw", ViewKind::Hex, Flood::Redraw, kGoalHexRatio, true},
    };
    std::printf("size: %lld MiB (small run %lld MiB)\n", total / kMiB, small / kMiB);
    QStringList missed;
    // A third argument runs only the cases whose name contains it.
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    for (const Case& c : cases) {
        if (!QString::fromLatin1(c.name).contains(only)) {
            continue;
        }
        const QByteArray pattern = floodPattern(c.flood);
        const double baseline = plainReadMBps(total, pattern);
        // A first window warms what any window loads once (fonts, caches).
        const FloodResult warm = floodWindow(c.view, small, pattern, logPath);
        const FloodResult full = floodWindow(c.view, total, pattern, logPath, small);
        const double rssSmall = full.rssAtSample;
        const double rssFull = full.rssAtEnd;
        const double ratio = full.mbps / baseline;
        const double growth = (rssFull - rssSmall) / rssSmall;
        std::printf("%s_receive: %.1f MB/s\n", c.name, full.mbps);
        std::printf("%s_plain_read: %.1f MB/s\n", c.name, baseline);
        std::printf("%s_ratio: %.2f (goal %.2f)\n", c.name, ratio, c.goalRatio);
        std::printf("%s_longest_gap: %lld ms\n", c.name, static_cast<long long>(full.longestGapMs));
        std::printf("%s_key_latency_max: %lld ms over %d keys\n", c.name,
                    static_cast<long long>(full.longestKeyMs), full.keys);
        std::printf("%s_rss_at_%lld_mib: %.1f MB\n", c.name, small / kMiB, rssSmall);
        std::printf("%s_rss_at_end: %.1f MB\n", c.name, rssFull);
        std::printf("%s_rss_peak: %.1f MB\n", c.name, peakRssMB());
        std::printf("%s_rss_growth: %.1f %%\n", c.name, growth * 100);
        std::printf("%s_log_exact: %s\n", c.name, full.logExact && warm.logExact ? "yes" : "no");
        std::printf("%s_prompts: %d\n", c.name, full.prompts + warm.prompts);
        if (!c.goals) {
            continue;
        }
        if (c.goalRatio > 0 && ratio < c.goalRatio) {
            missed << QStringLiteral("%1 ratio below %2").arg(c.name).arg(c.goalRatio);
        }
        if (full.longestGapMs > kGoalGapMs) {
            missed
                << QStringLiteral("%1 event loop stalled over %2 ms").arg(c.name).arg(kGoalGapMs);
        }
        if (full.keys == 0 || full.longestKeyMs > kGoalKeyMs) {
            missed << QStringLiteral("%1 keystroke over %2 ms").arg(c.name).arg(kGoalKeyMs);
        }
        if (growth > kGoalRssGrowth) {
            missed << QStringLiteral("%1 RSS grew over %2 %").arg(c.name).arg(kGoalRssGrowth * 100);
        }
        if (!full.logExact || !warm.logExact) {
            missed << QStringLiteral("%1 log differs from what was sent").arg(c.name);
        }
    }
    if (missed.isEmpty()) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (%s)\n", qPrintable(missed.join(QStringLiteral("; "))));
    }
    return 0;
}
