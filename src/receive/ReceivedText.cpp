#include "receive/ReceivedText.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "common/TextBox.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumarc {

QString FilteredChunk::logText(int taken) const {
    taken = std::min(taken, erased);
    return taken <= 0 ? text : QString(taken, kBackspace) + text;
}

namespace {

// The characters the filter acts on; every other one is copied as it is.
bool isSpecial(char16_t c) {
    return c == 8 || c == 10 || c == 13;
}

// Where the next special character is, from from on; end when there is none.
const QChar* nextSpecial(const QChar* from, const QChar* end) {
#if defined(__SSE2__)
    // Eight characters at a time: one mask of the special ones among them.
    constexpr qsizetype kBlock = 8;
    const __m128i backspace = _mm_set1_epi16(8);
    const __m128i lineFeed = _mm_set1_epi16(10);
    const __m128i carriageReturn = _mm_set1_epi16(13);
    while (end - from >= kBlock) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(block, backspace), _mm_cmpeq_epi16(block, lineFeed)),
            _mm_cmpeq_epi16(block, carriageReturn));
        if (const int mask = _mm_movemask_epi8(special); mask != 0) {
            // Two mask bits per character.
            return from + std::countr_zero(unsigned(mask)) / 2;
        }
        from += kBlock;
    }
#endif
    // Every special character is below 14: one compare rejects almost all others.
    while (from != end && (from->unicode() >= 14 || !isSpecial(from->unicode()))) {
        ++from;
    }
    return from;
}

// How many backspaces follow one another from from on (at least one: from is a backspace).
qsizetype backspaceRun(const QChar* from, const QChar* end) {
    const QChar* at = from;
#if defined(__SSE2__)
    constexpr qsizetype kBlock = 8;
    constexpr int kAllOfBlock = 0xFFFF;
    const __m128i backspace = _mm_set1_epi16(8);
    while (end - at >= kBlock) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(block, backspace));
        if (mask != kAllOfBlock) {
            // Two mask bits per character.
            return at - from + std::countr_one(unsigned(mask)) / 2;
        }
        at += kBlock;
    }
#endif
    while (at != end && *at == kBackspace) {
        ++at;
    }
    return at - from;
}

FilteredChunk filterFrom(QStringView chunk, ReceivedTextState& state, const QChar* firstSpecial) {
    FilteredChunk result;

    // The shown characters form a stack in a buffer of their own; every line end pushes CR LF,
    // so the result is at most twice the chunk and a line break on the stack is always whole.
    QString shown(2 * chunk.size(), Qt::Uninitialized);
    QChar* const begin = shown.data();
    QChar* top = begin;
    QChar partner = state.partner;
    const QChar* const end = chunk.data() + chunk.size();
    const QChar* from = chunk.data();
    const QChar* special = firstSpecial;
    for (;;) {
        // The run of ordinary characters before the next special one goes in whole.
        if (special != from) {
            std::memcpy(static_cast<void*>(top), from, (special - from) * sizeof(QChar));
            top += special - from;
            partner = QChar();
        }
        // Special characters often come in runs (CR LF, a row of backspaces): all of them here.
        while (special != end && isSpecial(special->unicode())) {
            const QChar c = *special;
            if (c == kBackspace) {
                // A row of backspaces at once: each takes back one shown character (a line
                // break whole); those that find nothing left reach into what was shown before.
                qsizetype run = backspaceRun(special, end);
                special += run;
                partner = QChar();
                for (; run > 0 && top != begin; --run) {
                    top -= top - begin >= 2 && top[-1] == kLineFeed && top[-2] == kCarriageReturn
                               ? 2
                               : 1;
                }
                result.erased += int(run);
                continue;
            }
            ++special;
            if (c == partner) {
                partner = QChar();
            } else {
                partner = c == kCarriageReturn ? kLineFeed : kCarriageReturn;
                *top++ = kCarriageReturn;
                *top++ = kLineFeed;
            }
        }
        if (special == end) {
            break;
        }
        from = special;
        special = nextSpecial(from, end);
    }
    state.partner = partner;
    shown.resize(top - begin);
    result.text = std::move(shown);
    return result;
}

}  // namespace

