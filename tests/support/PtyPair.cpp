/*
 * Makes a raw pseudo-terminal pair and moves bytes at its master end in two ways. The calls on the
 * test's thread use a non-blocking master and pump the Qt event loop whenever it has no room or no
 * data, so a component in that thread can do its part. The background writer instead waits in
 * poll() on its own thread and shares only atomics with the rest: writerStop_ asks it to end and
 * writerDone_ reports its progress. It must be joined before the master is closed.
 */
#include "support/PtyPair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumarc::test {

namespace {

constexpr int kPumpSliceMs = 2;
// The longest the writer sleeps before it looks at writerStop_ again, and so about how long
// closeMaster() may wait for it.
constexpr int kWriterPollMs = 50;

// What failed and why, for a test's failure message.
QString failed(const char* what) {
    return QStringLiteral("PtyPair: %1: %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool makeRaw(int fd) {
    termios attributes{};
    if (::tcgetattr(fd, &attributes) != 0) {
        return false;
    }
    ::cfmakeraw(&attributes);
    // A blocking read on this side returns as soon as one byte is there, with no timer between
    // bytes.
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &attributes) == 0;
}

void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpSliceMs);
}

}  // namespace

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        // The message is built before closeMaster(), since failed() reads errno and close() may
        // change it.
        failure_ = failed("posix_openpt");
        closeMaster();
        return;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        failure_ = failed("ptsname_r");
        closeMaster();
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // While this descriptor is open, the component closing its port does not hang up the line, so
    // master reads report EAGAIN rather than an error.
    slaveHolder_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveHolder_ < 0) {
        failure_ = failed("open slave");
        closeMaster();
        return;
    }
    if (!makeRaw(slaveHolder_) || !makeRaw(master_)) {
        failure_ = failed("raw mode");
    }
}

PtyPair::~PtyPair() {
    writerStop_ = true;
    if (writer_.joinable()) {
        writer_.join();
    }
    closeMaster();
    if (slaveHolder_ >= 0) {
        ::close(slaveHolder_);
    }
}

bool PtyPair::writeMaster(const QByteArray& bytes, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Checked on each round because an event handled in pump() may close the master.
        if (master_ < 0) {
            return false;
        }
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return false;
        }
        // The limit covers the whole call and is not restarted by progress; it is tested only when
        // a write found no room.
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        pump();
    }
    return true;
}

QByteArray PtyPair::readMaster(int count, int timeoutMs) {
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    char chunk[4096];
    while (out.size() < count && master_ >= 0) {
        // Never asks for more than is still wanted, so later bytes stay in the pty. For a count of
        // 5000 the first read takes at most 4096, and after a full one the next at most 904.
        const ssize_t n =
            ::read(master_, chunk, std::min<size_t>(sizeof chunk, count - out.size()));
        if (n > 0) {
            out.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if ((n < 0 && errno != EAGAIN) || n == 0 || clock.elapsed() > timeoutMs) {
            break;
        }
        pump();
    }
    return out;
}

QByteArray PtyPair::readMasterAvailable() {
    pump();
    QByteArray out;
    char chunk[4096];
    while (master_ >= 0) {
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, n);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    return out;
}

termios PtyPair::slaveAttributes() const {
    termios attributes{};
    if (slaveHolder_ < 0 || ::tcgetattr(slaveHolder_, &attributes) != 0) {
        return termios{};
    }
    return attributes;
}

void PtyPair::closeMaster() {
    // The writer uses its own copy of the descriptor number. Closing first could let it write into
    // another file that was given the same number.
    writerStop_ = true;
    if (writer_.joinable()) {
        writer_.join();
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PtyPair::startBackgroundWrite(QByteArray bytes) {
    // Lets an earlier writer finish, since assigning over a joinable std::thread ends the program.
    finishBackgroundWrite();
    writerStop_ = false;
    writerDone_ = 0;
    const int fd = master_;
    writer_ = std::thread([this, fd, bytes = std::move(bytes)] {
        qsizetype done = 0;
        while (done < bytes.size() && !writerStop_) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                writerDone_ = done;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, kWriterPollMs);
            } else if (!(n < 0 && errno == EINTR)) {
                break;
            }
        }
    });
}

// Does not set writerStop_, so it blocks until the bytes are written or a write fails, without
// pumping events. The count stays readable after the join.
qint64 PtyPair::finishBackgroundWrite() {
    if (writer_.joinable()) {
        writer_.join();
    }
    return writerDone_;
}

}  // namespace lumarc::test
