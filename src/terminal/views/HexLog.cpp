/*
 * Cuts received and sent byte chunks into rows of up to 16 bytes, and turns rows, times and typed
 * rule values into or out of text. append copies a chunk piece by piece into the last row or a new
 * one; each direction keeps its own offset and split state between calls, so a frame or delimiter
 * may fall anywhere in the chunks. made_ counts the rows ever made, and a row's number follows
 * from it and the number kept, so dropping old rows never renumbers the others. The text functions
 * hold no state of the log.
 */
#include "terminal/views/HexLog.h"

#include "common/Failure.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace lumarc {
namespace {

constexpr qint64 kMsPerSecond = 1000;
constexpr qint64 kMsPerMinute = 60 * kMsPerSecond;
constexpr qint64 kMsPerHour = 60 * kMsPerMinute;
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;
// How much of a refused answer its message quotes.
constexpr int kQuotedAnswer = 20;

// Narrower than QChar::isDigit, which also takes the digits of other scripts.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A whole number from low to high, digits only (blanks around allowed); what names the value
// in the refusal.
int wholeNumberOf(const QString& text, int low, int high, const QString& what) {
    const QString trimmed = text.trimmed();
    // all_of is true for an empty range, so emptiness is tested apart. Signs fail here, although
    // toInt would take them; a number too long for an int passes here and is refused by toInt
    // through ok.
    bool ok = !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(), isAsciiDigit);
    const int value = ok ? trimmed.toInt(&ok) : 0;
    if (!ok || value < low || value > high) {
        throw Failure(QStringLiteral("\"%1\" is no %2 from %3 to %4.")
                          .arg(text.left(kQuotedAnswer), what)
                          .arg(low)
                          .arg(high));
    }
    return value;
}

}  // namespace

QString timestampText(Timestamps mode, qint64 timeMs, qint64 portOpenedMs) {
    switch (mode) {
        case Timestamps::Off:
            return {};
        case Timestamps::TimeOfDay:
            return QDateTime::fromMSecsSinceEpoch(timeMs).time().toString(
                       QStringLiteral("HH:mm:ss.zzz")) +
                   QLatin1Char(' ');
        case Timestamps::SincePortOpen: {
            // A time before the port opened shows as zero, not as a negative. 3723004 ms gives
            // "+01:02:03.004 "; from 100 hours on the hours simply take a third digit.
            const qint64 elapsed = std::max<qint64>(timeMs - portOpenedMs, 0);
            return QStringLiteral("+%1:%2:%3.%4 ")
                .arg(elapsed / kMsPerHour, 2, 10, QLatin1Char('0'))
                .arg(elapsed % kMsPerHour / kMsPerMinute, 2, 10, QLatin1Char('0'))
                .arg(elapsed % kMsPerMinute / kMsPerSecond, 2, 10, QLatin1Char('0'))
                .arg(elapsed % kMsPerSecond, 3, 10, QLatin1Char('0'));
        }
    }
    return {};
}

QString hexRowText(const HexRow& row) {
    static const char kDigits[] = "0123456789ABCDEF";
    QString out = row.sent ? QStringLiteral("TX ") : QStringLiteral("RX ");
    out += QStringLiteral("%1 ").arg(row.offset, 8, 16, QLatin1Char('0')).toUpper();
    QString printable;
    for (int i = 0; i < kHexRowBytes; ++i) {
        if (i < row.count) {
            const std::uint8_t byte = row.bytes[static_cast<std::size_t>(i)];
            out += QLatin1Char(kDigits[byte >> 4]);
            out += QLatin1Char(kDigits[byte & 0xF]);
            out += QLatin1Char(' ');
            // Bytes from 0x80 up become '.' whether char is signed (negative, below the first
            // printable) or unsigned (above the last).
            const char c = static_cast<char>(byte);
            printable +=
                (c >= kFirstPrintable && c <= kLastPrintable) ? QLatin1Char(c) : QLatin1Char('.');
        } else {
            // Three blanks stand for each missing byte, so the character column starts at the same
            // place in short and full rows.
            out += QStringLiteral("   ");
        }
    }
    return out + QLatin1Char('|') + printable + QLatin1Char('|');
}

const QStringList& hexRowSplitNames() {
    static const QStringList names{QStringLiteral("Chunk"), QStringLiteral("Bytes"),
                                   QStringLiteral("Delimiter"), QStringLiteral("Gap")};
    return names;
}

int hexFrameBytesOf(const QString& text) {
    return wholeNumberOf(text, 1, kMaxHexFrameBytes, QStringLiteral("number of bytes"));
}

int hexGapMsOf(const QString& text) {
    return wholeNumberOf(text, 1, kMaxHexGapMs, QStringLiteral("pause in milliseconds"));
}

std::uint8_t hexDelimiterOf(const QString& text) {
    QString digits = text.trimmed();
    // "0x0A" leaves "0A", read as 10, while "0x" alone leaves nothing and is refused. At most two
    // digits are let through, so the value can't pass 255 and needs no range check.
    if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        digits = digits.mid(2);
    }
    bool ok = !digits.isEmpty() && digits.size() <= 2 &&
              std::all_of(digits.begin(), digits.end(), [](QChar c) {
                  return isAsciiDigit(c) ||
                         (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
              });
    const int byte = ok ? digits.toInt(&ok, 16) : 0;
    if (!ok) {
        throw Failure(QStringLiteral("\"%1\" is no byte in hex from 00 to FF, such as 7E or 0x0A.")
                          .arg(text.left(kQuotedAnswer)));
    }
    return static_cast<std::uint8_t>(byte);
}

