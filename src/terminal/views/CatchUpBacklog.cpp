/*
 * Keeps waiting bytes in one array, appended by add() and removed from the front by take();
 * missed_ marks where the live ones begin.
 */
#include "terminal/views/CatchUpBacklog.h"

#include <algorithm>

namespace lumarc {

bool CatchUpBacklog::add(const QByteArray& bytes, bool shown) {
    if (shown && bytes_.isEmpty()) {
        return true;
    }
    // Behind the bytes still waiting, in order.
    bytes_ += bytes;
    if (shown) {
        return false;
    }
    if (bytes_.size() > kVtCatchUpBytes) {
        qsizetype cut = bytes_.size() - kVtCatchUpBytes;
        const qsizetype lineStart = bytes_.indexOf('\n', cut);
        // The cut moves on to a line start only if that costs under 1 MiB more.
        if (lineStart >= 0 && lineStart - cut < kVtCatchUpBytes / 2) {
            cut = lineStart + 1;
        }
        bytes_.remove(0, cut);
    }
    // Bytes left from an unfinished catch-up count as missed too.
    missed_ = bytes_.size();
    return false;
}

CatchUpBacklog::Slice CatchUpBacklog::take() {
    const qsizetype missed = std::min(missed_, bytes_.size());
    // With 100 KiB missed and 10 KiB live, the slices are 64, 36 and 10 KiB, only the last live.
    const qsizetype count = std::min(missed > 0 ? missed : bytes_.size(), kVtCatchUpSlice);
    Slice slice{bytes_.left(count), missed == 0};
    bytes_.remove(0, count);
    missed_ = std::max<qsizetype>(missed - count, 0);
    return slice;
}

}  // namespace lumarc
