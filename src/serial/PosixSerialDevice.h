#pragma once
// A real tty (a UART, a USB adapter, a pseudo-terminal) as the component's device. Owns the
// descriptor and its read and write notifiers. Opens exclusively (TIOCEXCL and a non-blocking
// flock, which also holds against root), raw, non-blocking.

#include "serial/SerialDevice.h"

#include <memory>

class QSocketNotifier;

namespace lumarc {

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
    void setBreak(bool on) override;

  private:
    void applySettings(int fd, const LineSettings& settings, Handshaking handshaking);
    void setModemBit(int bit, bool on);
    // Stops both notifiers at once: a hung-up tty stays readable forever.
    void markGone();

    int fd_ = -1;
    bool gone_ = false;
    QString path_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
};

}  // namespace lumarc
