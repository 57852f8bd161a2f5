#pragma once
// The client side of a Telnet connection to a serial port server (RFC 854/855 framing, RFC 1143
// style option negotiation, RFC 2217 com port control). Pure: bytes in, bytes out, no socket.
//
// It owns the negotiation state, the answers still awaited from the server, and the line state
// the server has notified. Promises:
// - data passes byte-exact: 0xFF is doubled on the way out and undoubled on the way in; with
//   binary mode refused, CR NUL is used as Telnet asks;
// - every refusal of ours is sent at most once per option, so a peer repeating a request cannot
//   make the reply grow with it;
// - a sub-negotiation longer than kMaxSubnegotiation ends the session with a protocol error,
//   whatever else the peer sends; memory stays bounded by that size;
// - a server answer that differs from the setting asked for becomes a refusal text, worded as a
//   local device's refusal, naming the device.

#include "serial/LineSettings.h"
#include "serial/SerialDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <deque>
#include <optional>

namespace lumarc {

namespace telnet {
inline constexpr quint8 kIac = 255;
inline constexpr quint8 kDont = 254;
inline constexpr quint8 kDo = 253;
inline constexpr quint8 kWont = 252;
inline constexpr quint8 kWill = 251;
inline constexpr quint8 kSb = 250;
inline constexpr quint8 kSe = 240;
inline constexpr quint8 kBinary = 0;
inline constexpr quint8 kSuppressGoAhead = 3;
inline constexpr quint8 kComPort = 44;
}  // namespace telnet

// RFC 2217 command codes as the client sends them; the server answers with code + 100.
namespace comport {
inline constexpr quint8 kSignature = 0;
inline constexpr quint8 kSetBaudRate = 1;
inline constexpr quint8 kSetDataSize = 2;
inline constexpr quint8 kSetParity = 3;
inline constexpr quint8 kSetStopSize = 4;
inline constexpr quint8 kSetControl = 5;
inline constexpr quint8 kNotifyLineState = 6;
inline constexpr quint8 kNotifyModemState = 7;
inline constexpr quint8 kFlowControlSuspend = 8;
inline constexpr quint8 kFlowControlResume = 9;
inline constexpr quint8 kSetLineStateMask = 10;
inline constexpr quint8 kSetModemStateMask = 11;
inline constexpr quint8 kPurgeData = 12;
inline constexpr quint8 kServerOffset = 100;

inline constexpr quint8 kControlNoFlow = 1;
inline constexpr quint8 kControlXonXoff = 2;
inline constexpr quint8 kControlHardware = 3;
inline constexpr quint8 kControlBreakOn = 5;
inline constexpr quint8 kControlBreakOff = 6;
inline constexpr quint8 kControlDtrOn = 8;
inline constexpr quint8 kControlDtrOff = 9;
inline constexpr quint8 kControlRtsOn = 11;
inline constexpr quint8 kControlRtsOff = 12;

inline constexpr quint8 kPurgeBoth = 3;

// Line-state bits the session asks to hear about: break, framing, parity, overrun.
inline constexpr quint8 kLineStateErrors = 0x1E;
inline constexpr quint8 kModemStateAll = 0xFF;
}  // namespace comport

inline constexpr qsizetype kMaxSubnegotiation = 256;

class ComPortSession {
  public:
    // deviceName names the device in refusal texts (the URL as the user wrote it).
    explicit ComPortSession(QString deviceName, bool ignoreSetControl = false);

    // The opening requests: WILL COM-PORT-OPTION and binary mode both ways, suppress go-ahead.
    QByteArray start();

    // Takes bytes from the server: data goes to data, anything to answer goes to reply.
    void receive(const char* bytes, qsizetype size, QByteArray& data, QByteArray& reply);

    // Appends data for the server, with 0xFF doubled (and CR NUL when not binary).
    void escape(const char* bytes, qsizetype size, QByteArray& out) const;

    // The requests for the line settings and flow control; each answer is awaited.
    QByteArray requestSettings(const LineSettings& settings, Handshaking handshaking);
    // Masks asking for error notifications and every modem line change.
    QByteArray requestNotifications();
    QByteArray requestDtr(bool on);
    QByteArray requestRts(bool on);
    QByteArray requestBreak(bool on);
    QByteArray requestPurge();

    // The server agreed to com port control / said it will not.
    bool comPortAccepted() const { return us_[telnet::kComPort] == OptionState::Yes; }
    bool comPortRefused() const { return comPortRefused_; }
    // Answers to settings still awaited.
    bool awaitingAnswers() const { return !awaited_.empty(); }
    // Grows with every awaited answer that arrives, so a caller can tell a silent server.
    quint64 answersSeen() const { return answers_; }
    // Texts of settings the server refused since the last call.
    QStringList takeRefusals();
    // Set once the peer broke the protocol; nothing more is taken after it.
    const QString& protocolError() const { return protocolError_; }
    // The server asked to hold output (FLOWCONTROL-SUSPEND) and has not released it yet.
    bool outputSuspended() const { return suspended_; }

    std::optional<ModemLines> modemLines() const { return modemLines_; }
    const LineCounters& counters() const { return counters_; }
    // true when lines, counts or suspension changed since the last call.
    bool takeStatusChange();

  private:
    enum class OptionState : quint8 { No, WantYes, Yes };
    enum class Parse : quint8 { Data, Iac, Verb, SubOption, Sub, SubIac, Cr };
    struct Awaited {
        quint8 command;
        QByteArray value;
        QString what;    // "speed", "parity" ...; empty: the answer is not checked
        QString wanted;  // the value asked for, as the refusal text shows it
    };

    void onOption(quint8 verb, quint8 option, QByteArray& reply);
    void onSubnegotiation(QByteArray& reply);
    void onComPortAnswer(quint8 command, const QByteArray& value, QByteArray& reply);
    QByteArray command(quint8 code, const QByteArray& value) const;
    QByteArray awaited(quint8 code, const QByteArray& value, const QString& what = {},
                       const QString& wanted = {});
    static bool wantUs(quint8 option);
    static bool wantHim(quint8 option);
    void send(QByteArray& reply, quint8 verb, quint8 option) const;

    QString deviceName_;
    bool ignoreSetControl_;
    std::array<OptionState, 256> us_{};
    std::array<OptionState, 256> him_{};
    std::array<bool, 256> refusedOnce_{};
    bool comPortRefused_ = false;
    bool signatureSent_ = false;
    Parse parse_ = Parse::Data;
    quint8 verb_ = 0;
    quint8 subOption_ = 0;
    QByteArray sub_;
    std::deque<Awaited> awaited_;
    QStringList refusals_;
    QString protocolError_;
    bool suspended_ = false;
    std::optional<ModemLines> modemLines_;
    LineCounters counters_;
    bool statusChanged_ = false;
    quint64 answers_ = 0;
};

}  // namespace lumarc
