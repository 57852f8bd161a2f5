#pragma once
// The virtual modem built into the program, as a serial device: opening the port connects the
// terminal to the modem with no tty and no outside program. It owns the engine, the bytes the
// modem has answered and the component not yet read, and the timer that gives the engine its
// time-driven output.
//
// Promises, beyond those of every device:
// - output drains at once: a write takes all bytes, pendingOutput() is always 0;
// - answers arrive through the event loop (readyRead on a later turn), as a tty's bytes do;
// - DTR going low and closing the port are hang-ups; answers not read by then are dropped, as
//   bytes sent to a closed port are lost; the modem keeps its E/V/Q settings across opens;
// - the lines: CTS and DSR on while open, CD on while a call is up, no ring; statusChanged is
//   emitted when CD changes; there are no error counters;
// - CONNECT shows the port's speed.

#include "serial/SerialDevice.h"
#include "vmodem/VirtualModem.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace lumarc {

class VirtualModemDevice : public SerialDevice {
    Q_OBJECT
  public:
    explicit VirtualModemDevice(VirtualModemOptions options = {});
    ~VirtualModemDevice() override;

    void open(const QString& path, const LineSettings& settings, Handshaking handshaking, bool dtr,
              bool rts) override;
    void close() override;
    bool isOpen() const override { return open_; }
    void configure(const LineSettings& settings, Handshaking handshaking) override;

    qint64 read(char* data, qint64 maxSize) override;
    qint64 write(const char* data, qint64 size) override;
    int pendingOutput() const override { return 0; }

    void setReadNotification(bool on) override;
    void setWriteNotification(bool on) override;

    void setDtr(bool on) override;
    // Nothing in the program stands between RTS and the modem, so it has no effect.
    void setRts(bool /*on*/) override {}
    std::optional<ModemLines> modemLines() const override;
    std::optional<LineCounters> counters() const override { return std::nullopt; }
    bool stillThere() override { return true; }

  private:
    // Queues the modem's answer for the component and rearms the engine's timer.
    void answer(const QByteArray& bytes);
    void scheduleDelivery();
    void deliver();
    void armTick();
    void onTick();
    void noteCarrier();

    VirtualModem modem_;
    QElapsedTimer clock_;
    QTimer tickTimer_;
    QTimer deliveryTimer_;
    QTimer writableTimer_;
    QByteArray answers_;
    qsizetype answersHead_ = 0;
    bool open_ = false;
    bool dtr_ = false;
    bool readNotification_ = false;
    bool carrier_ = false;
};

// A device that opens the built-in virtual modem for kVirtualModemPath and hands every other
// path to `other` (the real tty device).
std::unique_ptr<SerialDevice> withVirtualModem(std::unique_ptr<SerialDevice> other);

}  // namespace lumarc
