#pragma once
// The serial line settings as values, and the settings string ("19200,n,8,1") they are read
// from and reported as. Pure functions: no device, no window.

#include <QString>
#include <QtGlobal>

namespace lumarc {

enum class StopBits { One, OneAndHalf, Two };

// Flow-control codes (Handshaking).
inline constexpr int kHandshakeNone = 0;
inline constexpr int kHandshakeXonXoff = 1;
inline constexpr int kHandshakeRts = 2;
inline constexpr int kHandshakeXonRts = 3;

struct LineSettings {
    qint32 speed = 19200;
    char parity = 'n';  // n, e, o, m, s
    int dataBits = 8;   // 5..8
    StopBits stopBits = StopBits::One;

    bool parityEnabled() const { return parity != 'n'; }
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Reads "speed,parity,data,stop" (parity in either case, surrounding blanks ignored). Throws
// Failure with a text naming the refused part and the values allowed.
LineSettings parseSettings(const QString& text);
// The reported form: lower-case parity, stop bits 1, 1.5 or 2.
QString formatSettings(const LineSettings& settings);

// Throws Failure unless code is a flow-control code.
void checkHandshaking(int code);

}  // namespace lumarc
