#include "serial/PosixSerialDevice.h"

#include "common/Failure.h"
#include "common/HeldTtys.h"
#include "serial/CustomSpeed.h"
#include "serial/LineWaiter.h"
#include "serial/PtyNumbers.h"
#include "serial/SerialFailures.h"
#include "serial/TermiosGroups.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumarc {

namespace {

// How long a close lets already accepted output leave before discarding it.
constexpr int kCloseDrainMs = 250;
constexpr int kCloseDrainStepMs = 5;

// A pseudo-terminal slave's driver keeps no output queue of its own, so the queue count is
// always 0 and is not asked for after every block.
bool isPtySlave(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    return isPtySlaveMajor(major(info.st_rdev));
}

// A tty driver that does not know a request answers these; that is not a failure.
bool unsupported(int err) {
    return err == ENOTTY || err == EINVAL;
}

[[noreturn]] void fail(const QString& action, const QString& path, int err) {
    throw Failure(kDeviceFailure, deviceFailureText(action, path, err));
}

int retryingIoctl(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

PosixSerialDevice::PosixSerialDevice() = default;

PosixSerialDevice::~PosixSerialDevice() {
    close();
}

void PosixSerialDevice::open(const QString& path, const LineSettings& settings,
                             Handshaking handshaking, bool dtr, bool rts) {
    close();
    path_ = path;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail(QStringLiteral("open"), path, errno);
    }
    auto refuse = [&](int err) {
        ::close(fd);
        fail(QStringLiteral("open"), path, err);
    };
    if (!::isatty(fd)) {
        refuse(ENOTTY);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        refuse(errno);
    }
    // What the tty was set to before; the close puts it back, as the next program expects.
    termios original{};
    if (::tcgetattr(fd, &original) != 0) {
        refuse(errno);
    }
    // Held before the flag is set, so that however the process ends from here on, the flag is
    // cleared and the settings restored.
    holdTty(fd, original);
    if (retryingIoctl(fd, TIOCEXCL, nullptr) != 0 && !unsupported(errno)) {
        const int err = errno;
        forgetTty(fd);
        refuse(err);
    }
    try {
        applySettings(fd, settings, handshaking);
    } catch (const Failure&) {
        // A refused setting may come after others were made: the tty goes back as it was.
        ::tcsetattr(fd, TCSANOW, &original);
        forgetTty(fd);
        retryingIoctl(fd, TIOCNXCL, nullptr);
        ::close(fd);
        throw;
    }

    fd_ = fd;
    original_ = original;
    gone_ = false;
    countsOutput_ = !isPtySlave(fd);
    setDtr(dtr);
    setRts(rts);

    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    readNotifier_->setEnabled(false);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &SerialDevice::readyRead);
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &SerialDevice::readyWrite);
    startLineWait();
}

void PosixSerialDevice::startLineWait() {
    hasLines_ = modemLines().has_value();
    lineWaitRefused_ = false;
    if (!hasLines_) {
        return;
    }
    lineWaiter_ = std::make_unique<LineWaiter>(fd_, this, [this](LineWaiter::Outcome outcome) {
        if (outcome == LineWaiter::Outcome::Refused) {
            lineWaitRefused_ = true;
        }
        // Also when the wait ended: the look that follows finds the device gone.
        Q_EMIT statusChanged();
    });
}

bool PosixSerialDevice::announcesLineChanges() const {
    if (fd_ < 0) {
        return false;
    }
    if (!hasLines_) {
        // Nothing to watch but the error counts, which only change as bytes arrive.
        return true;
    }
    return lineWaiter_ && !lineWaitRefused_;
}

void PosixSerialDevice::applySettings(int fd, const LineSettings& settings,
                                      Handshaking handshaking) {
    termios before{};
    if (::tcgetattr(fd, &before) != 0) {
        fail(QStringLiteral("configure"), path_, errno);
    }
    termios attributes = before;
    setRawMode(attributes);
    setFraming(attributes, settings, handshaking);
    const std::optional<speed_t> standard = standardSpeed(settings.speed);
    // A custom rate starts from a standard one, then termios2 replaces it.
    const speed_t base = standard.value_or(B38400);
    ::cfsetispeed(&attributes, base);
    ::cfsetospeed(&attributes, base);
    const auto refuseFraming = [&](const QString& cause) {
        ::tcsetattr(fd, TCSANOW, &before);
        throw Failure(kInvalidPropertyValue,
                      QStringLiteral("Cannot configure %1: %2.").arg(path_, cause));
    };
    if (::tcsetattr(fd, TCSANOW, &attributes) != 0) {
        const int err = errno;
        if (err == EINVAL) {
            refuseFraming(QStringLiteral("this device does not take the settings %1")
                              .arg(formatSettings(settings)));
        }
        ::tcsetattr(fd, TCSANOW, &before);
        fail(QStringLiteral("configure"), path_, err);
    }
    // tcsetattr succeeds when any part was applied; what the driver kept tells the rest.
    termios applied{};
    if (::tcgetattr(fd, &applied) == 0) {
        if (const QString cause = framingNotTaken(applied, settings); !cause.isEmpty()) {
            refuseFraming(cause);
        }
    }
    if (!standard) {
        const int err = setCustomSpeed(fd, settings.speed);
        if (err != 0) {
            ::tcsetattr(fd, TCSANOW, &before);
            throw Failure(kInvalidPropertyValue,
                          QStringLiteral("The speed %1 is not supported by %2 (%3).")
                              .arg(settings.speed)
                              .arg(path_, QString::fromLocal8Bit(std::strerror(err))));
        }
    }
}

