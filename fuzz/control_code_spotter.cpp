// The far end's bytes, cut into chunks at arbitrary places with arbitrary clock steps: the
// spotter's verdict is the same however the bytes are cut (the introducers are counted across
// chunks), and once given it holds.

#include "terminal/views/ControlCodeSpotter.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte chooses the chunk size, the second the clock step between chunks (ms).
    const size_t chunk = 1 + data[0] % 16;
    const qint64 step = data[1] % 8;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    lumarc::ControlCodeSpotter whole;
    lumarc::ControlCodeSpotter cut;
    // All at once, at the time the last chunk comes; the cut stream, chunk by chunk.
    qint64 now = 0;
    bool spotted = false;
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(chunk)) {
        const bool before = spotted;
        spotted = cut.feed(bytes.mid(at, qsizetype(chunk)), now);
        if (before && !spotted) {
            std::abort();
        }
        now += step;
    }
    // Spread over time, the cut stream may spot less than all at once, never more.
    if (spotted && !whole.feed(bytes, 0)) {
        std::abort();
    }
    if (step == 0 && whole.spotted() != spotted) {
        std::abort();
    }
    return 0;
}
