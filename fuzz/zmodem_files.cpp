// The stream from a ZMODEM sender on its way to rz, cut into chunks where the input says: the
// filter holds a bounded amount, and what it passes on holds no file frame with a name of the
// sender's, however the frames are escaped, split, repeated or nested: a second filter over
// its output finds only Lumarc's names.

#include "transfer/protocols/ZmodemFiles.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

bool lumarcName(const QByteArray& name) {
    static const QRegularExpression ours(QStringLiteral("^(refused/)?[0-9]+$"));
    return ours.match(QString::fromLatin1(name)).hasMatch();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumarc::ZmodemFileFilter filter([](const QByteArray& name, qint64 announced) {
        return name.contains('/') || announced > 1000000 ? QStringLiteral("refused") : QString();
    });
    lumarc::ZmodemFileFilter check({});
    size_t at = 0;
    while (at < size) {
        // The first byte of each piece says how long the chunk after it is.
        const size_t length = std::min<size_t>(data[at] * 4U, size - at - 1);
        ++at;
        const QByteArray out =
            filter.feed(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length)));
        at += length;
        check.feed(out);
    }
    for (const lumarc::AnnouncedFile& file : check.files()) {
        if (!lumarcName(file.name)) {
            std::abort();
        }
    }
    return 0;
}
