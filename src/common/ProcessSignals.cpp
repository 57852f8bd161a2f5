#include "common/ProcessSignals.h"

#include "common/HeldTtys.h"

#include <QMetaMethod>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace lumarc {
namespace {

constexpr int kEndSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalsPerRead = 16;

// The write end of the live EndSignals' pipe; -1 when none lives.
std::atomic<int> signalPipe{-1};

extern "C" void noteEndSignal(int signalNumber) {
    const int savedErrno = errno;
    // First of all, and here: whatever ends the process from now on (a second signal, an
    // exit() in a library whose display went away at the same time, the orderly close), the
    // ttys are not left exclusive.
    giveBackHeldTtys();
    const int fd = signalPipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request to end; one more adds nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

void setAction(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void ignoreBrokenPipes() {
    setAction(SIGPIPE, SIG_IGN);
}

EndSignals::EndSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe the signals keep their default action: the program still ends.
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &EndSignals::takeSignals);
    signalPipe.store(pipe_[1]);
    for (const int signalNumber : kEndSignalNumbers) {
        setAction(signalNumber, noteEndSignal);
    }
}

EndSignals::~EndSignals() {
    if (pipe_[0] < 0) {
        return;
    }
    for (const int signalNumber : kEndSignalNumbers) {
        setAction(signalNumber, SIG_DFL);
    }
    signalPipe.store(-1);
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void EndSignals::takeSignals() {
    unsigned char numbers[kSignalsPerRead];
    const ssize_t count = ::read(pipe_[0], numbers, sizeof numbers);
    if (count <= 0) {
        return;
    }
    // Nobody to end the program the orderly way yet (the window is still being built, maybe
    // showing a start-up message): the signal's own action ends it, as it would have.
    if (!isSignalConnected(QMetaMethod::fromSignal(&EndSignals::endRequested))) {
        setAction(numbers[0], SIG_DFL);
        ::raise(numbers[0]);
        return;
    }
    // Several requests in a row end the program once.
    Q_EMIT endRequested(numbers[0]);
}

}  // namespace lumarc