void PosixSerialDevice::configure(const LineSettings& settings, Handshaking handshaking) {
    if (fd_ >= 0) {
        applySettings(fd_, settings, handshaking);
    }
}

void PosixSerialDevice::close() {
    // The waiter goes first: its thread must not touch a descriptor number that is reused.
    lineWaiter_.reset();
    readNotifier_.reset();
    writeNotifier_.reset();
    if (fd_ >= 0) {
        // What the kernel has already accepted may still leave within a short time (a hang-up
        // command written just before the close). Only output that cannot leave is discarded:
        // closing a tty with output queued would wait for it (up to the driver's closing wait,
        // forever with flow control stopped). A pty reports no queue and its close never waits,
        // and flushing it would throw away what its far end has not read yet. A vanished
        // device has nothing that can leave (pendingOutput() is 0).
        int queued = 0;
        for (int waited = 0; waited < kCloseDrainMs; waited += kCloseDrainStepMs) {
            queued = pendingOutput();
            if (queued == 0) {
                break;
            }
            ::poll(nullptr, 0, kCloseDrainStepMs);
        }
        if (queued > 0) {
            ::tcflush(fd_, TCOFLUSH);
        }
        // The tty goes back as it was found. The exclusive flag outlives this descriptor when
        // others hold the tty (a pty's far end); clear it so the next program may open the port.
        forgetTty(fd_);
        ::tcsetattr(fd_, TCSANOW, &original_);
        retryingIoctl(fd_, TIOCNXCL, nullptr);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

void PosixSerialDevice::markGone() {
    gone_ = true;
    if (readNotifier_) {
        readNotifier_->setEnabled(false);
    }
    if (writeNotifier_) {
        writeNotifier_->setEnabled(false);
    }
}

qint64 PosixSerialDevice::read(char* data, qint64 maxSize) {
    if (fd_ < 0 || gone_) {
        return kGone;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, data, size_t(maxSize));
        if (n > 0) {
            return n;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return 0;
        }
        // A read of 0 with VMIN 1 is a hang-up; EIO is a pty whose master closed or a
        // vanished adapter.
        markGone();
        return kGone;
    }
}

qint64 PosixSerialDevice::write(const char* data, qint64 size) {
    if (fd_ < 0 || gone_) {
        return kGone;
    }
    for (;;) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n >= 0) {
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN) {
            return 0;
        }
        markGone();
        return kGone;
    }
}

int PosixSerialDevice::pendingOutput() const {
    int queued = 0;
    if (fd_ < 0 || gone_ || !countsOutput_ || retryingIoctl(fd_, TIOCOUTQ, &queued) != 0) {
        return 0;
    }
    return std::max(queued, 0);
}

void PosixSerialDevice::setReadNotification(bool on) {
    if (readNotifier_ && !gone_) {
        readNotifier_->setEnabled(on);
    }
}

void PosixSerialDevice::setWriteNotification(bool on) {
    if (writeNotifier_ && !gone_) {
        writeNotifier_->setEnabled(on);
    }
}

void PosixSerialDevice::setModemBit(int bit, bool on) {
    if (fd_ < 0 || gone_) {
        return;
    }
    // A device without modem lines (a pty) simply has nothing to set.
    retryingIoctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void PosixSerialDevice::setDtr(bool on) {
    setModemBit(TIOCM_DTR, on);
}

void PosixSerialDevice::setRts(bool on) {
    setModemBit(TIOCM_RTS, on);
}

std::optional<ModemLines> PosixSerialDevice::modemLines() const {
    int bits = 0;
    if (fd_ < 0 || gone_ || retryingIoctl(fd_, TIOCMGET, &bits) != 0) {
        return std::nullopt;
    }
    ModemLines lines;
    lines.cts = bits & TIOCM_CTS;
    lines.dsr = bits & TIOCM_DSR;
    lines.cd = bits & TIOCM_CD;
    lines.ri = bits & TIOCM_RI;
    return lines;
}

std::optional<LineCounters> PosixSerialDevice::counters() const {
    serial_icounter_struct counts{};
    if (fd_ < 0 || gone_ || retryingIoctl(fd_, TIOCGICOUNT, &counts) != 0) {
        return std::nullopt;
    }
    LineCounters out;
    out.cts = quint32(counts.cts);
    out.dsr = quint32(counts.dsr);
    out.cd = quint32(counts.dcd);
    out.ri = quint32(counts.rng);
    out.frame = quint32(counts.frame);
    out.overrun = quint32(counts.overrun);
    out.parity = quint32(counts.parity);
    out.brk = quint32(counts.brk);
    out.bufOverrun = quint32(counts.buf_overrun);
    return out;
}

bool PosixSerialDevice::stillThere() {
    if (fd_ < 0 || gone_) {
        return false;
    }
    pollfd probe{fd_, 0, 0};
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        markGone();
        return false;
    }
    return true;
}

void PosixSerialDevice::setBreak(bool on) {
    if (fd_ < 0 || gone_) {
        return;
    }
    // TIOCSBRK/TIOCCBRK rather than tcsendbreak, which would hold this thread for the break.
    if (retryingIoctl(fd_, on ? TIOCSBRK : TIOCCBRK, nullptr) != 0) {
        const int err = errno;
        throw Failure(kDeviceFailure,
                      deviceFailureText(QStringLiteral("send a break on"), path_, err));
    }
}

}  // namespace lumarc
