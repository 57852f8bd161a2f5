/*
 * Scans each chunk for ESC followed by a bracket and keeps the times of the latest hits in a ring.
 * Once spotted, the result holds until reset().
 */
#include "terminal/views/ControlCodeSpotter.h"

namespace lumarc {
namespace {

constexpr char kEsc = '\x1b';

bool introduces(char byte) {
    return byte == '[' || byte == ']';
}

}  // namespace

bool ControlCodeSpotter::feed(const QByteArray& bytes, qint64 nowMs) {
    if (spotted_ || bytes.isEmpty()) {
        return spotted_;
    }
    qsizetype at = 0;
    if (afterEsc_) {
        afterEsc_ = false;
        // If the byte is no introducer, the search starts at 0, as it may itself be an ESC.
        if (introduces(bytes.front())) {
            note(nowMs);
            at = 1;
        }
    }
    while (!spotted_) {
        const qsizetype esc = bytes.indexOf(kEsc, at);
        if (esc < 0) {
            break;
        }
        if (esc + 1 == bytes.size()) {
            afterEsc_ = true;
            break;
        }
        if (introduces(bytes.at(esc + 1))) {
            note(nowMs);
        }
        // Only the ESC is skipped, so in ESC ESC [ the second one still counts.
        at = esc + 1;
    }
    return spotted_;
}

void ControlCodeSpotter::note(qint64 nowMs) {
    times_[static_cast<size_t>(next_)] = nowMs;
    next_ = (next_ + 1) % kControlCodesSpotted;
    if (count_ < kControlCodesSpotted) {
        ++count_;
    }
    // Full ring: the oldest of the last few is where next_ points now.
    if (count_ == kControlCodesSpotted &&
        nowMs - times_[static_cast<size_t>(next_)] <= kControlCodeWindowMs) {
        spotted_ = true;
    }
}

void ControlCodeSpotter::reset() {
    *this = ControlCodeSpotter();
}

}  // namespace lumarc
