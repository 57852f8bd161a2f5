#pragma once
// Serial1's class: the serial port component the program talks through. It owns one
// SerialDevice (a real tty or the built-in virtual modem, or a test's fake), keeps the receive
// buffer and the send queue, and raises OnComm for receive, send, line changes, errors and the
// device going away. Everything runs on the UI thread.
//
// What each failure leaves behind:
// - Every refused setter throws Failure with a text that names the value and what is allowed,
//   and changes nothing.
// - A refused open (setPortOpen(true) throwing) leaves the port closed, with no descriptor held.
// - A setting the device refuses while open (Settings, Handshaking) keeps the old values, both
//   in the component and on the line.
// - A device that vanishes closes the port once, raises comEventDeviceGone once (from the event
//   loop, never from inside the call that noticed), and keeps what was received: Input still
//   returns it. A write that finds it gone throws.
//
// Nested event loops: an OnComm handler may show a modal prompt, so the component keeps running
// inside it. Every call may be made from inside a handler, including setPortOpen(false) and
// destroying the component (raise() notices and stops touching it). CommEvent is the code of the
// innermost event being delivered and is restored when a nested one returns.

#include "serial/SerialDevice.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace lumarc {

// CommEvent codes.
inline constexpr int comEvSend = 1;
inline constexpr int comEvReceive = 2;
inline constexpr int comEvCTS = 3;
inline constexpr int comEvDSR = 4;
inline constexpr int comEvCD = 5;
inline constexpr int comEvRing = 6;
inline constexpr int comEvEOF = 7;
inline constexpr int comEventBreak = 1001;
inline constexpr int comEventCTSTO = 1002;
inline constexpr int comEventDSRTO = 1003;
inline constexpr int comEventFrame = 1004;
inline constexpr int comEventOverrun = 1006;
inline constexpr int comEventCDTO = 1007;
inline constexpr int comEventRxOver = 1008;
inline constexpr int comEventRxParity = 1009;
inline constexpr int comEventTxFull = 1010;
inline constexpr int comEventDCB = 1011;
// The device vanished (unplugged, hung up, the far end of a pty closed) and the port is now
// closed. A code of its own, so the user is told that, not a line timeout.
inline constexpr int comEventDeviceGone = 1100;
// The device refused a setting after it was made (a network port's server answered another
// value); deviceFailure() has the text. The port stays open with the device's value.
inline constexpr int comEventSettingRefused = 1150;

inline constexpr int kReceiveBufferSize = 1024;
// Below the receive buffer the component reads ahead, as a driver's receive queue does: a flood
// costs few, large reads instead of one per buffer's worth. Reading stops while this much
// waits there, so the kernel and flow control still hold back a far end nobody reads.
inline constexpr int kReadAheadSize = 64 * 1024;
// The port's lines, error counts and presence are polled this often while it is open and the
// device does not announce its changes itself, or reading is paused (cheap ioctls; no timer
// runs while closed).
inline constexpr int kLinePollIntervalMs = 50;
inline constexpr int kSendBufferSize = 512;
// How long Send Break holds the line, as tcsendbreak's usual quarter second.
inline constexpr int kBreakMs = 250;

// Maps a port number (1..16) to the device path it opens; throws Failure when it has none.
using PortResolver = std::function<QString(int commPort)>;

class SerialComponent : public QObject {
    Q_OBJECT
  public:
    // device: the one device object. resolver: null means the per-user port map (PortMap).
    explicit SerialComponent(std::unique_ptr<SerialDevice> device, PortResolver resolver = {},
                             QObject* parent = nullptr);
    ~SerialComponent() override;

    bool PortOpen() const;
    // true opens the device that CommPort names with the current Settings and Handshaking;
    // false closes: pending output and unread input are discarded, so the next open starts
    // empty and reading.
    void setPortOpen(bool open);
    // Opens the device path the port was last opened with (devicePath), with the current
    // settings, flow control, DTR and RTS: a reconnect, which must not follow the port map to
    // another device. Throws as setPortOpen(true) does; nothing happens when already open.
    void reopenDevice();

    int CommPort() const;
    // 1..16, only while closed.
    void setCommPort(int port);

