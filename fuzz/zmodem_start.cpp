// The received stream the ZMODEM auto-start watch sees, in chunks cut where the input says: it
// answers every chunk without reading past it, and finds a header wherever one ends.

#include "transfer/protocols/ProtocolRules.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumarc::ZmodemStartWatch watch;
    lumarc::ZmodemStartWatch whole;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    int found = 0;
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at] % 16U + 1U, size - at);
        found += watch.feed(reinterpret_cast<const char*>(data + at), qsizetype(length)) ? 1 : 0;
        at += length;
    }
    // Cut anywhere, the stream holds a header exactly when it holds one read at once.
    const bool once = whole.feed(all);
    if ((found > 0) != once) {
        std::abort();
    }
    return 0;
}
