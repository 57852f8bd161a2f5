// The shut-down wait for output that cannot drain: the main window closes with its output held
// by the line, waits out the deadline and is told to Ignore. The wait must block in the event
// loop, not spin: its CPU time is compared with the same span of a spinning event loop (the
// baseline: what a wait that polls would cost).
//
// Usage: shutdown_wait [deadline_seconds=10]
#include "BenchSupport.h"
#include "common/EventPump.h"
#include "common/Prompts.h"
#include "serial/SerialComponent.h"
#include "support/FakeSerialDevice.h"
#include "support/TestSettings.h"
#include "terminal/frmTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace lumarc;
using lumarc::test::cpuSeconds;

namespace {

constexpr int kDefaultDeadlineSeconds = 10;
constexpr int kMsPerSecond = 1000;
constexpr double kGoalCores = 0.05;
// The spinning baseline runs this long at most: it only has to show what a core costs.
constexpr int kBaselineMs = 1000;

// The user answers the one question with Ignore.
class IgnoringUser : public Prompts {
  public:
    int MsgBox(const QString&, int, const QString&) override {
        ++questions;
        return kAnswerIgnore;
    }
    QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
    void ShowOpen(FileDialog&) override {}
    void Beep() override {}
    int questions = 0;
};

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    QApplication app(argc, argv);
    const int deadlineSeconds =
        argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultDeadlineSeconds;
    QTemporaryDir settings;
    test::useTemporarySettings(settings);

    IgnoringUser user;
    auto device = std::make_unique<test::FakeSerialDevice>();
    test::FakeSerialDevice* line = device.get();
    frmTerminal window(std::move(device), user, {},
                       [](int) { return QStringLiteral("/dev/fake"); });
    bool ended = false;
    window.setEndProgram([&ended] { ended = true; });
    window.setDrainDeadline(deadlineSeconds * kMsPerSecond);
    window.show();
    window.togglePortOpen();
    line->setOutputHeld(true);
    window.Serial1().setOutput(QByteArray("held by the line"));
    pumpEventsUntil([&window] { return window.Serial1().OutBufferCount() != 0; });

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    window.close();
    const double waitSeconds = wall.nsecsElapsed() / 1e9;
    const double waitCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;

    QElapsedTimer spin;
    spin.start();
    const double spinCpuBefore = cpuSeconds(RUSAGE_SELF);
    while (spin.elapsed() < std::min(kBaselineMs, deadlineSeconds * kMsPerSecond)) {
        QCoreApplication::processEvents();
    }
    const double spinCores =
        (cpuSeconds(RUSAGE_SELF) - spinCpuBefore) / (spin.nsecsElapsed() / 1e9);
    const double waitCores = waitCpu / waitSeconds;

    std::printf("wait: %.2f s\n", waitSeconds);
    std::printf("wait_cpu: %.3f s\n", waitCpu);
    std::printf("wait_cores: %.4f cores\n", waitCores);
    std::printf("spinning_baseline_cores: %.2f cores\n", spinCores);
    std::printf("ratio: %.4f\n", waitCores / spinCores);
    std::printf("questions: %d\n", user.questions);
    if (!ended || user.questions != 1) {
        std::printf("goal: missed (the wait did not end with one question and the program end)\n");
    } else if (waitCores < kGoalCores) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (%.3f cores while waiting, goal under %.2f)\n", waitCores,
                    kGoalCores);
    }
    return 0;
}
