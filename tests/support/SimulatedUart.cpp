/*
 * Simulates the transmit side of a serial line with no thread: the counts are brought up to date
 * when a method looks, by advance() replaying the FIFO loads that fell due since the last look.
 * write() fills the kernel buffer, loadFifo() moves bytes on, and byte counts and end times follow
 * from charTime_. open() has to come first, as it sets the character time and zeroes the counts.
 * The timer serves write notification alone.
 */
#include "support/SimulatedUart.h"

#include "common/PreciseTimer.h"

#include <algorithm>

namespace lumarc::test {

SimulatedUart::SimulatedUart(int fifoDepth)
    : fifoDepth_(std::max(fifoDepth, 1)), writeWake_(std::make_unique<PreciseTimer>()) {
    connect(writeWake_.get(), &PreciseTimer::timeout, this, [this] {
        if (!open_ || !writeNotify_) {
            return;
        }
        advance(Clock::now());
        if (buffered_ < kWakeupChars) {
            Q_EMIT readyWrite();
        }
        // A slot on readyWrite() may have turned notification off, so the flag is read again
        // before rearming.
        if (writeNotify_) {
            armWriteWake();
        }
    });
}

SimulatedUart::~SimulatedUart() = default;

void SimulatedUart::open(const QString&, const LineSettings& settings, Handshaking, bool, bool) {
    open_ = true;
    charTime_ = characterTime(settings);
    buffered_ = 0;
    inFifo_ = 0;
    sentBefore_ = 0;
    idle_ = {};
    firstStart_ = {};
    fifoEmptyAt_ = {};
}

void SimulatedUart::close() {
    // What has not left yet is discarded, as a close that flushes.
    advance(Clock::now());
    // Only the buffer is emptied; a load already in the FIFO still runs out and is counted by
    // bytesOnLine().
    buffered_ = 0;
    open_ = false;
    writeWake_->stop();
}

void SimulatedUart::configure(const LineSettings& settings, Handshaking) {
    advance(Clock::now());
    charTime_ = characterTime(settings);
}

// The caller passes the moment the load starts, and the previous load must be out by then. With 40
// bytes buffered and a depth of 16, successive loads are 16, 16 and 8 bytes.
void SimulatedUart::loadFifo(Clock::time_point at) const {
    const qint64 load = std::min<qint64>(buffered_, fifoDepth_);
    buffered_ -= load;
    sentBefore_ += inFifo_;
    inFifo_ = load;
    fifoEmptyAt_ = at + load * charTime_;
}

void SimulatedUart::advance(Clock::time_point now) const {
    // The transmitter-empty interrupt refills the FIFO the moment it runs dry.
    while (inFifo_ > 0 && fifoEmptyAt_ <= now) {
        if (buffered_ == 0) {
            sentBefore_ += inFifo_;
            inFifo_ = 0;
            break;
        }
        // Starting at the old load's end, not at now, keeps a late look from adding a gap.
        loadFifo(fifoEmptyAt_);
    }
}

qint64 SimulatedUart::write(const char*, qint64 size) {
    if (!open_) {
        return kGone;
    }
    const Clock::time_point now = Clock::now();
    advance(now);
    // A nearly full buffer takes part of the data: with 4090 bytes buffered, 6 of 10 are accepted.
    const qint64 taken = std::min<qint64>(size, kKernelBufferSize - buffered_);
    if (taken <= 0) {
        return 0;
    }
    buffered_ += taken;
    if (inFifo_ == 0) {
        // The line was idle: since the end of the last byte, or never busy yet.
        if (firstStart_ == Clock::time_point{}) {
            firstStart_ = now;
        } else {
            idle_ += now - fifoEmptyAt_;
        }
        loadFifo(now);
    }
    return taken;
}

qint64 SimulatedUart::read(char*, qint64) {
    return open_ ? 0 : kGone;
}

int SimulatedUart::pendingOutput() const {
    if (!open_) {
        return 0;
    }
    advance(Clock::now());
    return int(buffered_);
}

void SimulatedUart::setWriteNotification(bool on) {
    writeNotify_ = on;
    if (on) {
        armWriteWake();
    } else {
        writeWake_->stop();
    }
}

void SimulatedUart::armWriteWake() {
    advance(Clock::now());
    // Bytes that must leave before the level is below 256: 300 buffered gives 45. The buffer
    // drains in whole FIFO loads, so the timer's handler checks the level again.
    const qint64 above = std::max<qint64>(buffered_ - kWakeupChars + 1, 0);
    writeWake_->start(above * charTime_);
}

std::optional<ModemLines> SimulatedUart::modemLines() const {
    if (!open_) {
        return std::nullopt;
    }
    return ModemLines{true, true, false, false};
}

std::optional<LineCounters> SimulatedUart::counters() const {
    if (!open_) {
        return std::nullopt;
    }
    return LineCounters{};
}

qint64 SimulatedUart::bytesOnLine() const {
    advance(Clock::now());
    if (inFifo_ == 0) {
        return sentBefore_;
    }
    // Of the FIFO's bytes, those not yet (completely) out.
    const std::chrono::nanoseconds left = std::max(fifoEmptyAt_ - Clock::now(), {});
    // Rounds up, so a byte partly sent counts as not out: with 2.5 character times left of a
    // 16-byte load, 13 are counted.
    const qint64 notOut = (left + charTime_ - std::chrono::nanoseconds(1)) / charTime_;
    return sentBefore_ + std::max<qint64>(inFifo_ - notOut, 0);
}

SimulatedUart::Clock::time_point SimulatedUart::lastEnd() const {
    advance(Clock::now());
    return fifoEmptyAt_ + buffered_ * charTime_;
}

std::chrono::nanoseconds SimulatedUart::idleTime() const {
    return idle_;
}

}  // namespace lumarc::test
