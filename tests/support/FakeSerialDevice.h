#pragma once
// A serial device for tests: the test plays the far end and the line. It can raise CTS, DSR,
// CD and RI, inject break, framing, overrun, parity and buffer-overrun errors, hold output,
// refuse an open and vanish. Bytes fed to it arrive through the event loop, as a tty's do.
//
// (The SerialDevice overrides are declared below the test controls.)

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
    void injectError(FakeError error);
    // The next open fails with this text (empty: opens succeed again).
    void failNextOpen(const QString& text);
    // The device disappears (a USB adapter pulled).
    void vanish();
    // Every DTR level applied to the open device, in order.
    QList<bool> dtrHistory() const;
    bool dtr() const;
    bool rts() const;
    QString openedPath() const;
    int openCount() const;
