// The Hex view's row splitting fed both directions' bytes at clock steps the input chooses,
// under the rule the input chooses, checked for what it promises:
// - no row is empty or longer than kHexRowBytes, and the log keeps within its row limit;
// - each direction's kept rows are its stream's bytes, in order, at their offsets;
// - a row of one direction never takes bytes that came after bytes of the other (rows keep
//   the order of arrival);
// - by the rule: a delimiter is only ever a row's last byte; with Bytes no row crosses a
//   multiple of N in its stream; with Chunk every chunk starts a row.
//
// Input: a rule header of four bytes (split, N's low and high byte, the delimiter or the gap),
// then records of a header byte and a length byte (0 to 63 used) and that many bytes. The
// header's low bit picks the direction (1: sent) and the high seven step the clock by 0 to 127
// ms.

#include "terminal/views/HexLog.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace lumarc;

constexpr int kFuzzRowLimit = 40;
constexpr size_t kLengthMask = 63;
constexpr size_t kRuleBytes = 4;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

struct Direction {
    QByteArray stream;
    // Where in the whole sequence of arrivals each byte came.
    std::vector<size_t> arrival;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kRuleBytes) {
        return 0;
    }
    HexRowRule rule;
    rule.split = static_cast<HexRowSplit>(data[0] % 4);
    rule.frameBytes = data[1] | (data[2] << 8);
    rule.delimiter = data[3];
    rule.gapMs = data[3];
    HexLog log(kFuzzRowLimit);
    log.setRule(rule);
    const HexRowRule& kept = log.rule();
    check(kept.frameBytes >= 1 && kept.frameBytes <= kMaxHexFrameBytes);
    check(kept.gapMs >= 1 && kept.gapMs <= kMaxHexGapMs);

    Direction directions[2];
    qint64 now = 0;
    size_t chunkNumber = 0;
    size_t at = kRuleBytes;
    while (at + 2 <= size) {
        const uint8_t header = data[at];
        const size_t length = std::min<size_t>(data[at + 1] & kLengthMask, size - at - 2);
        const QByteArray bytes(reinterpret_cast<const char*>(data) + at + 2,
                               static_cast<qsizetype>(length));
        at += 2 + length;
        const bool sent = (header & 1) != 0;
        now += header >> 1;
        const qint64 rowsBefore = log.firstRow() + log.rowCount();
        log.append(bytes, sent, now);
        Direction& direction = directions[sent ? 1 : 0];
        if (!bytes.isEmpty()) {
            ++chunkNumber;
            // The chunk's first byte opens a row under the chunk rule.
            if (kept.split == HexRowSplit::Chunk) {
                check(log.firstRow() + log.rowCount() > rowsBefore);
                check(log.row(rowsBefore).offset == direction.stream.size() ||
                      log.row(rowsBefore).count == 0);
            }
        }
        direction.stream += bytes;
        direction.arrival.insert(direction.arrival.end(), static_cast<size_t>(bytes.size()),
                                 chunkNumber);

        check(log.rowCount() <= kFuzzRowLimit);
        size_t lastArrival = 0;
        qint64 nextOffset[2] = {-1, -1};
        for (qint64 n = log.firstRow(); n < log.firstRow() + log.rowCount(); ++n) {
            const HexRow row = log.row(n);
            check(row.count >= 1 && row.count <= kHexRowBytes);
            const Direction& of = directions[row.sent ? 1 : 0];
            qint64& expected = nextOffset[row.sent ? 1 : 0];
            check(expected < 0 || row.offset == expected);
            expected = row.offset + row.count;
            check(expected <= of.stream.size());
            const QByteArray rowBytes(reinterpret_cast<const char*>(row.bytes.data()), row.count);
            check(of.stream.mid(row.offset, row.count) == rowBytes);
            const size_t firstArrival = of.arrival[static_cast<size_t>(row.offset)];
            check(firstArrival >= lastArrival);
            lastArrival = of.arrival[static_cast<size_t>(expected - 1)];
            if (kept.split == HexRowSplit::Delimiter) {
                for (int i = 0; i + 1 < row.count; ++i) {
                    check(row.bytes[static_cast<size_t>(i)] != kept.delimiter);
                }
            } else if (kept.split == HexRowSplit::Bytes) {
                check(row.offset / kept.frameBytes == (expected - 1) / kept.frameBytes);
            }
        }
        // The newest row of a direction ends where its stream does.
        for (int d = 0; d < 2; ++d) {
            check(nextOffset[d] < 0 || nextOffset[d] == directions[d].stream.size());
        }
    }
    return 0;
}
