#pragma once
// ZMODEM frames built by the tests themselves, from the protocol (CRCs, ZDLE escapes, hex and
// binary headers), so tests of the frame reader do not lean on the code under test.

#include <QByteArray>

namespace lumarc::test::zmodem {

inline constexpr char kZdle = 0x18;
inline constexpr unsigned char kZfile = 4;
inline constexpr unsigned char kZsinit = 2;
inline constexpr unsigned char kZdata = 10;

inline quint16 crc16(const QByteArray& data) {
    quint16 crc = 0;
    for (const char c : data) {
        crc ^= quint16(static_cast<unsigned char>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        }
    }
    return crc;
}

inline quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xffffffffU;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xedb88320U : crc >> 1;
        }
    }
    return ~crc;
}

// Every control character (and its high-bit twin) as ZDLE and the character xor 0x40.
inline QByteArray escape(const QByteArray& data) {
    QByteArray out;
    for (const char c : data) {
        if ((static_cast<unsigned char>(c) & 0x60) == 0) {
            out += kZdle;
            out += char(c ^ 0x40);
        } else {
            out += c;
        }
    }
    return out;
}

inline QByteArray crc16Bytes(const QByteArray& data) {
    const quint16 crc = crc16(data);
    return QByteArray(1, char(crc >> 8)) + QByteArray(1, char(crc & 0xff));
}

inline QByteArray crc32Bytes(const QByteArray& data) {
    const quint32 crc = crc32(data);
    QByteArray bytes;
    for (int k = 0; k < 4; ++k) {
        bytes += char(crc >> (8 * k));
    }
    return bytes;
}

enum class Kind { Hex, Binary16, Binary32 };

// A header of type with four flag bytes.
inline QByteArray header(Kind kind, unsigned char type,
                         const QByteArray& flags = QByteArray(4, 0)) {
    const QByteArray body = QByteArray(1, char(type)) + flags;
    switch (kind) {
        case Kind::Hex:
            return QByteArray(
                       "**\x18"
                       "B") +
                   (body + crc16Bytes(body)).toHex() + "\r\x8a\x11";
        case Kind::Binary16:
            return QByteArray(
                       "*\x18"
                       "A") +
                   escape(body + crc16Bytes(body));
        case Kind::Binary32:
            return QByteArray(
                       "*\x18"
                       "C") +
                   escape(body + crc32Bytes(body));
    }
    return {};
}

// A subpacket ending in ending ('h'..'k'), with the CRC its header's kind asks for.
inline QByteArray subpacket(Kind kind, const QByteArray& data, char ending = 'k') {
    const QByteArray summed = data + ending;
    const QByteArray crc = kind == Kind::Binary32 ? crc32Bytes(summed) : crc16Bytes(summed);
    return escape(data) + kZdle + ending + escape(crc) + (ending == 'k' ? "\x11" : "");
}

// A whole ZFILE frame: name, NUL, info, NUL.
inline QByteArray fileFrame(Kind kind, const QByteArray& name, const QByteArray& info = "5") {
    return header(kind, kZfile) + subpacket(kind, name + '\0' + info + '\0');
}

}  // namespace lumarc::test::zmodem
