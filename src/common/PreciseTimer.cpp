#include "common/PreciseTimer.h"

#include "common/Failure.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace lumarc {
namespace {

constexpr std::chrono::nanoseconds kShortest{1};
constexpr long kNsPerSecond = 1'000'000'000;

}  // namespace

PreciseTimer::PreciseTimer(QObject* parent) : QObject(parent) {
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        throw Failure(QStringLiteral("Cannot create a timer: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    notifier_->setEnabled(false);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PreciseTimer::expired);
}

PreciseTimer::~PreciseTimer() {
    notifier_.reset();
    ::close(fd_);
}

void PreciseTimer::start(std::chrono::nanoseconds delay) {
    // A zero it_value would disarm the timer instead of expiring at once.
    const long long ns = std::max(delay, kShortest).count();
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(ns / kNsPerSecond);
    spec.it_value.tv_nsec = long(ns % kNsPerSecond);
    ::timerfd_settime(fd_, 0, &spec, nullptr);
    active_ = true;
    notifier_->setEnabled(true);
}

void PreciseTimer::stop() {
    if (!active_) {
        return;
    }
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
    // An expiry already counted but not yet read must not fire later.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
    active_ = false;
    notifier_->setEnabled(false);
}

void PreciseTimer::expired() {
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != ssize_t(sizeof expirations)) {
        // Re-armed or stopped after the kernel flagged it: nothing is due yet.
        return;
    }
    active_ = false;
    notifier_->setEnabled(false);
    Q_EMIT timeout();
}

}  // namespace lumarc
