#pragma once
// A UART behind the SerialDevice seam, for measuring how busy the transmit side keeps a real
// line: what is written goes into a kernel-sized transmit buffer, moves into a hardware FIFO
// whenever the FIFO has emptied, and leaves the FIFO at the line rate of the settings (start,
// data, parity and stop bits at the chosen speed). pendingOutput() reports what a serial
// driver's TIOCOUTQ does: the bytes in the kernel buffer, not those already in the FIFO.
// Write readiness is announced when the buffer falls below the driver's wake-up level.
//
// It keeps time by the steady clock and records when the line was busy: the first byte's
// start, the last byte's end and the bytes sent. Nothing arrives from the far end.

#include "serial/SerialDevice.h"

#include <chrono>
#include <memory>

namespace lumarc {
class PreciseTimer;
}

namespace lumarc::test {

class SimulatedUart : public SerialDevice {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;
    // A 16550A's FIFO; the 8250 driver's 4 KiB transmit buffer.
    static constexpr int kDefaultFifoDepth = 16;
    static constexpr int kKernelBufferSize = 4096;
    static constexpr int kWakeupChars = 256;

    explicit SimulatedUart(int fifoDepth = kDefaultFifoDepth);
    ~SimulatedUart() override;

    // Bytes that have completely left the line; when the first one started and the last one
    // ended (Clock::time_point{} before the first write).
    qint64 bytesOnLine() const;
    Clock::time_point firstStart() const { return firstStart_; }
    Clock::time_point lastEnd() const;
    // Time between the first byte's start and the last byte's end in which the line was idle.
    std::chrono::nanoseconds idleTime() const;

    void open(const QString& path, const LineSettings& settings, Handshaking handshaking, bool dtr,
              bool rts) override;
    void close() override;
    bool isOpen() const override { return open_; }
    void configure(const LineSettings& settings, Handshaking handshaking) override;
    qint64 read(char* data, qint64 maxSize) override;
    qint64 write(const char* data, qint64 size) override;
    int pendingOutput() const override;
    void setReadNotification(bool) override {}
    void setWriteNotification(bool on) override;
    void setDtr(bool) override {}
    void setRts(bool) override {}
    std::optional<ModemLines> modemLines() const override;
    std::optional<LineCounters> counters() const override;
    bool stillThere() override { return open_; }

  private:
    // Moves the state on to now: FIFO loads that have happened since the last look.
    void advance(Clock::time_point now) const;
    void loadFifo(Clock::time_point at) const;
    void armWriteWake();

    int fifoDepth_;
    bool open_ = false;
    bool writeNotify_ = false;
    std::chrono::nanoseconds charTime_{};
    // Mutable: pendingOutput() is a look, but the line runs on meanwhile.
    mutable qint64 buffered_ = 0;  // in the kernel buffer
    mutable qint64 inFifo_ = 0;    // in the FIFO and shift register
    mutable Clock::time_point fifoEmptyAt_{};
    mutable qint64 sentBefore_ = 0;  // bytes of earlier FIFO loads, all on the line by now
    mutable std::chrono::nanoseconds idle_{};
    Clock::time_point firstStart_{};
    std::unique_ptr<PreciseTimer> writeWake_;
};

}  // namespace lumarc::test
