/*
 * Splits each source's bytes into lines and merges the lines of all sources by the arrival of
 * their first byte. consume() is a state machine over one source's bytes whose state lives in
 * Source, so a UTF-8 sequence or a CR LF pair may be spread over two chunks. Completed lines go
 * through finish() into the source's own queue, and release() moves them to the shared list once
 * no earlier line is still partial. expire() runs before new bytes are taken, so a line whose
 * quiet has ended is cut and not continued. Times passed in must not go backwards.
 */
#include "session/TimelineLines.h"

#include <QChar>
#include <QLatin1StringView>

#include <algorithm>

namespace lumarc {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr uchar kFirstPrintable = 0x20;
constexpr uchar kDelete = 0x7F;
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
constexpr uchar kFirstContinuation = 0x80;
constexpr uchar kLastContinuation = 0xBF;

bool isPlainAscii(uchar byte) {
    return byte >= kFirstPrintable && byte < kDelete;
}

// The bytes a UTF-8 sequence that starts with lead takes, and the range its second byte must be
// in (which rules out overlong forms, surrogates and code points past U+10FFFF); 0 for a byte
// that starts none.
struct Lead {
    int length = 0;
    uchar low = kFirstContinuation;
    uchar high = kLastContinuation;
};

// C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so they get
// length 0.
Lead leadOf(uchar byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {2};
    }
    // E0 followed by 80 to 9F would encode a code point below U+0800, which fits in two bytes.
    if (byte == 0xE0) {
        return {3, 0xA0};
    }
    // ED followed by A0 or more would be a surrogate. This test stands before the E1 to EF range,
    // which contains ED.
    if (byte == 0xED) {
        return {3, kFirstContinuation, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {3};
    }
    if (byte == 0xF0) {
        return {4, 0x90};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {4};
    }
    if (byte == 0xF4) {
        return {4, kFirstContinuation, 0x8F};
    }
    return {};
}

// Expects a complete sequence of 2 to 4 bytes that consume() has already checked. Example: E2 82
// AC gives 0x2000 | 0x80 | 0x2C = U+20AC. The cast through uchar keeps a signed char from
// spreading its sign bit into the result.
char32_t decode(const char* sequence, int length) {
    const auto byte = [sequence](int i) { return static_cast<char32_t>(uchar(sequence[i])); };
    constexpr char32_t kSixBits = 0x3F;
    switch (length) {
        case 2:
            return ((byte(0) & 0x1F) << 6) | (byte(1) & kSixBits);
        case 3:
            return ((byte(0) & 0x0F) << 12) | ((byte(1) & kSixBits) << 6) | (byte(2) & kSixBits);
        default:
            return ((byte(0) & 0x07) << 18) | ((byte(1) & kSixBits) << 12) |
                   ((byte(2) & kSixBits) << 6) | (byte(3) & kSixBits);
    }
}

}  // namespace

QString visibleControl(char32_t code) {
    if (code < kFirstPrintable) {
        return QString(QChar(char16_t(kControlPictures + code)));
    }
    if (code == kDelete) {
        return QString(QChar(kDeletePicture));
    }
    if (code < kDelete) {
        return {};
    }
    // Only codes from U+0080 up get here. U+0085 is a control and becomes "<U+0085>"; toUpper() is
    // there for the hex digits, as in "<U+202E>".
    switch (QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return QStringLiteral("<U+%1>")
                .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
                .toUpper();
        default:
            return {};
    }
}

TimelineLines::TimelineLines(qsizetype maxLines, qsizetype maxChars)
    : maxLines_(std::max<qsizetype>(maxLines, 1)), maxChars_(std::max<qsizetype>(maxChars, 1)) {}

// Adding a source may move the vector, so a returned reference holds only until the next new key.
// The entries are never erased.
TimelineLines::Source& TimelineLines::sourceFor(int key) {
    for (Source& source : sources_) {
        if (source.key == key) {
            return source;
        }
    }
    Source& added = sources_.emplace_back();
    added.key = key;
    return added;
}

void TimelineLines::received(int source, QByteArrayView bytes, qint64 monoMs, qint64 wallMs) {
    expire(monoMs);
    if (bytes.isEmpty()) {
        return;
    }
    // One number per chunk: all lines begun by it share the number, and their order within the
    // source comes from its queue.
    ++arrival_;
    consume(sourceFor(source), bytes, monoMs, wallMs);
    release();
}

void TimelineLines::quietCheck(qint64 monoMs) {
    expire(monoMs);
}

void TimelineLines::endSource(int source, qint64 monoMs) {
    expire(monoMs);
    for (Source& state : sources_) {
        if (state.key == source) {
            if (state.open) {
                // An incomplete sequence must become text before finish() takes the text, or its
                // bytes would turn up in the next line.
                flushSequence(state, monoMs, state.firstWall);
                finish(state, monoMs, true);
            }
            // Forgets the pairing state as well, so a line end that comes later under this key
            // counts in full.
            state.partner = 0;
            state.cut = false;
        }
    }
    release();
}

