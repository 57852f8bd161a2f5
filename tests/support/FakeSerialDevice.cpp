/*
 * Simulates a serial port in memory, with a test on one side and the component on the other.
 * feed() fills unread_, which read() drains; write() fills written_, or heldOutput_ while output
 * is held. Signals are posted to the event loop instead of being emitted inside the call that
 * caused them, so a test must let the loop run before it expects a reaction. Readable notices also
 * need the device open and setReadNotification(true) in force.
 */
#include "support/FakeSerialDevice.h"

#include "common/Failure.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace lumarc::test {

FakeSerialDevice::FakeSerialDevice() = default;
FakeSerialDevice::~FakeSerialDevice() = default;

void FakeSerialDevice::announceReadable() {
    // At most one notice is queued at a time, so three feed() calls in a row lead to one
    // readyRead. A vanished device counts as readable even with nothing unread, so that the reader
    // wakes and its read() returns kGone.
    if (readPosted_ || !open_ || !readNotify_ || (unread_.isEmpty() && !vanished_)) {
        return;
    }
    readPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before the emit so that a read() made in the slot can queue the
            // next notice. The state is checked again because close() or a read may have come in
            // between.
            readPosted_ = false;
            if (open_ && readNotify_ && (!unread_.isEmpty() || vanished_)) {
                Q_EMIT readyRead();
            }
        },
        Qt::QueuedConnection);
}

void FakeSerialDevice::announceStatus() {
    // Changes made before the loop turns share one statusChanged. After setCTS(true) and
    // setCTS(false) the level is back where it was, and only counts_.cts, up by 2, shows that
    // something happened.
    if (statusPosted_ || !open_) {
        return;
    }
    statusPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            statusPosted_ = false;
            if (open_) {
                Q_EMIT statusChanged();
            }
        },
        Qt::QueuedConnection);
}

void FakeSerialDevice::feed(const QByteArray& bytes) {
    unread_.append(bytes);
    announceReadable();
}

QByteArray FakeSerialDevice::written() const {
    return written_;
}

QByteArray FakeSerialDevice::takeWritten() {
    QByteArray out;
    out.swap(written_);
    return out;
}

void FakeSerialDevice::setOutputHeld(bool held) {
    held_ = held;
    if (!held_) {
        // Held bytes join written_ in the order they were written; a close() before the release
        // discards them.
        written_.append(heldOutput_);
        heldOutput_.clear();
        // As a tty's would: the component hears of the drained output from the event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (open_) {
                    Q_EMIT readyWrite();
                }
            },
            Qt::QueuedConnection);
    }
}

void FakeSerialDevice::setCTS(bool on) {
    if (lines_.cts != on) {
        lines_.cts = on;
        ++counts_.cts;
        announceStatus();
    }
}

void FakeSerialDevice::setDSR(bool on) {
    if (lines_.dsr != on) {
        lines_.dsr = on;
        ++counts_.dsr;
        announceStatus();
    }
}

void FakeSerialDevice::setCD(bool on) {
    if (lines_.cd != on) {
        lines_.cd = on;
        ++counts_.cd;
        announceStatus();
    }
}

void FakeSerialDevice::setRI(bool on) {
    if (lines_.ri != on) {
        lines_.ri = on;
        ++counts_.ri;
        announceStatus();
    }
}

void FakeSerialDevice::ring() {
    ++counts_.ri;
    announceStatus();
}

void FakeSerialDevice::injectError(FakeError error) {
    switch (error) {
        case FakeError::Break:
            ++counts_.brk;
            break;
        case FakeError::Framing:
            ++counts_.frame;
            break;
        case FakeError::Overrun:
            ++counts_.overrun;
            break;
        case FakeError::Parity:
            ++counts_.parity;
            break;
        case FakeError::BufferOverrun:
            ++counts_.bufOverrun;
            break;
    }
    announceStatus();
}

void FakeSerialDevice::failNextOpen(const QString& text) {
    failText_ = text;
}

void FakeSerialDevice::vanish() {
    vanished_ = true;
    announceReadable();
    announceStatus();
}

QList<bool> FakeSerialDevice::dtrHistory() const {
    return dtrHistory_;
}
bool FakeSerialDevice::dtr() const {
    return dtr_;
}
bool FakeSerialDevice::rts() const {
    return rts_;
}
QString FakeSerialDevice::openedPath() const {
    return path_;
}
int FakeSerialDevice::openCount() const {
    return openCount_;
}
QList<QByteArray> FakeSerialDevice::writeCalls() const {
    return writeCalls_;
}
LineSettings FakeSerialDevice::appliedSettings() const {
    return settings_;
}
Handshaking FakeSerialDevice::appliedHandshaking() const {
    return handshaking_;
}
int FakeSerialDevice::unreadCount() const {
    return int(unread_.size());
}

