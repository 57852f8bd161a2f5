/*
 * Turns marked tty input back into the received bytes, one read at a time. decode() runs a
 * three-state machine whose state outlives the call, so a mark may be cut at any point between two
 * reads, while the counts it returns cover that call alone. takeHeld() gives back the bytes of an
 * unfinished mark and returns the machine to its plain state.
 */
#include "serial/ParityMarks.h"

#include <cstring>

namespace lumarc {

namespace {
constexpr char kMark = char(0xFF);
constexpr char kErrorFlag = char(0x00);
}  // namespace

ParityMarkDecoder::Counts ParityMarkDecoder::decode(const char* raw, qsizetype size,
                                                    std::optional<char> replacement,
                                                    QByteArray& out) {
    Counts counts;
    qsizetype i = 0;
    // Without a replacement, 41 FF 00 42 appends 41 and 42 and counts one bad byte. If the read
    // stops after the 00, the next call starts in SawFF00 and takes the 42.
    while (i < size) {
        if (state_ == State::Plain) {
            // The bytes up to the next mark go out in one piece: this runs on every read.
            const auto* mark =
                static_cast<const char*>(std::memchr(raw + i, kMark, size_t(size - i)));
            const qsizetype end = mark ? mark - raw : size;
            out.append(raw + i, end - i);
            if (!mark) {
                break;
            }
            state_ = State::SawFF;
            i = end + 1;
            continue;
        }
        const char byte = raw[i++];
        if (state_ == State::SawFF) {
            if (byte == kMark) {
                out.append(kMark);
                state_ = State::Plain;
            } else if (byte == kErrorFlag) {
                state_ = State::SawFF00;
            } else {
                // Not a mark the tty makes; keep both bytes rather than lose one.
                out.append(kMark);
                out.append(byte);
                state_ = State::Plain;
            }
        } else {
            if (byte == kErrorFlag) {
                ++counts.breaks;
            } else {
                ++counts.badBytes;
                out.append(replacement.value_or(byte));
            }
            state_ = State::Plain;
        }
    }
    return counts;
}

QByteArray ParityMarkDecoder::takeHeld() {
    QByteArray held;
    // SawFF00 passes both tests, so the bytes come out in arrival order, FF then 00.
    if (state_ != State::Plain) {
        held.append(kMark);
    }
    if (state_ == State::SawFF00) {
        held.append(kErrorFlag);
    }
    state_ = State::Plain;
    return held;
}

}  // namespace lumarc
