#pragma once
// What the benchmarks measure with: size units, the CPU time and memory getrusage reports, and
// a user who names the log file and answers any other prompt the same way.

#include "common/Prompts.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace lumarc::test {

inline constexpr qint64 kMiB = 1024 * 1024;
inline constexpr double kMB = 1e6;

// Benches run without a display unless a platform is chosen (QT_QPA_PLATFORM=xcb to watch one).
inline void offscreenUnlessChosen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// Writes all of block to a non-blocking descriptor, waiting for room (pollMs at most a look),
// until it is written, stop turns true or a write fails. Returns the bytes written.
inline qsizetype writeWaiting(int fd, const QByteArray& block, const std::atomic<bool>& stop,
                              int pollMs) {
    qsizetype done = 0;
    while (done < block.size() && !stop) {
        const ssize_t n =
            ::write(fd, block.constData() + done, static_cast<size_t>(block.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, pollMs);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    return done;
}

// User plus system CPU seconds of who: RUSAGE_SELF, RUSAGE_THREAD or RUSAGE_CHILDREN.
inline double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The calling thread only, so a far end running in a thread of its own is not counted.
inline double threadCpuSeconds() {
    return cpuSeconds(RUSAGE_THREAD);
}

// The process's peak resident set so far, in MB (ru_maxrss is in KiB on Linux).
inline double peakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024 / kMB;
}

// The process's resident set now, in MB.
inline double residentMB() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / kMB;
}

// The resident set once a run has taken in `at` bytes (0: never taken); look() on each check.
class ResidentSample {
  public:
    explicit ResidentSample(qint64 at) : at_(at) {}
    void look(qint64 taken) {
        if (at_ > 0 && mb_ == 0 && taken >= at_) {
            mb_ = residentMB();
        }
    }
    double mb() const { return mb_; }

  private:
    qint64 at_;
    double mb_ = 0;
};

// The user of a run: the file dialog gets logPath; a message box or input box should not come
// up at all, so each one is counted, printed and answered with answer.
class BenchPrompts : public Prompts {
  public:
    BenchPrompts(QString logPath, int answer) : logPath_(std::move(logPath)), answer_(answer) {}
    int MsgBox(const QString& prompt, int, const QString&) override {
        note(prompt);
        return answer_;
    }
    QString InputBox(const QString& prompt, const QString&, const QString&) override {
        note(prompt);
        return {};
    }
    void ShowOpen(FileDialog& dialog) override {
        dialog.fileName = logPath_;
        dialog.fileTitle = fileTitleOf(logPath_);
    }
    void Beep() override {}

    int count = 0;
    // The latest one's text.
    QString unexpected;

  private:
    void note(const QString& prompt) {
        ++count;
        unexpected = prompt;
        std::fprintf(stderr, "prompt: %s\n", qPrintable(prompt));
    }

    QString logPath_;
    int answer_;
};

}  // namespace lumarc::test