void FakeSerialDevice::open(const QString& path, const LineSettings& settings,
                            Handshaking handshaking, bool dtr, bool rts) {
    // The refusals come before the first assignment to the port's state, so a failed open leaves
    // the path, settings and openCount_ as they were.
    if (!failText_.isEmpty()) {
        const QString text = failText_;
        // Cleared before the throw, so this text fails one open and not the next.
        failText_.clear();
        throw Failure(text);
    }
    if (!refusedHandshakingText_.isEmpty() && handshaking == refusedHandshaking_) {
        throw Failure(refusedHandshakingText_);
    }
    if (!refusedSpeedText_.isEmpty() && settings.speed > fastestSpeed_) {
        throw Failure(refusedSpeedText_);
    }
    vanished_ = false;
    open_ = true;
    path_ = path;
    ++openCount_;
    settings_ = settings;
    handshaking_ = handshaking;
    // Applied after open_ is set, because setDtr() adds to the history only on an open device.
    setDtr(dtr);
    setRts(rts);
    announceReadable();
}

void FakeSerialDevice::close() {
    open_ = false;
    // After a reopen the component has to ask for notification again. Unread bytes are kept across
    // the close, and that request announces them.
    readNotify_ = false;
    heldOutput_.clear();
}

bool FakeSerialDevice::isOpen() const {
    return open_;
}

void FakeSerialDevice::refuseSpeedsAbove(qint32 fastest, const QString& text) {
    fastestSpeed_ = fastest;
    refusedSpeedText_ = text;
}

void FakeSerialDevice::refuseHandshaking(Handshaking handshaking, const QString& text) {
    refusedHandshaking_ = handshaking;
    refusedHandshakingText_ = text;
}

void FakeSerialDevice::configure(const LineSettings& settings, Handshaking handshaking) {
    // Both checks come before the assignments, so a refused configure keeps the previous settings.
    // The limit itself is allowed: with fastestSpeed_ at 9600, 9600 passes and 9601 throws.
    if (!refusedHandshakingText_.isEmpty() && handshaking == refusedHandshaking_) {
        throw Failure(refusedHandshakingText_);
    }
    if (!refusedSpeedText_.isEmpty() && settings.speed > fastestSpeed_) {
        throw Failure(refusedSpeedText_);
    }
    settings_ = settings;
    handshaking_ = handshaking;
}

qint64 FakeSerialDevice::read(char* data, qint64 maxSize) {
    if (vanished_) {
        return kGone;
    }
    // With 10 bytes unread and maxSize 4, this returns 4, leaves 6 and queues another notice; with
    // nothing unread it returns 0.
    const qint64 count = std::min<qint64>(maxSize, unread_.size());
    std::memcpy(data, unread_.constData(), size_t(count));
    unread_.remove(0, count);
    // A tty's read notifier fires again while bytes remain, not once per arrival.
    announceReadable();
    return count;
}

qint64 FakeSerialDevice::write(const char* data, qint64 size) {
    if (vanished_) {
        return kGone;
    }
    const QByteArray bytes(data, size);
    // Recorded even while output is held, so writeCalls_ can run ahead of written_.
    writeCalls_.append(bytes);
    (held_ ? heldOutput_ : written_).append(bytes);
    return size;
}

int FakeSerialDevice::pendingOutput() const {
    return int(heldOutput_.size());
}

void FakeSerialDevice::setReadNotification(bool on) {
    readNotify_ = on;
    // Bytes fed while notification was off are announced now.
    announceReadable();
}

void FakeSerialDevice::setWriteNotification(bool) {
    // Writes are always accepted at once; there is never anything to wait for.
}

void FakeSerialDevice::setDtr(bool on) {
    dtr_ = on;
    if (open_) {
        dtrHistory_.append(on);
    }
}

void FakeSerialDevice::setRts(bool on) {
    rts_ = on;
}

std::optional<ModemLines> FakeSerialDevice::modemLines() const {
    return lines_;
}

std::optional<LineCounters> FakeSerialDevice::counters() const {
    return counts_;
}

bool FakeSerialDevice::stillThere() {
    return !vanished_;
}

void FakeSerialDevice::setBreak(bool on) {
    breakHistory_.append(on);
}

}  // namespace lumarc::test
