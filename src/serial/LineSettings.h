#pragma once
// The serial line settings as values, and the settings string ("19200,n,8,1") they are read
// from and reported as. Pure functions: no device, no window.

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace lumarc {

enum class StopBits { One, OneAndHalf, Two };
enum class Parity { None, Even, Odd, Mark, Space };
// Flow control as the device layer takes it; the component's Handshaking codes 0..3 map onto
// it in this order.
enum class Handshaking { None, XonXoff, Rts, XonRts };

// The speeds the command line and the properties dialog take, in bits per second (the
// component itself takes any positive speed the device accepts).
inline constexpr int kMinimumSpeed = 50;
inline constexpr int kMaximumSpeed = 12000000;

// Flow-control codes (Handshaking), as the component's property and the saved settings have them.
inline constexpr int kHandshakeNone = 0;
inline constexpr int kHandshakeXonXoff = 1;
inline constexpr int kHandshakeRts = 2;
inline constexpr int kHandshakeXonRts = 3;

struct LineSettings {
    qint32 speed = 19200;
    Parity parity = Parity::None;
    int dataBits = 8;  // 5..8
    StopBits stopBits = StopBits::One;

    bool parityEnabled() const { return parity != Parity::None; }
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Reads "speed,parity,data,stop" (parity in either case, surrounding blanks ignored). Throws
// Failure with a text naming the refused part and the values allowed.
LineSettings parseSettings(const QString& text);
// The reported form: lower-case parity, stop bits 1, 1.5 or 2.
QString formatSettings(const LineSettings& settings);

// Bits one character takes on the wire: the start bit, the data bits, a parity bit when there is
// parity, and the stop bits (1.5 as the setting says, although the tty sends 2).
double bitsPerCharacter(const LineSettings& settings);
// How long one character takes on the wire at the settings' speed.
std::chrono::nanoseconds characterTime(const LineSettings& settings);

// The settings string's letter for a parity (n, e, o, m, s).
char parityLetter(Parity parity);

// The flow control a Handshaking code stands for; throws Failure unless code is 0..3.
Handshaking handshakingFromCode(int code);
int handshakingCode(Handshaking handshaking);

}  // namespace lumarc
