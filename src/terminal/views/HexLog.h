#pragma once
// The Hex view's rows, without a window: the bytes received and sent become rows of up to 16
// bytes, marked RX or TX, with the offset of their first byte in that direction's stream and the
// time their first chunk came. A HexRowRule says where a row starts besides: at each chunk (the
// default), every N bytes, after a delimiter byte, or after a pause. A row holds one direction:
// bytes of the other one end the open row, so rows keep the order the bytes came in. At most a
// set number of rows is kept; the oldest go first. Rows are numbered absolutely, as LinesView
// counts lines.

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// Where a row starts, besides a full row and a change of direction.
enum class HexRowSplit { Chunk, Bytes, Delimiter, Gap };

inline constexpr int kDefaultHexFrameBytes = kHexRowBytes;
inline constexpr int kMaxHexFrameBytes = 4096;
inline constexpr std::uint8_t kDefaultHexDelimiter = 0x0A;
inline constexpr int kDefaultHexGapMs = 100;
inline constexpr int kMaxHexGapMs = 60000;

struct HexRowRule {
    HexRowSplit split = HexRowSplit::Chunk;
    // Bytes: a row starts every this many bytes of a direction's stream (1 to
    // kMaxHexFrameBytes; more than a row's worth goes on over several rows).
    int frameBytes = kDefaultHexFrameBytes;
    // Delimiter: a row ends after this byte.
    std::uint8_t delimiter = kDefaultHexDelimiter;
    // Gap: a chunk coming at least this many ms (1 to kMaxHexGapMs) after the direction's last
    // one starts a row.
    int gapMs = kDefaultHexGapMs;

    bool operator==(const HexRowRule&) const = default;
};

// The saved names of the splits, in the order of HexRowSplit.
const QStringList& hexRowSplitNames();
// The values typed for a rule, read strictly; each throws Failure naming a bad answer.
// A number of bytes from 1 to kMaxHexFrameBytes.
int hexFrameBytesOf(const QString& text);
// One byte in hex: "7E", "7e", "0x7E" (blanks around allowed).
std::uint8_t hexDelimiterOf(const QString& text);
// A pause in ms from 1 to kMaxHexGapMs.
int hexGapMsOf(const QString& text);
// "0x7E", as hexDelimiterOf reads it back.
QString hexDelimiterText(std::uint8_t delimiter);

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
    // Empties the log; the next bytes start a row.
    void clear();
    const HexRowRule& rule() const { return rule_; }
    // From the next bytes on; the open row ends.
    void setRule(const HexRowRule& rule);
    int rowLimit() const { return rowLimit_; }
    void setRowLimit(int rows);

    qint64 firstRow() const { return made_ - static_cast<qint64>(rows_.size()); }
    qint64 rowCount() const { return static_cast<qint64>(rows_.size()); }
    // A kept row by absolute number (an empty row outside the kept ones).
    HexRow row(qint64 number) const;

  private:
    // Where one direction's stream stands.
    struct Stream {
        qint64 offset = 0;
        // Bytes since the last row start the rule made (Bytes).
        int frameFill = 0;
        bool afterDelimiter = false;
        bool seen = false;
        qint64 lastTimeMs = 0;
    };

    void trim();

    int rowLimit_;
    HexRowRule rule_;
    qint64 made_ = 0;
    Stream received_;
    Stream sent_;
    // The last row may take more bytes of its direction.
    bool rowOpen_ = false;
    std::deque<HexRow> rows_;
};

}  // namespace lumarc
