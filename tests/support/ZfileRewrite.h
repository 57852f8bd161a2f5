#pragma once
// A hostile ZMODEM sender made of a real one: sz sends a file named placeholder, and this,
// between sz and the line, rewrites that file's ZFILE subpacket to carry another name (one
// sz cannot send: an absolute path that does not exist, a name with a '/' ...) and, when
// given, another size and mode. CRC and escapes are the tests' own (ZmodemBytes). For
// LrzszFarEnd's rewrite.

#include "support/ZmodemBytes.h"

#include <QByteArray>

namespace lumarc::test {

class ZfileRewrite {
  public:
    // info: "size mtime mode" as sz writes it; empty keeps sz's.
    ZfileRewrite(QByteArray placeholder, QByteArray name, QByteArray info = {})
        : placeholder_(std::move(placeholder) + '\0'),
          name_(std::move(name)),
          info_(std::move(info)) {}

    QByteArray operator()(const QByteArray& chunk) {
        held_ += chunk;
        if (done_) {
            return take(held_.size());
        }
        const qsizetype at = held_.indexOf(placeholder_);
        if (at < 0) {
            return take(std::max<qsizetype>(0, held_.size() - placeholder_.size()));
        }
        // The subpacket ends at ZDLE and ZCRCE..ZCRCW, then its CRC.
        qsizetype end = -1;
        for (qsizetype j = at; j + 1 < held_.size(); ++j) {
            if (held_[j] == kZdle) {
                const char c = held_[j + 1];
                if (c >= 'h' && c <= 'k') {
                    end = j;
                    break;
                }
                ++j;
            }
        }
        if (end < 0) {
            return {};
        }
        // The kind of the header nearest before the subpacket decides its CRC.
        const qsizetype bin32At = held_.lastIndexOf(kBin32Header, at);
        const bool crc32 = bin32At > held_.lastIndexOf(kBin16Header, at) &&
                           bin32At > held_.lastIndexOf(kHexHeader, at);
        const int crcBytes = crc32 ? 4 : 2;
        qsizetype after = end + 2;
        for (int k = 0; k < crcBytes; ++k) {
            if (after >= held_.size()) {
                return {};
            }
            after += held_[after] == kZdle ? 2 : 1;
        }
        if (after > held_.size()) {
            return {};
        }
        const QByteArray original = unescape(held_.mid(at, end - at));
        const QList<QByteArray> fields = original.split('\0');
        const QByteArray info = info_.isEmpty() ? fields.value(1) : info_;
        const QByteArray data = name_ + '\0' + info + '\0';
        const char terminator = held_[end + 1];
        QByteArray frame = zmodem::escape(data);
        frame += kZdle;
        frame += terminator;
        frame += zmodem::escape(crc32 ? zmodem::crc32Bytes(data + terminator)
                                      : zmodem::crc16Bytes(data + terminator));
        held_.replace(at, after - at, frame);
        done_ = true;
        return take(held_.size());
    }

  private:
    static constexpr char kZdle = zmodem::kZdle;
    static constexpr const char* kBin32Header =
        "*\x18"
        "C";
    static constexpr const char* kBin16Header =
        "*\x18"
        "A";
    static constexpr const char* kHexHeader =
        "*\x18"
        "B";

    QByteArray take(qsizetype n) {
        const QByteArray out = held_.left(n);
        held_.remove(0, n);
        return out;
    }
    static QByteArray unescape(const QByteArray& raw) {
        QByteArray out;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == kZdle && i + 1 < raw.size()) {
                out += char(raw[++i] ^ 0x40);
            } else {
                out += raw[i];
            }
        }
        return out;
    }

    QByteArray placeholder_;
    QByteArray name_;
    QByteArray info_;
    QByteArray held_;
    bool done_ = false;
};

}  // namespace lumarc::test
