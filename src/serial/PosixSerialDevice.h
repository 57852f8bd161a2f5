#pragma once
// A real tty (a UART, a USB adapter, a pseudo-terminal) as the component's device. Owns the
// descriptor and its read and write notifiers. Opens exclusively (TIOCEXCL and a non-blocking
// flock, which also holds against root), raw, non-blocking; the close restores the settings
// the tty had and clears the flag, and so does any other end of the process (HeldTtys). Where
// the driver can wait for modem line changes, a LineWaiter does so and the device announces
// each change (statusChanged), so nobody polls it; a pseudo-terminal has no lines to watch, and
// its vanishing shows as a read.

#include "serial/SerialDevice.h"

#include <termios.h>

#include <memory>

class QSocketNotifier;

namespace lumarc {

class LineWaiter;

class PosixSerialDevice final : public SerialDevice {
    Q_OBJECT
  public:
    PosixSerialDevice();
    ~PosixSerialDevice() override;

    void open(const QString& path, const LineSettings& settings, Handshaking handshaking, bool dtr,
              bool rts) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    void configure(const LineSettings& settings, Handshaking handshaking) override;

    qint64 read(char* data, qint64 maxSize) override;
    qint64 write(const char* data, qint64 size) override;
    int pendingOutput() const override;

    void setReadNotification(bool on) override;
    void setWriteNotification(bool on) override;

    void setDtr(bool on) override;
    void setRts(bool on) override;
    std::optional<ModemLines> modemLines() const override;
    std::optional<LineCounters> counters() const override;
    bool stillThere() override;
    bool announcesLineChanges() const override;
    void setBreak(bool on) override;

  private:
    void applySettings(int fd, const LineSettings& settings, Handshaking handshaking);
    void setModemBit(int bit, bool on);
    // Stops both notifiers at once: a hung-up tty stays readable forever.
    void markGone();
    void startLineWait();

    int fd_ = -1;
    bool gone_ = false;
    QString path_;
    // The tty's settings before the open, restored at the close.
    termios original_{};
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    // What the open device offers, learnt at open.
    bool hasLines_ = false;
    // False for a pseudo-terminal, whose driver holds no output: what it takes is the far end's.
    bool countsOutput_ = true;
    bool lineWaitRefused_ = false;
    std::unique_ptr<LineWaiter> lineWaiter_;
};

}  // namespace lumarc
