// Idle cost: how often the program wakes up while nothing arrives. The main window is shown on
// the slave of a pty and left alone in four states: the port closed; the port open on a device
// that must be polled for its lines (the baseline: how every port was watched before, a 50 ms
// poll); the port open on the system's own device (lines announced, nothing polled); and the
// port waiting for its vanished device to return. Then eight ports open at once, each in a tab
// of its own on a pty of its own, on the system's device, opened an eighth of a second apart
// (their connect clocks share one tick, so eight cost what one does). Wake-ups are the context
// switches of all the process's threads (/proc/self/task/*/status), per second.
//
// The figures include Qt's own: the terminal area's text cursor blinks while the window is
// active (two wake-ups a second), so each state is also measured with the blink off, which
// leaves what Lumarc's code itself costs.
//
// Usage: idle_wakeups [seconds_per_state=60]
#include "BenchSupport.h"
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "receive/AutoReconnect.h"
#include "serial/PortMap.h"
#include "serial/SystemSerialDevice.h"
#include "session/PortSession.h"
#include "support/PtyPair.h"
#include "support/RecordingSerialDevice.h"
#include "support/TestSettings.h"
#include "terminal/TerminalArea.h"
#include "terminal/frmTerminal.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace lumarc;

namespace {

constexpr int kDefaultSeconds = 60;
constexpr int kMsPerSecond = 1000;
// The connect clock ticks once a second while open; the line and driver need nothing more.
constexpr double kOpenGoal = 1.2;
// Eight open ports: still the one shared tick a second.
constexpr double kEightOpenGoal = 1.5;
constexpr int kEightPorts = 8;
// Closed or waiting: nothing of ours runs.
constexpr double kIdleGoal = 0.1;
constexpr int kSettleMs = 3000;
// Idle means no measurable CPU either (a spinning loop would wake nobody).
constexpr double kCpuGoal = 0.005;

// Voluntary and involuntary context switches of each thread of this process, by thread id.
QHash<QString, long long> contextSwitches() {
    QHash<QString, long long> counts;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:")) {
                counts[task] += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return counts;
}

// What the threads did between two looks. A thread that ended meanwhile (Qt's pool lets idle
// threads go after 30 s) is counted up to the first look only; one that began, in full.
long long switchesBetween(const QHash<QString, long long>& before,
                          const QHash<QString, long long>& after) {
    long long total = 0;
    for (auto it = after.begin(); it != after.end(); ++it) {
        total += it.value() - before.value(it.key(), 0);
    }
    return total;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Idle {
    double wakeups = 0;  // per second
    double cpu = 0;      // share of one core: a loop that spins wakes nobody but burns a core
};

// Wake-ups per second over seconds of leaving the program alone; the one that ends the
// measurement is the bench's, not the program's.
Idle idleFor(int seconds) {
    runFor(kSettleMs);
    const QHash<QString, long long> before = contextSwitches();
    const double cpuBefore = test::cpuSeconds(RUSAGE_SELF);
    runFor(seconds * kMsPerSecond);
    return {double(std::max(0LL, switchesBetween(before, contextSwitches()) - 1)) / seconds,
            (test::cpuSeconds(RUSAGE_SELF) - cpuBefore) / seconds};
}

class NoUser : public Prompts {
  public:
    int MsgBox(const QString& prompt, int, const QString&) override {
        std::fprintf(stderr, "prompt: %s\n", qPrintable(prompt));
        ++count;
        return kAnswerOk;
    }
    QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
    void ShowOpen(FileDialog&) override {}
    void Beep() override {}
    int count = 0;
};

struct Figures {
    Idle closed;
    Idle polled;
    Idle announced;
    Idle waiting;
    Idle eightOpen;
    int eightOpened = 0;
};

std::unique_ptr<frmTerminal> showWindow(std::unique_ptr<SerialDevice> device, NoUser& user) {
    auto window = std::make_unique<frmTerminal>(std::move(device), user);
    window->setEndProgram([] {});
    window->show();
    window->activateWindow();
    window->txtTerm().setFocus();
    return window;
}

// Eight tabs, each open on the system's device through a link of its own to a pty of its own.
// How many of them opened goes to opened.
Idle eightOpenFor(int seconds, NoUser& user, const QString& folder, int& opened) {
    std::vector<std::unique_ptr<test::PtyPair>> far;
    for (int port = 1; port <= kEightPorts; ++port) {
        far.push_back(std::make_unique<test::PtyPair>());
        const QString link =
            QDir(folder).filePath(QStringLiteral("usb-Bench_Board_%1-if00").arg(port));
        QFile::remove(link);
        QFile::link(far.back()->slavePath(), link);
        PortMap::setStoredDevice(port, link);
    }
    auto window = showWindow(makeSystemSerialDevice(), user);
    for (int port = 2; port <= kEightPorts; ++port) {
        window->addSession(port);
    }
    // Opened one by one over a second, as a user opens them: clocks that kept a timer each
    // would then tick at eight moments of every second, not together.
    opened = 0;
    for (PortSession* session : window->sessions()) {
        session->togglePortOpen();
        opened += session->Serial1().PortOpen() ? 1 : 0;
        runFor(kMsPerSecond / kEightPorts);
    }
    // The user looks at the first tab.
    window->showSession(*window->sessions().front());
    const Idle idle = idleFor(seconds);
    for (PortSession* session : window->sessions()) {
        session->togglePortOpen();
    }
    return idle;
}

Figures measure(int seconds, NoUser& user, const QString& link) {
    Figures figures;
    // The port is a link to the pty in a folder of its own, as a /dev/serial/by-id name is a
    // link in a quiet folder (/dev/pts churns with every pty anyone makes).
    auto far = std::make_unique<test::PtyPair>();
    QFile::remove(link);
    QFile::link(far->slavePath(), link);
    PortMap::setStoredDevice(1, link);
    {
        auto window = showWindow(
            std::make_unique<test::RecordingSerialDevice>(makeSystemSerialDevice()), user);
        figures.closed = idleFor(seconds);
        window->togglePortOpen();
        figures.polled = idleFor(seconds);
        window->togglePortOpen();
    }
    auto window = showWindow(makeSystemSerialDevice(), user);
    window->togglePortOpen();
    if (!window->Serial1().PortOpen()) {
        std::fprintf(stderr, "the port did not open\n");
    }
    figures.announced = idleFor(seconds);
    far->closeMaster();
    runFor(kSettleMs);
    if (!window->reconnect().waiting()) {
        std::fprintf(stderr, "the window is not waiting for the device\n");
    }
    figures.waiting = idleFor(seconds);
    window->reconnect().cancel();
    window.reset();
    figures.eightOpen = eightOpenFor(seconds, user, QFileInfo(link).path(), figures.eightOpened);
    return figures;
}

void print(const char* variant, const char* state, const Idle& idle) {
    std::printf("%s, %s: %.2f wakeups/s, cpu %.2f%%\n", variant, state, idle.wakeups,
                idle.cpu * 100);
}

void print(const char* variant, const Figures& f) {
    print(variant, "closed", f.closed);
    print(variant, "open, polled (before)", f.polled);
    print(variant, "open, announced (after)", f.announced);
    print(variant, "waiting for the device", f.waiting);
    print(variant, "eight ports open (announced)", f.eightOpen);
}

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultSeconds;
    QTemporaryDir settings;
    test::useTemporarySettings(settings);
    NoUser user;

    std::printf("seconds per state: %d\n", seconds);
    const QString link = QDir(settings.path()).filePath(QStringLiteral("usb-Bench_Board-if00"));
    const Figures withBlink = measure(seconds, user, link);
    print("cursor blinking", withBlink);
    QApplication::setCursorFlashTime(0);
    const Figures own = measure(seconds, user, link);
    print("cursor blink off (Lumarc's own)", own);

    QStringList missed;
    if (own.announced.wakeups > kOpenGoal) {
        missed << QStringLiteral("open port wakes %1/s, more than the clock's 1/s")
                      .arg(own.announced.wakeups, 0, 'f', 2);
    }
    if (own.eightOpened != kEightPorts || withBlink.eightOpened != kEightPorts) {
        missed << QStringLiteral("not all %1 ports opened").arg(kEightPorts);
    }
    if (own.eightOpen.wakeups > kEightOpenGoal) {
        missed
            << QStringLiteral("eight open ports wake %1/s").arg(own.eightOpen.wakeups, 0, 'f', 2);
    }
    if (own.closed.wakeups > kIdleGoal) {
        missed << QStringLiteral("closed port wakes %1/s").arg(own.closed.wakeups, 0, 'f', 2);
    }
    if (own.waiting.wakeups > kIdleGoal) {
        missed << QStringLiteral("waiting wakes %1/s").arg(own.waiting.wakeups, 0, 'f', 2);
    }
    for (const Idle* idle : {&own.closed, &own.announced, &own.waiting, &own.eightOpen}) {
        if (idle->cpu > kCpuGoal) {
            missed << QStringLiteral("an idle state used %1% of a core").arg(idle->cpu * 100);
            break;
        }
    }
    if (user.count > 0) {
        missed << QStringLiteral("%1 prompts came up").arg(user.count);
    }
    if (missed.isEmpty()) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (%s)\n", qPrintable(missed.join(QStringLiteral("; "))));
    }
    return 0;
}
