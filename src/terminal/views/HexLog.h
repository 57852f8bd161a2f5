#pragma once
// The Hex view's rows, without a window: each chunk received or sent becomes rows of up to 16
// bytes (a chunk always starts a new row), marked RX or TX, with the offset of their first byte
// in that direction's stream and the time the chunk came. At most a set number of rows is
// kept; the oldest go first. Rows are numbered absolutely, as LinesView counts lines.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>

namespace lumarc {

inline constexpr int kHexRowBytes = 16;

struct HexRow {
    qint64 offset = 0;
    // Milliseconds since the epoch when the chunk came.
    qint64 timeMs = 0;
    bool sent = false;
    std::uint8_t count = 0;
    std::array<std::uint8_t, kHexRowBytes> bytes{};
};

enum class Timestamps { Off, TimeOfDay, SincePortOpen };

// "12:34:56.789 " (time of day) or "+00:01:02.345 " (since the port opened); empty when off.
QString timestampText(Timestamps mode, qint64 timeMs, qint64 portOpenedMs);
// "RX 00000010 41 42 43 ... |ABC|": direction, offset, the bytes in hex and the printable
// characters ('.' for the others). One space between fields and bytes: with a timestamp the row
// still fits the main window's first width, in a small font.
QString hexRowText(const HexRow& row);

class HexLog {
  public:
    explicit HexLog(int rowLimit);

    void append(const QByteArray& chunk, bool sent, qint64 timeMs);
    void clear();
    int rowLimit() const { return rowLimit_; }
    void setRowLimit(int rows);

    qint64 firstRow() const { return made_ - static_cast<qint64>(rows_.size()); }
    qint64 rowCount() const { return static_cast<qint64>(rows_.size()); }
    // A kept row by absolute number (an empty row outside the kept ones).
    HexRow row(qint64 number) const;

  private:
    void trim();

    int rowLimit_;
    qint64 made_ = 0;
    qint64 receivedOffset_ = 0;
    qint64 sentOffset_ = 0;
    std::deque<HexRow> rows_;
};

}  // namespace lumarc
