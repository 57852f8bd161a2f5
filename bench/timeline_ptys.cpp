// The timeline fed by two real pseudo-terminals, as two sessions would feed it: a far-end thread
// writes lines to both masters on a fixed schedule (port A at 0, 20, 40 ... ms, port B 10 ms
// after each, every third line in two writes 5 ms apart), the event loop reads the slaves and
// hands the bytes to the timeline. Prints the lines that came out of order or cut, how late
// the lines were shown, and the quiet timer's wake-ups during a second of idle afterwards.
//
// Usage: timeline_ptys [lines_per_port=200] [--screenshot FILE.png]
// (QT_QPA_PLATFORM=xcb under Xvfb to see the window the screenshot is taken from)
#include "BenchSupport.h"

#include "session/Timeline.h"
#include "session/TimelineView.h"
#include "session/frmTimeline.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace lumarc;
using namespace lumarc::test;

namespace {

constexpr int kStepMs = 20;
constexpr int kSplitGapMs = 5;
constexpr int kIdleMs = 1000;

// A board's console on one port, the sensor it talks to on the other.
QByteArray lineOf(char port, int n) {
    if (port == 'A') {
        return "[" + QByteArray::number(n * kStepMs / 1000.0, 'f', 3) + "] console: step " +
               QByteArray::number(n) + " done\r\n";
    }
    return "sensor #" + QByteArray::number(n) + " t=" + QByteArray::number(21 + n % 7) +
           ".5 C rh=40 %\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    offscreenUnlessChosen();
    QApplication app(argc, argv);
    int count = 200;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--screenshot" && i + 1 < argc) {
            screenshot = QString::fromLocal8Bit(argv[++i]);
        } else {
            count = std::max(1, std::atoi(argv[i]));
        }
    }
    PtyPair ports[2];
    int slaves[2] = {-1, -1};
    BenchPrompts prompts(QString(), kAnswerOk);
    Timeline timeline(prompts);
    int sources[2] = {timeline.addSource(QStringLiteral("ttyUSB0")),
                      timeline.addSource(QStringLiteral("ttyACM0"))};
    QSocketNotifier* notifiers[2] = {};
    for (int p = 0; p < 2; ++p) {
        if (!ports[p].failure().isEmpty()) {
            std::fprintf(stderr, "no pty: %s\n", qPrintable(ports[p].failure()));
            return 1;
        }
        slaves[p] = ::open(QFile::encodeName(ports[p].slavePath()).constData(),
                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        notifiers[p] = new QSocketNotifier(slaves[p], QSocketNotifier::Read, &app);
        QObject::connect(notifiers[p], &QSocketNotifier::activated, [&, p] {
            char buffer[4096];
            const ssize_t n = ::read(slaves[p], buffer, sizeof buffer);
            if (n > 0) {
                timeline.received(sources[p], QByteArray(buffer, n));
            }
        });
    }

    // When each line's last byte left, on the monotonic clock.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::atomic<qint64>> sentAt(static_cast<size_t>(2 * count));
    std::atomic<bool> done{false};
    std::thread farEnd([&] {
        const auto start = std::chrono::steady_clock::now();
        const auto at = [&](int ms) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
        };
        for (int n = 0; n < count; ++n) {
            for (int p = 0; p < 2; ++p) {
                const QByteArray line = lineOf(p == 0 ? 'A' : 'B', n);
                const int when = n * kStepMs + p * kStepMs / 2;
                at(when);
                qsizetype from = 0;
                if (n % 3 == 0) {
                    (void)::write(ports[p].masterFd(), line.constData(), 7);
                    at(when + kSplitGapMs);
                    from = 7;
                }
                // Stamped just before the last byte leaves, so no line shows before its stamp.
                sentAt[static_cast<size_t>(2 * n + p)] = clock.elapsed();
                (void)::write(ports[p].masterFd(), line.constData() + from, line.size() - from);
            }
        }
        done = true;
    });

    // How late each line joined the timeline after its last byte was written.
    qint64 worstLate = 0;
    qint64 shownLines = 0;
    QObject::connect(&timeline, &Timeline::linesChanged, [&] {
        const qint64 now = clock.elapsed();
        for (; shownLines < timeline.lines().endNumber(); ++shownLines) {
            if (shownLines < 2 * count) {
                worstLate = std::max(worstLate, now - sentAt[static_cast<size_t>(shownLines)]);
            }
        }
    });
    {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done && (timeline.lines().size() >= 2 * count ||
                         clock.elapsed() > qint64(count) * kStepMs + 5000)) {
                loop.quit();
            }
        });
        check.start(50);
        loop.exec();
    }
    farEnd.join();

    int wrong = 0;
    const TimelineLines& lines = timeline.lines();
    for (qint64 n = 0; n < 2 * count; ++n) {
        const int p = static_cast<int>(n % 2);
        const QString expected =
            QString::fromLatin1(lineOf(p == 0 ? 'A' : 'B', int(n / 2)).chopped(2));
        if (n >= lines.endNumber() || lines.line(n).text != expected ||
            timeline.labelOf(lines.line(n)) != (p == 0 ? "ttyUSB0" : "ttyACM0")) {
            ++wrong;
        }
    }

    QTimer* quiet = timeline.findChild<QTimer*>();
    int wakeUps = 0;
    QObject::connect(quiet, &QTimer::timeout, [&wakeUps] { ++wakeUps; });
    {
        QEventLoop loop;
        QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
        loop.exec();
    }

    std::printf("timeline from two ptys: %d lines each, %d ms apart, every third in two writes\n",
                count, kStepMs / 2);
    std::printf("  lines kept %lld, out of order or cut %d\n", static_cast<long long>(lines.size()),
                wrong);
    std::printf("  latest line shown %lld ms after its last byte (quiet %lld ms)\n",
                static_cast<long long>(worstLate), static_cast<long long>(kTimelineQuietMs));
    std::printf("  quiet-timer wake-ups in %d ms of idle: %d\n", kIdleMs, wakeUps);

    if (!screenshot.isEmpty()) {
        frmTimeline window(timeline, prompts);
        window.resize(900, 420);
        window.show();
        window.view().find(QStringLiteral("sensor #7 "), false, Qt::CaseSensitive);
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        window.grab().save(screenshot);
        std::printf("  screenshot %s\n", qPrintable(screenshot));
    }
    for (const int slave : slaves) {
        ::close(slave);
    }
    return wrong == 0 ? 0 : 1;
}
