/*
 * Turns byte chunks into numbered rows for a hex dump and formats those rows and their times as
 * text. An append cuts the chunk into rows, moves that direction's stream offset on by the chunk's
 * full size, then trims the oldest rows down to the limit. Row numbers come from a running total
 * of rows made, so trimming or clearing never renumbers the rows still kept.
 */
#include "terminal/views/HexLog.h"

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
            // A time before the port opened counts as zero. 3723004 ms gives "+01:02:03.004 ";
            // hours past 99 simply take more digits.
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
            // Bytes from 0x80 up become '.' whether char is signed (negative, below the range) or
            // unsigned (above it).
            const char c = static_cast<char>(byte);
            printable +=
                (c >= kFirstPrintable && c <= kLastPrintable) ? QLatin1Char(c) : QLatin1Char('.');
        } else {
            // Blank cells keep the character column in the same place when a row has fewer than 16
            // bytes.
            out += QStringLiteral("   ");
        }
    }
    return out + QLatin1Char('|') + printable + QLatin1Char('|');
}

HexLog::HexLog(int rowLimit) : rowLimit_(std::max(rowLimit, 1)) {}

void HexLog::append(const QByteArray& chunk, bool sent, qint64 timeMs) {
    qint64& offset = sent ? sentOffset_ : receivedOffset_;
    // A chunk far larger than the rows kept only keeps its tail.
    qsizetype start = 0;
    const qsizetype keepBytes = static_cast<qsizetype>(rowLimit_) * kHexRowBytes;
    if (chunk.size() > keepBytes) {
        // Rounding down to whole rows keeps offsets on the chunk's 16-byte grid. With a limit of 2
        // rows, a 50-byte chunk starts at 16 and makes rows at 16, 32 and 48; trim() then drops
        // the first.
        start = (chunk.size() - keepBytes) / kHexRowBytes * kHexRowBytes;
        // Skipped rows still count as made. At least a full limit of new rows follows, so trim()
        // removes all older rows and the numbering stays unbroken.
        made_ += start / kHexRowBytes;
    }
    for (qsizetype at = start; at < chunk.size(); at += kHexRowBytes) {
        HexRow row;
        row.offset = offset + at;
        row.timeMs = timeMs;
        row.sent = sent;
        row.count = static_cast<std::uint8_t>(std::min<qsizetype>(kHexRowBytes, chunk.size() - at));
        std::copy_n(reinterpret_cast<const std::uint8_t*>(chunk.constData()) + at, row.count,
                    row.bytes.begin());
        rows_.push_back(row);
        ++made_;
    }
    offset += chunk.size();
    trim();
}

void HexLog::clear() {
    // The total and both stream offsets stay, so the next row takes the next number and its offset
    // continues the stream.
    rows_.clear();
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
    const qint64 index = number - firstRow();
    if (index < 0 || index >= rowCount()) {
        return {};
    }
    return rows_[static_cast<std::size_t>(index)];
}

}  // namespace lumarc
