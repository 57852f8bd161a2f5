#include "serial/ParityMarks.h"

namespace lumarc {

namespace {
constexpr char kMark = char(0xFF);
constexpr char kErrorFlag = char(0x00);
}  // namespace

ParityMarkDecoder::Counts ParityMarkDecoder::decode(const char* raw, qsizetype size,
                                                    std::optional<char> replacement,
                                                    QByteArray& out) {
    Counts counts;
    for (qsizetype i = 0; i < size; ++i) {
        const char byte = raw[i];
        switch (state_) {
            case State::Plain:
                if (byte == kMark) {
                    state_ = State::SawFF;
                } else {
                    out.append(byte);
                }
                break;
            case State::SawFF:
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
                break;
            case State::SawFF00:
                if (byte == kErrorFlag) {
                    ++counts.breaks;
                } else {
                    ++counts.badBytes;
                    out.append(replacement.value_or(byte));
                }
                state_ = State::Plain;
                break;
        }
    }
    return counts;
}

QByteArray ParityMarkDecoder::takeHeld() {
    QByteArray held;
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
