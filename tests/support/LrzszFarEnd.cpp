#include "support/LrzszFarEnd.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>

namespace lumarc::test {

namespace {
constexpr int kKillWaitMs = 5000;
constexpr int kRelayPollMs = 20;
constexpr int kRelayChunk = 4096;
constexpr int kPumpMs = 5;

// Writes all of it to a non-blocking fd, waiting as it fills; false when the fd failed or the
// relay is told to stop.
bool writeAll(int fd, const char* data, ssize_t size, const std::atomic<bool>& stop) {
    while (size > 0 && !stop) {
        // A program that has ended (cancelled) leaves a socket nobody reads: that is a failed
        // write, not a SIGPIPE that ends the test. A terminal is written to as a file.
        ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            n = ::write(fd, data, size_t(size));
        }
        if (n > 0) {
            data += n;
            size -= n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, kRelayPollMs);
        } else {
            return false;
        }
    }
    return size == 0;
}

// A raw pseudo-terminal: returns its master and sets slave to its other end; -1 on failure.
int openTerminal(int& slave) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        if (master >= 0) {
            ::close(master);
        }
        return -1;
    }
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios attributes{};
    if (slave < 0 || ::tcgetattr(slave, &attributes) != 0) {
        ::close(master);
        return -1;
    }
    ::cfmakeraw(&attributes);
    ::tcsetattr(slave, TCSANOW, &attributes);
    return master;
}
}  // namespace

LrzszFarEnd::LrzszFarEnd(PtyPair& pty, const QString& program, const QStringList& arguments,
                         const QString& folder, Rewrite rewrite, Stdio stdio)
    : pty_(pty), rewrite_(std::move(rewrite)) {
    int childEnd = -1;
    if (stdio == Stdio::Terminal) {
        socket_ = openTerminal(childEnd);
    } else {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            socket_ = ends[0];
            childEnd = ends[1];
        }
    }
    if (socket_ < 0) {
        return;
    }
    ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
    process_.setProgram(QStandardPaths::findExecutable(program));
    process_.setArguments(arguments);
    process_.setWorkingDirectory(folder);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setChildProcessModifier([childEnd] {
        ::dup2(childEnd, STDIN_FILENO);
        ::dup2(childEnd, STDOUT_FILENO);
    });
    process_.start(QIODevice::ReadOnly);
    ::close(childEnd);
    if (process_.waitForStarted()) {
        pid_ = process_.processId();
        relay_ = std::thread([this] { relay(); });
    }
}

LrzszFarEnd::~LrzszFarEnd() {
    kill();
    // The thread has to be joined before its socket is closed, and destroying a joinable
    // std::thread would end the test run.
    stopRelay();
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

void LrzszFarEnd::relay() {
    const int master = pty_.masterFd();
    char chunk[kRelayChunk];
    while (!stop_) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {master, POLLIN, 0}};
        if (::poll(fds, 2, kRelayPollMs) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::read(socket_, chunk, sizeof chunk);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                break;  // the program has ended and everything it wrote is relayed
            }
            if (n > 0 && rewrite_) {
                const QByteArray out = rewrite_(QByteArray(chunk, n));
                if (!writeAll(master, out.constData(), out.size(), stop_)) {
                    break;
                }
            } else if (n > 0 && !writeAll(master, chunk, n, stop_)) {
                break;
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n > 0) {
                // A program that has gone takes nothing more; that is not the relay's failure.
                writeAll(socket_, chunk, n, stop_);
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Nobody on the slave side at the moment: wait rather than spin.
            ::usleep(kRelayPollMs * 1000);
        }
    }
    relayEnded_ = true;
}

void LrzszFarEnd::stopRelay() {
    stop_ = true;
    if (relay_.joinable()) {
        relay_.join();
    }
}

bool LrzszFarEnd::running() const {
    return process_.state() != QProcess::NotRunning;
}

bool LrzszFarEnd::waitFinished(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    if (running()) {
        // The loop blocks until an event comes: the relay in this thread runs at full speed.
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The program's exit is not enough, as the relay may still be copying its last bytes. Both
    // waits share one limit: if the exit took 3 s of 10, about 7 s remain here.
    while (!relayEnded_ && clock.elapsed() < timeoutMs) {
        QEventLoop pump;
        QTimer::singleShot(kPumpMs, &pump, &QEventLoop::quit);
        pump.exec();
    }
    if (relayEnded_) {
        stopRelay();
    }
    return !running() && relayEnded_;
}

QString LrzszFarEnd::errors() {
    // Reading empties the process's buffer, so the text is collected in errors_ and a repeated
    // call still returns all of it.
    errors_ += process_.readAllStandardError();
    return QString::fromLocal8Bit(errors_);
}

void LrzszFarEnd::kill() {
    if (pid_ > 0 && running()) {
        ::kill(pid_t(pid_), SIGKILL);
        process_.waitForFinished(kKillWaitMs);
    }
}

void LrzszFarEnd::vanish() {
    kill();
    // Joined before the master closes, because the relay polls and reads that descriptor.
    stopRelay();
    pty_.closeMaster();
}

}  // namespace lumarc::test
