#pragma once
// The device the serial component owns: a real tty (PosixSerialDevice), the built-in virtual
// modem, or a test's fake. The component keeps the buffers, decodes parity marks and raises
// the events; a device only moves bytes and reports lines and error counts.
//
// Promises of every device:
// - open() opens exclusively, raw, with the settings applied, DTR and RTS set as asked, or
//   throws Failure with a text naming the device path and the cause.
// - read()/write() never block. They return the bytes moved, 0 when nothing can move now
//   (readyRead / readyWrite follow when it can), or kGone when the device has vanished; a
//   vanished device has already stopped its notifications.
// - readyRead is only emitted while read notification is on and the device is open.
// - modemLines()/counters() give std::nullopt when the device has no such lines or counts (a
//   pseudo-terminal); that is not an error.
// - statusChanged may be emitted when lines, counts or presence changed, so the component looks
//   at once instead of at its next poll; devices without such a signal are simply polled.
// - announcesLineChanges() true promises that statusChanged comes for every line change, that
//   error counts change only as bytes arrive, and that vanishing shows as a read or write of
//   kGone: then the component needs no poll while the device is idle.

#include "serial/LineSettings.h"

#include <QObject>
#include <QString>

#include <optional>

namespace lumarc {

struct ModemLines {
    bool cts = false;
    bool dsr = false;
    bool cd = false;
    bool ri = false;
    friend bool operator==(const ModemLines&, const ModemLines&) = default;
};

// Running counts since the device was opened (as the kernel's interrupt counters).
struct LineCounters {
    quint32 cts = 0;
    quint32 dsr = 0;
    quint32 cd = 0;
    quint32 ri = 0;
    quint32 frame = 0;
    quint32 overrun = 0;
    quint32 parity = 0;
    quint32 brk = 0;
    quint32 bufOverrun = 0;
    friend bool operator==(const LineCounters&, const LineCounters&) = default;
};

class SerialDevice : public QObject {
    Q_OBJECT
  public:
    static constexpr qint64 kGone = -1;

    ~SerialDevice() override = default;

    virtual void open(const QString& path, const LineSettings& settings, Handshaking handshaking,
                      bool dtr, bool rts) = 0;
    // Discards what is still queued for output; nothing happens when already closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Applies settings while open; throws Failure (and keeps the old ones) when refused.
    virtual void configure(const LineSettings& settings, Handshaking handshaking) = 0;

    virtual qint64 read(char* data, qint64 maxSize) = 0;
    virtual qint64 write(const char* data, qint64 size) = 0;
    // Bytes the device itself still holds for output (the kernel's output queue).
    virtual int pendingOutput() const = 0;

    virtual void setReadNotification(bool on) = 0;
    virtual void setWriteNotification(bool on) = 0;

    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool on) = 0;
    virtual std::optional<ModemLines> modemLines() const = 0;
    virtual std::optional<LineCounters> counters() const = 0;
    // false once the device has vanished (hung up, unplugged, the far end of a pty closed).
    virtual bool stillThere() = 0;
    // Why the device vanished or what it refused last, naming it and the cause, where it knows
    // more than that it went away (a network port: "connection refused"); empty otherwise.
    virtual QString failureText() const { return {}; }
    // The cause alone, for a text that names the device already ("the connection was
    // refused …"); empty where failureText() is.
    virtual QString failureCause() const { return {}; }
    // Gone before its connection was ever made (a network port refused, unresolved, silent, or
    // refusing a setting while connecting): the open failed; failureText() says why.
    virtual bool neverConnected() const { return false; }
    // Open but still making its connection (a network port): bytes wait, nothing is confirmed
    // yet; a failure comes as the device vanishing.
    virtual bool connecting() const { return false; }
    // See the promise above; a device that does not know says false and is polled.
    virtual bool announcesLineChanges() const { return false; }
    // Holds the line in the break state (on) or releases it. A device that cannot throws Failure.
    virtual void setBreak(bool on);

  Q_SIGNALS:
    void readyRead();
    void readyWrite();
    void statusChanged();
    // A passing state worth showing ("Connecting to HOST:PORT…"); empty text when it is over.
    void progress(const QString& text);
    // A setting the device refused after configure() had returned (a server's answer).
    void settingRefused(const QString& text);
};

}  // namespace lumarc
