#pragma once
// A serial port on another machine as the component's device: rfc2217://HOST:PORT (settings,
// flow control, DTR/RTS, break and line state over Telnet com port control) or
// socket://HOST:PORT (the bytes only). Owns the socket, the protocol session, the bytes
// received and not yet read, and the bytes written before the connection was ready.
//
// Promises, beyond those of every device:
// - open() only starts: name lookup, connect and negotiation run in the event loop and never
//   block the caller; bytes written meanwhile wait (up to kNetWriteWindow) and leave, in order,
//   once the server has the settings; a connect that takes longer than kSlowConnectMs reports
//   "Connecting to HOST:PORT…" through progress(); close() cancels it;
// - a refused, unreachable, silent or dropped connection makes the device vanish with
//   failureText() naming host, port and cause; bytes received before a drop are read first;
//   one that was never ready (neverConnected()) is a failed open, not a vanished port;
// - a setting the server answers differently is a refusal: before the port is ready it ends the
//   connection, afterwards settingRefused() carries the text (the line keeps the server's value);
// - pendingOutput() is what is queued here and not yet accepted by the socket;
// - received bytes wait here up to kNetReadLimit, beyond that TCP holds the sender.

#include "serial/SerialDevice.h"
#include "serial/net/ComPortSession.h"
#include "serial/net/DeviceUrl.h"

#include <QByteArray>
#include <QTimer>

#include <memory>

class QTcpSocket;

namespace lumarc {

inline constexpr int kSlowConnectMs = 2000;
inline constexpr qsizetype kNetWriteWindow = qsizetype(32) * 1024;
inline constexpr qsizetype kNetReadLimit = qsizetype(64) * 1024;

class NetSerialDevice final : public SerialDevice {
    Q_OBJECT
  public:
    NetSerialDevice();
    ~NetSerialDevice() override;

    void open(const QString& path, const LineSettings& settings, Handshaking handshaking, bool dtr,
              bool rts) override;
    void close() override;
    bool isOpen() const override { return socket_ != nullptr; }
    void configure(const LineSettings& settings, Handshaking handshaking) override;

    qint64 read(char* data, qint64 maxSize) override;
    qint64 write(const char* data, qint64 size) override;
    int pendingOutput() const override;

    void setReadNotification(bool on) override;
    void setWriteNotification(bool on) override;

    void setDtr(bool on) override;
    void setRts(bool on) override;
    void setBreak(bool on) override;
    std::optional<ModemLines> modemLines() const override;
    std::optional<LineCounters> counters() const override;
    bool stillThere() override;
    QString failureText() const override { return failureText_; }
    QString failureCause() const override { return failureCause_; }
    bool neverConnected() const override { return neverConnected_; }
    // Line changes, error counts and the end of the connection all arrive on the socket.
    bool announcesLineChanges() const override { return true; }
    bool connecting() const override {
        return state_ == State::Connecting || state_ == State::Negotiating;
    }

    // The connection is up and the server has the settings: written bytes go out now.
    bool ready() const { return state_ == State::Ready; }

  private:
    enum class State { Closed, Connecting, Negotiating, Ready, Gone };

    void onConnected();
    void onSocketError();
    void onSocketReadable();
    void onBytesWritten();
    void onAnswerTimeout();
    void onSlowConnect();
    // Takes what the socket holds, as far as the read limit allows.
    void pull(bool everything = false);
    void afterSession();
    void becomeReady();
    void sendControl(const QByteArray& request);
    void armAnswerTimer();
    void flushPending();
    // Ends the connection; the device is gone with text as the reason (cause: the same without
    // naming the device).
    void fail(const QString& text, const QString& cause);
    // Ends a connection that was never ready: "Cannot connect to HOST:PORT for URL: cause."
    void failToConnect(const QString& cause);
    void scheduleDelivery();
    // statusChanged on the next turn: the change may be found inside a read.
    void scheduleStatus();
    // Takes back the "Connecting…" text once it was shown.
    void endProgress();
    qsizetype available() const { return rx_.size() - rxHead_; }

    DeviceUrl url_;
    QString path_;
    std::unique_ptr<QTcpSocket> socket_;
    std::unique_ptr<ComPortSession> session_;
    State state_ = State::Closed;
    LineSettings settings_;
    Handshaking handshaking_ = Handshaking::None;
    bool dtr_ = true;
    bool rts_ = true;
    bool settingsSent_ = false;
    bool readNotification_ = false;
    bool writeNotification_ = false;
    bool progressShown_ = false;
    QByteArray rx_;
    qsizetype rxHead_ = 0;
    QByteArray pending_;
    QByteArray scratch_;
    QString failureText_;
    QString failureCause_;
    // The connection ended before the port was ready: the open failed.
    bool neverConnected_ = false;
    quint64 answersAtArm_ = 0;
    QTimer answerTimer_;
    QTimer slowTimer_;
    QTimer deliveryTimer_;
    QTimer statusTimer_;
};

// A device that opens network URLs with a NetSerialDevice and every other path with `other`.
std::unique_ptr<SerialDevice> withNetworkDevices(std::unique_ptr<SerialDevice> other);

}  // namespace lumarc