FilteredChunk filterReceivedChunk(QStringView chunk, ReceivedTextState& state) {
    const QChar* const end = chunk.data() + chunk.size();
    return filterFrom(chunk, state, nextSpecial(chunk.data(), end));
}

FilteredChunk filterReceivedChunk(const QString& chunk, ReceivedTextState& state) {
    const QChar* const end = chunk.constData() + chunk.size();
    const QChar* const special = nextSpecial(chunk.constData(), end);
    if (special != end) {
        return filterFrom(chunk, state, special);
    }
    // Nothing to act on: the chunk itself is the text, shared rather than copied.
    FilteredChunk result;
    if (!chunk.isEmpty()) {
        state.partner = QChar();
    }
    result.text = chunk;
    return result;
}

ShownEnd lastShown(QStringView text, int count) {
    qsizetype end = text.size();
    ShownEnd result;
    for (; result.shown < count && end > 0; ++result.shown) {
        end -= end >= 2 && text[end - 1] == kLineFeed && text[end - 2] == kCarriageReturn ? 2 : 1;
    }
    result.length = int(text.size() - end);
    return result;
}

int largerTrimOf(const QString& text, int limit) {
    // A quarter of the limit goes at once, so trims stay rare; the cut moves on to the next line
    // start so no line is shown cut in half.
    const qsizetype cut = text.size() - limit + limit / 4;
    const qsizetype lineEnd = text.indexOf(QStringLiteral("\r\n"), cut);
    return static_cast<int>(lineEnd >= 0 && lineEnd - cut < limit / 4 ? lineEnd + 2 : cut);
}

void AppendReceivedText(TextBox& txtTerm, const QString& chunk, TerminalHost& host,
                        ReceivedTextState& state) {
    // Each step is attempted on its own; a failure is shown and the next step still runs.
    const auto step = [&host](auto&& body) {
        FailureTrap trap;
        if (!trap.attempt(body)) {
            // What the log gathered is written before the prompt's event loop shows more.
            host.flushLog();
            host.prompts().MsgBox(trap.current().text(), kMbOk, QString());
        }
    };

    int length = 0;
    FilteredChunk filtered;
    // How many of the erased characters the terminal area really gave up.
    int taken = 0;
    step([&] { length = txtTerm.length(); });
    step([&] {
        const int limit = txtTerm.trimLimit();
        if (length > limit && limit <= kTrimLimit) {
            txtTerm.removeLeading(kTrimAmount);
            length = txtTerm.length();
        } else if (length > limit) {
            txtTerm.removeLeading(largerTrimOf(txtTerm.text(), limit));
            length = txtTerm.length();
        }
    });
    step([&] { txtTerm.setSelStart(length); });
    step([&] {
        filtered = filterReceivedChunk(chunk, state);
        // Backspaces that reach past the chunk take back what the terminal shows last.
        if (filtered.erased > 0 && length > 0) {
            // Not into a line the program put there: the log, which takes back as many, never
            // had it.
            const int kept = std::clamp(txtTerm.keptLength(), 0, length);
            const ShownEnd erasing =
                lastShown(QStringView(txtTerm.text()).mid(kept), filtered.erased);
            txtTerm.setSelStart(length - erasing.length);
            txtTerm.setSelLength(erasing.length);
            taken = erasing.shown;
        }
    });
    step([&] { txtTerm.setSelText(filtered.text); });
    step([&] {
        if (host.logOpen()) {
            host.writeLog(filtered.logText(taken));
        }
    });
    step([&] { txtTerm.setSelStart(txtTerm.length()); });
}

}  // namespace lumarc
