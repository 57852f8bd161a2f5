// The timeline's line joining fed two sources' bytes at clock steps the input chooses, checked
// for what it promises:
// - lines join the list in the order of their first bytes' stamps;
// - no line is longer than the bound, and none holds a control character or a lone surrogate;
// - the list keeps within its bounds of lines and characters;
// - nothing is shown before nextDeadline(), and nothing waits once every source has ended;
// - a source that sent only ASCII gets its bytes back, in order, with the line ends taken out
//   and its control characters in their visible forms.
//
// Input: records of a header byte, a length byte (0 to 63 used) and that many bytes. The
// header's low bit picks the source, bits 1 and 2 pick an action (bytes, a quiet check at the
// new time, an end of the source, bytes again), and the high five bits step the clock by
// 0 to 31 times 20 ms.

#include "session/TimelineLines.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace lumarc;

constexpr qsizetype kFuzzMaxLines = 64;
constexpr qsizetype kFuzzMaxChars = 3000;
constexpr qint64 kStepMs = 20;
constexpr size_t kLengthMask = 63;
constexpr int kSources = 2;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void checkText(const QString& text) {
    check(text.size() <= kTimelineMaxLineChars);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        check(c.unicode() >= 0x20 && c.unicode() != 0x7F &&
              !(c.unicode() >= 0x80 && c.unicode() < 0xA0));
        if (c.isHighSurrogate()) {
            check(i + 1 < text.size() && text[i + 1].isLowSurrogate());
            ++i;
        } else {
            check(!c.isLowSurrogate());
        }
    }
}

// What an ASCII stream shows: its line ends gone, its controls as their pictures.
QString asciiModel(const QByteArray& stream) {
    QString shown;
    for (const char byte : stream) {
        if (byte == '\r' || byte == '\n') {
            continue;
        }
        shown += visibleControl(static_cast<uchar>(byte)).isEmpty()
                     ? QString(QLatin1Char(byte))
                     : visibleControl(static_cast<uchar>(byte));
    }
    return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TimelineLines lines(kFuzzMaxLines, kFuzzMaxChars);
    qint64 lastStamp = -1;
    QString shown[kSources];
    lines.setAdded([&](const TimelineLine& line) {
        check(line.monoMs >= lastStamp);
        lastStamp = line.monoMs;
        checkText(line.text);
        check(line.source >= 0 && line.source < kSources);
        shown[line.source] += line.text;
    });
    QByteArray streams[kSources];
    bool ascii[kSources] = {true, true};
    qint64 now = 0;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t header = data[at];
        const size_t length = std::min<size_t>(data[at + 1] & kLengthMask, size - at - 2);
        const QByteArrayView bytes(reinterpret_cast<const char*>(data) + at + 2,
                                   static_cast<qsizetype>(length));
        at += 2 + length;
        const int source = header & 1;
        now += (header >> 3) * kStepMs;
        const qint64 before = lines.endNumber();
        const std::optional<qint64> deadline = lines.nextDeadline();
        switch ((header >> 1) & 3) {
            case 1:
                lines.quietCheck(now);
                if (!deadline || now < *deadline) {
                    check(lines.endNumber() == before);
                }
                break;
            case 2:
                lines.endSource(source, now);
                break;
            default:
                lines.received(source, bytes, now, now);
                streams[source] += bytes.toByteArray();
                for (const char byte : bytes) {
                    ascii[source] = ascii[source] && static_cast<uchar>(byte) < 0x80;
                }
                break;
        }
        check(lines.size() <= kFuzzMaxLines);
        check(lines.size() == 1 || lines.characters() <= kFuzzMaxChars);
        check(lines.endNumber() - lines.firstNumber() == lines.size());
    }
    for (int source = 0; source < kSources; ++source) {
        lines.endSource(source, now);
    }
    check(!lines.nextDeadline());
    for (int source = 0; source < kSources; ++source) {
        if (ascii[source]) {
            check(shown[source] == asciiModel(streams[source]));
        }
    }
    return 0;
}
