#include "serial/LineWaiter.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <pthread.h>
#include <sys/ioctl.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace lumarc {
namespace {

// The wait is ended by a signal that interrupts the ioctl; this one is nobody else's.
int wakeSignal() {
    return SIGRTMIN + 3;
}

constexpr unsigned long kLinesWaitedFor = TIOCM_RNG | TIOCM_DSR | TIOCM_CD | TIOCM_CTS;
// How often the stopping thread repeats the wake-up, in case it arrived before the ioctl began.
constexpr long kWakeRepeatNs = 1'000'000;

void installWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        // Doing nothing is the point: the ioctl returns EINTR (no SA_RESTART).
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(wakeSignal(), &action, nullptr);
    });
}

}  // namespace

LineWaiter::LineWaiter(int fd, QObject* context, Notify notify)
    : fd_(fd),
      context_(context),
      notify_(std::move(notify)),
      live_(std::make_shared<std::atomic<bool>>(true)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    installWakeHandler();
    if (wake_ >= 0) {
        notifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read);
        notifier_->moveToThread(context_->thread());
        QObject::connect(notifier_, &QSocketNotifier::activated, context_, [this] { deliver(); });
    }
    thread_ = std::thread([this] { run(); });
}

LineWaiter::~LineWaiter() {
    live_->store(false);
    stop_.store(true);
    const timespec pause{0, kWakeRepeatNs};
    while (!done_.load()) {
        pthread_kill(thread_.native_handle(), wakeSignal());
        nanosleep(&pause, nullptr);
    }
    thread_.join();
    delete notifier_;
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

void LineWaiter::run() {
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wakeSignal());
    pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    while (!stop_.load()) {
        if (::ioctl(fd_, TIOCMIWAIT, kLinesWaitedFor) == 0) {
            post(Outcome::Changed);
            continue;
        }
        const int err = errno;
        if (err == EINTR) {
            continue;
        }
        if (!stop_.load()) {
            post(err == ENOTTY || err == EINVAL ? Outcome::Refused : Outcome::Ended);
        }
        break;
    }
    done_.store(true);
}

void LineWaiter::post(Outcome outcome) {
    if (wake_ < 0) {
        // No eventfd to be had: through Qt's event queue, as a queued call.
        QMetaObject::invokeMethod(
            context_,
            [live = live_, notify = notify_, outcome] {
                if (live->load()) {
                    notify(outcome);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    told_.fetch_or(1U << static_cast<unsigned>(outcome), std::memory_order_release);
    const std::uint64_t one = 1;
    // Full only after 2^64 - 1 wake-ups unread: the bits are kept in any case.
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void LineWaiter::deliver() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
    const unsigned told = told_.exchange(0, std::memory_order_acquire);
    // Told from the event loop, after this call: a notify may end the waiter itself.
    for (const Outcome outcome : {Outcome::Changed, Outcome::Refused, Outcome::Ended}) {
        if ((told & (1U << static_cast<unsigned>(outcome))) != 0) {
            QMetaObject::invokeMethod(
                context_,
                [live = live_, notify = notify_, outcome] {
                    if (live->load()) {
                        notify(outcome);
                    }
                },
                Qt::QueuedConnection);
        }
    }
}

}  // namespace lumarc
