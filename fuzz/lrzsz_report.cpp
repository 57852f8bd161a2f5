// lrzsz's -vv report on stderr, as a far end's file names and a hostile stream can make it: fed
// in chunks cut where the input says, the reader keeps bounded text and every progress text
// it leads to is made without overflow.

#include "transfer/protocols/ProtocolRules.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumarc::LrzszReport report;
    // The first byte of each piece says how long the chunk after it is.
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        ++at;
        report.feed(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length)));
        at += length;
        qint64 elapsed = 0;
        std::memcpy(&elapsed, data + (at >= 8 ? at - 8 : 0), std::min<size_t>(8, at));
        (void)lumarc::transferProgressText(report.fileBytes(), report.fileSize(), elapsed);
        const int steps = lumarc::progressSteps(report.fileBytes(), report.fileSize(), 1000);
        if (steps < 0 || steps > 1000) {
            std::abort();
        }
    }
    if (report.reason().size() > 3 * 6 * 4096 + 16) {
        std::abort();
    }
    (void)report.fileName();
    return 0;
}
