// Memory while the log's Retry/Cancel question stays open under a flood: the real main window
// (offscreen) on a pty, its capture log on /dev/full, so the first received line's write fails
// and the question comes up. The question stays open for the given time while a far end writes
// CR LF text lines into the pty as fast as it can; the resident memory is sampled meanwhile.
// Baseline in the same run: the resident memory just before the question came up.
//
// Prints the resident memory before the question, its highest value and its growth while the
// question was open, and how much the far end got into the pty meanwhile (the rest waited behind
// the pty's flow control). To spare the machine, a run whose memory grows past the cap stops the
// far end early and says so.
//
// Usage: log_question_flood [seconds=30] [cap_mb=1000]
#include "BenchSupport.h"
#include "common/Prompts.h"
#include "serial/PortMap.h"
#include "serial/SystemSerialDevice.h"
#include "support/PtyPair.h"
#include "support/TestSettings.h"
#include "terminal/frmTerminal.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <poll.h>
#include <unistd.h>

using namespace lumarc;
using lumarc::test::residentMB;

namespace {

constexpr int kDefaultSeconds = 30;
constexpr int kDefaultCapMB = 1000;
constexpr int kSampleMs = 100;
constexpr int kPollMs = 50;
constexpr int kMsPerSecond = 1000;
constexpr int kLinesPerBlock = 2048;
// Growth below this is noise of the toolkit (fonts, the question's own event loop).
constexpr double kFlatMB = 20.0;

// Writes text lines into the pty master until stopped; counts what the pty took.
class FarEnd {
  public:
    explicit FarEnd(int masterFd) : thread_([this, masterFd] { run(masterFd); }) {}
    ~FarEnd() {
        stop_ = true;
        thread_.join();
    }
    qint64 written() const { return written_; }

  private:
    void run(int fd) {
        QByteArray block;
        for (int i = 0; i < kLinesPerBlock; ++i) {
            block += "the far end keeps talking while the log asks\r\n";
        }
        qsizetype offset = 0;
        while (!stop_) {
            const ssize_t n = ::write(fd, block.constData() + offset, block.size() - offset);
            if (n > 0) {
                written_ += n;
                offset = (offset + n) % block.size();
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd entry{fd, POLLOUT, 0};
                ::poll(&entry, 1, kPollMs);
            } else {
                return;
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<qint64> written_{0};
    std::thread thread_;
};

// The user: the log question stays open (its own event loop runs, as a modal box's does) for
// the given time, then gets Cancel. Anything else is noted and answered at once.
class SlowUser : public Prompts {
  public:
    SlowUser(int openMs, double capMB) : openMs_(openMs), capMB_(capMB) {}
    int MsgBox(const QString& prompt, int style, const QString&) override {
        if ((style & kMbButtonMask) != kMbRetryCancel || asked) {
            ++others;
            std::fprintf(stderr, "prompt: %s\n", qPrintable(prompt));
            return kAnswerCancel;
        }
        asked = true;
        beforeMB = residentMB();
        peakMB = beforeMB;
        QEventLoop loop;
        QTimer sample;
        QElapsedTimer open;
        open.start();
        QObject::connect(&sample, &QTimer::timeout, &loop, [&] {
            peakMB = std::max(peakMB, residentMB());
            if (peakMB - beforeMB > capMB_) {
                capped = true;
                loop.quit();
            } else if (open.elapsed() >= openMs_) {
                loop.quit();
            }
        });
        sample.start(kSampleMs);
        loop.exec();
        openFor = open.elapsed();
        return kAnswerCancel;
    }
    QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
    void ShowOpen(FileDialog&) override {}
    void Beep() override {}

    bool asked = false;
    bool capped = false;
    int others = 0;
    double beforeMB = 0.0;
    double peakMB = 0.0;
    qint64 openFor = 0;

  private:
    int openMs_;
    double capMB_;
};

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultSeconds;
    const int capMB = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultCapMB;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    test::useTemporarySettings(dir);

    test::PtyPair pty;
    PortMap::setStoredDevice(1, pty.slavePath());
    const QString logPath = dir.filePath(QStringLiteral("full.log"));
    QFile::link(QStringLiteral("/dev/full"), logPath);
    SlowUser user(seconds * kMsPerSecond, capMB);
    frmTerminal window(makeSystemSerialDevice(), user);
    window.setEndProgram([] {});
    window.show();
    window.openLogAt(logPath);
    window.findChild<QAction*>(QStringLiteral("mnuOpen"))->trigger();
    if (!window.Serial1().PortOpen() || !window.logOpen()) {
        std::printf("goal: missed (the port or the log did not open)\n");
        return 0;
    }

    qint64 written = 0;
    {
        FarEnd far(pty.masterFd());
        QElapsedTimer clock;
        clock.start();
        while (!user.asked && clock.elapsed() < kMsPerSecond * 10) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kPollMs);
        }
        written = far.written();
    }

    const double growth = user.peakMB - user.beforeMB;
    std::printf("question open: %.1f s\n", user.openFor / double(kMsPerSecond));
    std::printf("far end got into the pty: %lld bytes\n", written);
    std::printf("rss before the question: %.1f MB\n", user.beforeMB);
    std::printf("rss peak while asked: %.1f MB\n", user.peakMB);
    std::printf("rss growth while asked: %.1f MB\n", growth);
    if (!user.asked) {
        std::printf("goal: missed (the log's question never came up)\n");
    } else if (user.capped) {
        std::printf("goal: missed (memory grew past %d MB; the far end was stopped early)\n",
                    capMB);
    } else if (growth > kFlatMB) {
        std::printf("goal: missed (memory grew %.1f MB while asked)\n", growth);
    } else {
        std::printf("goal: met\n");
    }
    return 0;
}
