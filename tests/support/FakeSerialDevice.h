#pragma once
// A serial device for tests: the test plays the far end and the line. It can raise CTS, DSR,
// CD and RI, inject break, framing, overrun, parity and buffer-overrun errors, hold output,
// refuse an open and vanish. Bytes fed to it arrive through the event loop, as a tty's do.
//
// Lines and counts are reported as a UART's are (counters() counts each change), and every
// change is announced through statusChanged on the next event-loop turn.

#include "serial/SerialDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumarc::test {

enum class FakeError { Break, Framing, Overrun, Parity, BufferOverrun };

class FakeSerialDevice : public SerialDevice {
    Q_OBJECT
  public:
    FakeSerialDevice();
    ~FakeSerialDevice() override;

    // --- test controls ---
    // The far end sends these bytes; the component sees them on the next event-loop turn.
    void feed(const QByteArray& bytes);
    // Everything the component has written so far / and forget it.
    QByteArray written() const;
    QByteArray takeWritten();
    // Held output stays in the device's output queue (OutBufferCount above 0) until released.
    void setOutputHeld(bool held);
    void setCTS(bool on);
    void setDSR(bool on);
    void setCD(bool on);
    void ring();
    // The ring indicator's level (ring() only counts a ring, as a UART reports one).
    void setRI(bool on);
    void injectError(FakeError error);
    // The next open fails with this text (once; empty: cancels a failure not yet used).
    void failNextOpen(const QString& text);
    // Every open or configure with this flow control fails with text (empty text: none fails).
    void refuseHandshaking(Handshaking handshaking, const QString& text);
    // Every open or configure faster than fastest fails with text, as an adapter with a
    // highest speed does (empty text: none fails).
    void refuseSpeedsAbove(qint32 fastest, const QString& text);
    // The device disappears (a USB adapter pulled). The next open brings it back.
    void vanish();
    // Every DTR level applied to the open device, in order.
    QList<bool> dtrHistory() const;
    bool dtr() const;
    bool rts() const;
    QString openedPath() const;
    int openCount() const;
    // Every write() call's bytes, in order (what each Output became at the device).
    QList<QByteArray> writeCalls() const;
    // The settings and flow control last applied by open() or configure().
    LineSettings appliedSettings() const;
    Handshaking appliedHandshaking() const;
    // Bytes fed but not yet read by the component.
    int unreadCount() const;

    // --- SerialDevice ---
    void open(const QString& path, const LineSettings& settings, Handshaking handshaking, bool dtr,
              bool rts) override;
    void close() override;
    bool isOpen() const override;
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
    // Every break level applied, in order.
    QList<bool> breakHistory() const { return breakHistory_; }

  private:
    QList<bool> breakHistory_;
    void announceReadable();
    void announceStatus();

    bool open_ = false;
    bool vanished_ = false;
    bool readNotify_ = false;
    bool readPosted_ = false;
    bool statusPosted_ = false;
    bool held_ = false;
    QByteArray unread_;
    QByteArray written_;
    QByteArray heldOutput_;
    QList<QByteArray> writeCalls_;
    ModemLines lines_;
    LineCounters counts_;
    QList<bool> dtrHistory_;
    bool dtr_ = false;
    bool rts_ = false;
    QString failText_;
    Handshaking refusedHandshaking_ = Handshaking::None;
    QString refusedHandshakingText_;
    qint32 fastestSpeed_ = 0;
    QString refusedSpeedText_;
    QString path_;
    int openCount_ = 0;
    LineSettings settings_;
    Handshaking handshaking_ = Handshaking::None;
};

}  // namespace lumarc::test