std::optional<qint64> TimelineLines::nextDeadline() const {
    std::optional<qint64> next;
    const auto take = [&next](qint64 at) { next = next ? std::min(*next, at) : at; };
    for (const Source& source : sources_) {
        if (source.open) {
            take(source.lastMono + kTimelineQuietMs);
        }
        // Only the front matters, as the lines behind it finished no earlier.
        if (!source.finished.empty()) {
            take(source.finished.front().finishedMs + kTimelineMaxWaitMs);
        }
    }
    return next;
}

// Example: port A begins a line at 0 and keeps getting bytes, and port B finishes a line at 20. At
// 520 B's line has waited 500 ms, so A's partial line, begun earlier, is cut although it is not
// quiet; release() then stores A's line, then B's.
void TimelineLines::expire(qint64 monoMs) {
    // A finished line that has waited long enough cuts every partial line begun before it.
    std::optional<quint64> waitedSince;
    for (const Source& source : sources_) {
        if (!source.finished.empty() &&
            monoMs - source.finished.front().finishedMs >= kTimelineMaxWaitMs) {
            const quint64 arrival = source.finished.front().arrival;
            waitedSince = waitedSince ? std::min(*waitedSince, arrival) : arrival;
        }
    }
    bool cut = false;
    for (Source& source : sources_) {
        if (source.open && (monoMs - source.lastMono >= kTimelineQuietMs ||
                            (waitedSince && source.arrival < *waitedSince))) {
            flushSequence(source, source.lastMono, source.firstWall);
            finish(source, monoMs, true);
            cut = true;
        }
    }
    if (cut) {
        release();
    }
}

void TimelineLines::begin(Source& source, qint64 monoMs, qint64 wallMs) {
    source.open = true;
    source.arrival = arrival_;
    source.firstMono = monoMs;
    source.firstWall = wallMs;
    source.lastMono = monoMs;
}

void TimelineLines::consume(Source& source, QByteArrayView bytes, qint64 monoMs, qint64 wallMs) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        const auto byte = static_cast<uchar>(*at);
        const bool isEnd = byte == kCarriageReturn || byte == kLineFeed;
        // Only the very next byte can complete a pair, so partner is cleared whether it matches or
        // not. After LF LF the second LF does not match the awaited CR and ends an empty line.
        if (source.partner != 0) {
            const bool paired =
                char(byte) == source.partner && monoMs - source.endMono < kTimelineQuietMs;
            source.partner = 0;
            if (paired) {
                ++at;
                continue;
            }
        }
        if (source.cut) {
            source.cut = false;
            if (isEnd && !source.open) {
                // The end of the line that was cut.
                source.partner = char(byte) == kCarriageReturn ? kLineFeed : kCarriageReturn;
                source.endMono = monoMs;
                ++at;
                continue;
            }
        }
        if (source.sequenceLength > 0) {
            const Lead lead = leadOf(uchar(source.sequence[0]));
            // The narrowed range applies to the second byte only; later ones may be anything from
            // 80 to BF.
            const uchar low = source.sequenceLength == 1 ? lead.low : kFirstContinuation;
            const uchar high = source.sequenceLength == 1 ? lead.high : kLastContinuation;
            if (byte >= low && byte <= high) {
                source.sequence[source.sequenceLength++] = char(byte);
                if (source.sequenceLength == source.sequenceNeeded) {
                    source.sequenceLength = 0;
                    appendCodePoint(source, decode(source.sequence, source.sequenceNeeded), monoMs,
                                    wallMs);
                }
                ++at;
                continue;
            }
            // Not a continuation: the bytes so far stand for themselves, and this one starts
            // afresh.
            flushSequence(source, monoMs, wallMs);
        }
        if (isPlainAscii(byte)) {
            const char* run = at + 1;
            while (run < end && isPlainAscii(static_cast<uchar>(*run))) {
                ++run;
            }
            appendAscii(source, QLatin1StringView(at, run - at), monoMs, wallMs);
            at = run;
            continue;
        }
        if (isEnd) {
            lineEnd(source, char(byte), monoMs, wallMs);
        } else if (byte < kFirstContinuation) {
            append(source, visibleControl(byte), monoMs, wallMs);
        } else if (const Lead lead = leadOf(byte); lead.length > 0) {
            // The line opens with the lead byte, before it has any text. That gives it the right
            // stamp and makes nextDeadline() count it, so a lone lead byte is still shown after
            // the quiet.
            if (!source.open) {
                begin(source, monoMs, wallMs);
            }
            source.sequence[0] = char(byte);
            source.sequenceLength = 1;
            source.sequenceNeeded = lead.length;
        } else {
            // A byte that can start no sequence is taken as the code point of the same value: B0
            // becomes U+00B0.
            appendCodePoint(source, byte, monoMs, wallMs);
        }
        ++at;
    }
    if (source.open) {
        source.lastMono = monoMs;
    }
}