QString hexDelimiterText(std::uint8_t delimiter) {
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(delimiter, 2, 16, QLatin1Char('0')).toUpper();
}

// The limit is at least 1 because append uses rows_.back() whenever a row is open: the newest row
// must survive trimming.
HexLog::HexLog(int rowLimit) : rowLimit_(std::max(rowLimit, 1)) {}

void HexLog::setRule(const HexRowRule& rule) {
    rule_ = rule;
    // append divides by frameBytes for a remainder, so zero must not get in.
    rule_.frameBytes = std::clamp(rule.frameBytes, 1, kMaxHexFrameBytes);
    rule_.gapMs = std::clamp(rule.gapMs, 1, kMaxHexGapMs);
    for (Stream* stream : {&received_, &sent_}) {
        // Counting restarts with the next byte. The offset and last time stay, so offsets run on
        // and a Gap rule can measure from the chunk before the change.
        stream->frameFill = 0;
        stream->afterDelimiter = false;
    }
    rowOpen_ = false;
}

void HexLog::append(const QByteArray& chunk, bool sent, qint64 timeMs) {
    if (chunk.isEmpty()) {
        return;
    }
    Stream& stream = sent ? sent_ : received_;
    const HexRowSplit split = rule_.split;
    // The pause is measured within one direction: with gapMs 100 and a last chunk at 1000, one at
    // 1100 starts a row and one at 1099 does not. The first chunk has no pause before it.
    bool starts = split == HexRowSplit::Chunk || (split == HexRowSplit::Gap && stream.seen &&
                                                  timeMs - stream.lastTimeMs >= rule_.gapMs);
    qsizetype at = 0;
    // A chunk far larger than the rows kept only keeps its tail (its rows are known ahead).
    const qsizetype keepBytes = static_cast<qsizetype>(rowLimit_) * kHexRowBytes;
    if (split == HexRowSplit::Chunk && chunk.size() > keepBytes) {
        // Rounded down to whole rows: with 2 rows kept, a chunk of 50 bytes skips 16 and writes
        // 34. At least rowLimit_ rows are still written, so all older ones are pushed out, and
        // counting the skipped rows keeps numbers and offsets as if they had been made.
        at = (chunk.size() - keepBytes) / kHexRowBytes * kHexRowBytes;
        made_ += at / kHexRowBytes;
        stream.offset += at;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.constData());
    while (at < chunk.size()) {
        starts = starts || (split == HexRowSplit::Bytes && stream.frameFill == 0) ||
                 (split == HexRowSplit::Delimiter && stream.afterDelimiter);
        // rowOpen_ comes before rows_.back(), since the deque may be empty while no row is open.
        if (starts || !rowOpen_ || rows_.back().sent != sent ||
            rows_.back().count == kHexRowBytes) {
            HexRow row;
            row.offset = stream.offset;
            row.timeMs = timeMs;
            row.sent = sent;
            rows_.push_back(row);
            ++made_;
            rowOpen_ = true;
        }
        HexRow& row = rows_.back();
        qsizetype take = std::min<qsizetype>(kHexRowBytes - row.count, chunk.size() - at);
        if (split == HexRowSplit::Bytes) {
            // Stops at the frame's end: frames of 20 bytes give rows of 16 and 4, then the
            // remainder returns to 0 and the next byte starts a row.
            take = std::min<qsizetype>(take, rule_.frameBytes - stream.frameFill);
            stream.frameFill = static_cast<int>((stream.frameFill + take) % rule_.frameBytes);
        } else if (split == HexRowSplit::Delimiter) {
            const auto* end = data + at + take;
            const auto* hit = std::find(data + at, end, rule_.delimiter);
            // The delimiter stays in the row it ends: with 0x0A, the bytes 41 0A 42 give a take of
            // 2, and 42 opens the next row, even in a later chunk.
            take = hit == end ? take : hit - (data + at) + 1;
            stream.afterDelimiter = hit != end;
        }
        std::copy_n(data + at, take, row.bytes.begin() + row.count);
        row.count = static_cast<std::uint8_t>(row.count + take);
        at += take;
        stream.offset += take;
        starts = false;
        // Trimmed as it goes: a long chunk of delimiters makes a row a byte.
        if (static_cast<qint64>(rows_.size()) > rowLimit_) {
            // One is enough, as a pass adds at most one row.
            rows_.pop_front();
        }
    }
    stream.seen = true;
    stream.lastTimeMs = timeMs;
}

void HexLog::clear() {
    // made_ and the offsets are left alone: after 5 rows the next one is number 5, and no old
    // number comes to mean a new row.
    rows_.clear();
    rowOpen_ = false;
}

void HexLog::setRowLimit(int rows) {
    rowLimit_ = std::max(rows, 1);
    trim();
}

void HexLog::trim() {
    while (static_cast<qint64>(rows_.size()) > rowLimit_) {
        rows_.pop_front();
    }
}

HexRow HexLog::row(qint64 number) const {
    // With 120 rows made and 100 kept, the first is number 20 and row 25 sits at index 5.
    const qint64 index = number - firstRow();
    if (index < 0 || index >= rowCount()) {
        return {};
    }
    return rows_[static_cast<std::size_t>(index)];
}

}  // namespace lumarc
