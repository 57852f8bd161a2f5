#include "serial/LineWaiter.h"

#include <QMetaObject>

#include <pthread.h>
#include <sys/ioctl.h>
#include <cerrno>
#include <csignal>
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
      live_(std::make_shared<std::atomic<bool>>(true)) {
    installWakeHandler();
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
    QMetaObject::invokeMethod(
        context_,
        [live = live_, notify = notify_, outcome] {
            if (live->load()) {
                notify(outcome);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace lumarc