void TimelineLines::append(Source& source, QStringView visible, qint64 monoMs, qint64 wallMs) {
    source.cut = false;
    if (!source.open) {
        begin(source, monoMs, wallMs);
    }
    // A visible form or a character is never split over two lines.
    if (source.text.size() + visible.size() > kTimelineMaxLineChars) {
        finish(source, monoMs, false);
        begin(source, monoMs, wallMs);
    }
    source.text.append(visible);
}

// Example: 5000 characters become lines of 4096 and 904. A full line stays open until more text
// comes, so a line end right after character 4096 ends that line and adds no empty one.
void TimelineLines::appendAscii(Source& source, QLatin1StringView run, qint64 monoMs,
                                qint64 wallMs) {
    source.cut = false;
    while (!run.isEmpty()) {
        if (!source.open) {
            begin(source, monoMs, wallMs);
        }
        qsizetype room = kTimelineMaxLineChars - source.text.size();
        if (room <= 0) {
            finish(source, monoMs, false);
            continue;
        }
        // Widened to UTF-16 a whole run at once.
        const qsizetype taken = std::min(room, run.size());
        source.text.append(run.first(taken));
        run = run.sliced(taken);
    }
}

void TimelineLines::appendCodePoint(Source& source, char32_t code, qint64 monoMs, qint64 wallMs) {
    const QString control = visibleControl(code);
    if (!control.isEmpty()) {
        append(source, control, monoMs, wallMs);
        return;
    }
    const char32_t one[] = {code};
    append(source, QString::fromUcs4(one, 1), monoMs, wallMs);
}

// The length is taken and zeroed first; each byte then stands for its Latin-1 character. The wall
// time is used only if the text runs over into a new line.
void TimelineLines::flushSequence(Source& source, qint64 monoMs, qint64 wallMs) {
    const int length = std::exchange(source.sequenceLength, 0);
    for (int i = 0; i < length; ++i) {
        appendCodePoint(source, uchar(source.sequence[i]), monoMs, wallMs);
    }
}

void TimelineLines::lineEnd(Source& source, char byte, qint64 monoMs, qint64 wallMs) {
    // A line end with nothing before it still makes a line, empty and stamped with its own time.
    if (!source.open) {
        begin(source, monoMs, wallMs);
    }
    finish(source, monoMs, false);
    source.partner = byte == kCarriageReturn ? kLineFeed : kCarriageReturn;
    source.endMono = monoMs;
}

// Queues the line without showing it; callers follow with release(). The wait limit counts from
// monoMs here, not from the line's first byte. A true cut makes consume() take a directly
// following line end as this line's own.
void TimelineLines::finish(Source& source, qint64 monoMs, bool cut) {
    Finished done;
    done.line.source = source.key;
    done.line.monoMs = source.firstMono;
    done.line.wallMs = source.firstWall;
    done.line.text = std::exchange(source.text, QString());
    done.arrival = source.arrival;
    done.finishedMs = monoMs;
    source.finished.push_back(std::move(done));
    source.open = false;
    source.cut = cut;
}

// Each pass looks at every source's oldest unreleased line: the front of its queue, or else its
// partial line. Example: with A partial at arrival 1 and B finished at 2, A is the earliest and
// nothing moves; once A finishes, A and then B are stored.
void TimelineLines::release() {
    for (;;) {
        Source* next = nullptr;
        quint64 nextArrival = 0;
        bool nextFinished = false;
        for (Source& source : sources_) {
            const bool finished = !source.finished.empty();
            if (!finished && !source.open) {
                continue;
            }
            const quint64 arrival = finished ? source.finished.front().arrival : source.arrival;
            if (next == nullptr || arrival < nextArrival) {
                next = &source;
                nextArrival = arrival;
                nextFinished = finished;
            }
        }
        // The earliest is a partial line: what finished after it waits.
        if (next == nullptr || !nextFinished) {
            return;
        }
        store(std::move(next->finished.front().line));
        next->finished.pop_front();
    }
}

void TimelineLines::store(TimelineLine&& line) {
    chars_ += line.text.size();
    lines_.push_back(std::move(line));
    if (added_) {
        added_(lines_.back());
    }
    // The newest line is kept even if it alone exceeds the character bound. Each drop moves first_
    // on by one, so the numbers of the remaining lines do not change.
    while (lines_.size() > 1 &&
           (static_cast<qsizetype>(lines_.size()) > maxLines_ || chars_ > maxChars_)) {
        chars_ -= lines_.front().text.size();
        lines_.pop_front();
        ++first_;
    }
}

void TimelineLines::clear() {
    // Must come before lines_ is emptied, as endNumber() uses its size: with first_ 5 and 3 lines
    // the next number is 8. Finished lines still waiting in a source's queue are not dropped and
    // join later.
    first_ = endNumber();
    lines_.clear();
    chars_ = 0;
}

}  // namespace lumarc
