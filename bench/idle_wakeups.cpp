// Idle cost: how often the program wakes up while nothing arrives. The main window is shown on
// the slave of a pty and left alone in four states: the port closed; the port open on a device
// that must be polled for its lines (the baseline: how every port was watched before, a 50 ms
// poll); the port open on the system's own device (lines announced, nothing polled); and the
// port waiting for its vanished device to return. Wake-ups are the context switches of all the
// process's threads (/proc/self/task/*/status), per second.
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
#include "support/PtyPair.h"
#include "support/RecordingSerialDevice.h"
#include "support/TestSettings.h"
#include "terminal/TerminalArea.h"
#include "terminal/frmTerminal.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace lumarc;

namespace {

constexpr int kDefaultSeconds = 60;
constexpr int kMsPerSecond = 1000;
// The connect clock ticks once a second while open; the line and driver need nothing more.
constexpr double kOpenGoal = 1.2;
// Closed or waiting: nothing of ours runs.
constexpr double kIdleGoal = 0.1;
constexpr int kSettleMs = 3000;

// Voluntary and involuntary context switches of every thread of this process.
long long contextSwitches() {
    long long total = 0;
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
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return total;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Wake-ups per second over seconds of leaving the program alone; the one that ends the
// measurement is the bench's, not the program's.
double wakeupsPerSecond(int seconds) {
    runFor(kSettleMs);
    const long long before = contextSwitches();
    runFor(seconds * kMsPerSecond);
    return double(std::max(0LL, contextSwitches() - before - 1)) / seconds;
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
    double closed = 0;
    double polled = 0;
    double announced = 0;
    double waiting = 0;
};

std::unique_ptr<frmTerminal> showWindow(std::unique_ptr<SerialDevice> device, NoUser& user) {
    auto window = std::make_unique<frmTerminal>(std::move(device), user);
    window->setEndProgram([] {});
    window->show();
    window->activateWindow();
    window->txtTerm().setFocus();
    return window;
}

Figures measure(int seconds, NoUser& user) {
    Figures figures;
    auto far = std::make_unique<test::PtyPair>();
    PortMap::setStoredDevice(1, far->slavePath());
    {
        auto window = showWindow(
            std::make_unique<test::RecordingSerialDevice>(makeSystemSerialDevice()), user);
        figures.closed = wakeupsPerSecond(seconds);
        window->togglePortOpen();
        figures.polled = wakeupsPerSecond(seconds);
        window->togglePortOpen();
    }
    auto window = showWindow(makeSystemSerialDevice(), user);
    window->togglePortOpen();
    figures.announced = wakeupsPerSecond(seconds);
    far->closeMaster();
    runFor(kSettleMs);
    if (!window->reconnect().waiting()) {
        std::fprintf(stderr, "the window is not waiting for the device\n");
    }
    figures.waiting = wakeupsPerSecond(seconds);
    window->reconnect().cancel();
    return figures;
}

void print(const char* variant, const Figures& f) {
    std::printf("%s closed: %.2f wakeups/s\n", variant, f.closed);
    std::printf("%s open, polled (before): %.2f wakeups/s\n", variant, f.polled);
    std::printf("%s open, announced (after): %.2f wakeups/s\n", variant, f.announced);
    std::printf("%s waiting for the device: %.2f wakeups/s\n", variant, f.waiting);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultSeconds;
    QTemporaryDir settings;
    test::useTemporarySettings(settings);
    NoUser user;

    std::printf("seconds per state: %d\n", seconds);
    const Figures withBlink = measure(seconds, user);
    print("with the cursor blinking:", withBlink);
    QApplication::setCursorFlashTime(0);
    const Figures own = measure(seconds, user);
    print("cursor blink off (Lumarc's own):", own);

    QStringList missed;
    if (own.announced > kOpenGoal) {
        missed << QStringLiteral("open port wakes %1/s, more than the clock's 1/s")
                      .arg(own.announced, 0, 'f', 2);
    }
    if (own.closed > kIdleGoal) {
        missed << QStringLiteral("closed port wakes %1/s").arg(own.closed, 0, 'f', 2);
    }
    if (own.waiting > kIdleGoal) {
        missed << QStringLiteral("waiting wakes %1/s").arg(own.waiting, 0, 'f', 2);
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