    // "19200,n,8,1": lower-case parity, stop bits 1, 1.5 or 2.
    QString Settings() const;
    void setSettings(const QString& settings);

    int Handshaking() const;
    // 0 none, 1 Xon/Xoff, 2 RTS, 3 Xon/RTS.
    void setHandshaking(int code);

    // Each character leaves as one byte (ISO-8859-1; others as '?'), after all earlier output.
    void setOutput(const QString& text);
    void setOutput(const QByteArray& bytes);

    // Removes and returns the received bytes (at most InputLen of them when that is not 0).
    // When what is left still reaches RThreshold, another receive event follows from the event
    // loop, so a short InputLen never strands received bytes.
    QByteArray Input();
    // Bytes waiting in the receive buffer.
    int InBufferCount() const;
    // Bytes read from the device that have not reached the receive buffer yet (at most
    // kReadAheadSize); they move on, with their receive events, as the buffer gives room.
    int readAheadCount() const;

    // True while the component raises a run of receive events in one go (read-ahead bytes
    // moving into the buffer, each move with its event); receiveRunEnded() follows the run's
    // last event before control returns to the event loop. False for a receive event raised
    // on its own (a threshold reached after Input or a new RThreshold).
    bool inReceiveRun() const;

    int InputLen() const;
    void setInputLen(int length);
    int RThreshold() const;
    // Bytes already waiting that reach the new threshold raise a receive event from the event
    // loop (0: none).
    void setRThreshold(int threshold);
    int SThreshold() const;
    void setSThreshold(int threshold);

    // At most one character; empty: bytes with parity errors are kept as received.
    QString ParityReplace() const;
    void setParityReplace(const QString& replacement);

    bool DTREnable() const;
    void setDTREnable(bool enable);
    bool RTSEnable() const;
    void setRTSEnable(bool enable);

    // Sends a break: the line is held in the break state for ms, without waiting here. Only
    // while open; throws Failure naming the device when it cannot.
    void sendBreak(int ms = kBreakMs);

    bool CDHolding() const;
    bool CTSHolding() const;
    bool DSRHolding() const;
    // The input lines now; std::nullopt while closed or when the device has no lines (a pty).
    std::optional<ModemLines> modemLines() const;

    int InBufferSize() const { return kReceiveBufferSize; }
    int OutBufferSize() const { return kSendBufferSize; }
    // Bytes not yet sent: the send queue plus the device's own output queue.
    int OutBufferCount() const;

    // Code of the event being delivered; valid inside an OnComm handler.
    int CommEvent() const;

    // The device path the port resolved to when it was last opened (for messages).
    QString devicePath() const;
    // The device an open would use now; throws Failure as the open does when there is none.
    QString pathToOpen() const;
    // What the device last said about why it went away or what it refused, naming itself and
    // the cause; empty when it has nothing beyond the usual text.
    QString deviceFailure() const;
    // The port is closed because its device went away (until the next open).
    bool deviceVanished() const;
    // The port is closed because its device's connection was never made (a network port that
    // refused, did not resolve, did not answer, or refused a setting while connecting): an
    // open that failed, with deviceFailure() saying why. Until the next open.
    bool deviceNeverConnected() const;
    // deviceFailure()'s cause alone, without naming the device; empty when it has none.
    QString deviceFailureCause() const;
    // The port is open but its device is still making its connection (a network port).
    bool deviceConnecting() const;

  Q_SIGNALS:
    void OnComm();
    // The port opened on devicePath() (by setPortOpen or reopenDevice).
    void portOpened();
    // A passing state of the device worth showing ("Connecting to HOST:PORT…"); empty text
    // when it is over.
    void deviceProgress(const QString& text);
    // The port opened or closed, an input line changed, or DTREnable/RTSEnable was set.
    void lineSignalsChanged();
    // The send queue has all gone to the device (which may still hold some of it); a relay
    // hands over its next block on this, so the queue stays one block long.
    void sendQueueEmpty();
    // A run of receive events has ended (see inReceiveRun()): work gathered over the run is
    // finished here, before control returns to the event loop.
    void receiveRunEnded();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace lumarc
