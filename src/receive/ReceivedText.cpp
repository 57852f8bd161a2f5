#include "receive/ReceivedText.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "common/TextBox.h"

namespace lumarc {

FilteredChunk filterReceivedChunk(const QString& chunk) {
    FilteredChunk result;

    // A backspace takes back the character before it, whatever it is (line feeds included,
    // since they are dropped only afterwards). With nothing left before it, it reaches into
    // the terminal area instead. The kept characters form a stack in a buffer of their own;
    // the stack's line feeds and carriage returns are counted as it grows and shrinks, so the
    // result's length is known without another pass.
    QString kept(chunk.size(), Qt::Uninitialized);
    QChar* const keptBegin = kept.data();
    QChar* top = keptBegin;
    qsizetype lineFeeds = 0;
    qsizetype carriageReturns = 0;
    const auto count = [&](QChar c, int by) {
        lineFeeds += c == kLineFeed ? by : 0;
        carriageReturns += c == kCarriageReturn ? by : 0;
    };
    for (const QChar c : chunk) {
        if (c != kBackspace) {
            count(c, 1);
            *top++ = c;
        } else if (top != keptBegin) {
            count(*--top, -1);
        } else {
            result.replacesLastCharacter = true;
        }
    }

    // Every line end becomes CR LF, whether the peer sends CR, CR LF or LF CR; a lone LF ends
    // no line.
    result.text.resize((top - keptBegin) - lineFeeds + carriageReturns);
    QChar* out = result.text.data();
    for (const QChar* c = keptBegin; c != top; ++c) {
        if (*c == kLineFeed) {
            continue;
        }
        *out++ = *c;
        if (*c == kCarriageReturn) {
            *out++ = kLineFeed;
        }
    }
    return result;
}

void AppendReceivedText(TextBox& txtTerm, const QString& chunk, TerminalHost& host) {
    // Each step is attempted on its own; a failure is shown and the next step still runs.
    const auto step = [&host](auto&& body) {
        FailureTrap trap;
        if (!trap.attempt(body)) {
            host.prompts().MsgBox(trap.current().text(), kMbOk, QString());
        }
    };

    int length = 0;
    FilteredChunk filtered;
    step([&] { length = txtTerm.length(); });
    step([&] {
        if (length > kTrimLimit) {
            txtTerm.removeLeading(kTrimAmount);
            length = txtTerm.length();
        }
    });
    step([&] { txtTerm.setSelStart(length); });
    step([&] {
        filtered = filterReceivedChunk(chunk);
        // The length measured above holds for the whole call, so every leading backspace
        // selects the same last character.
        if (filtered.replacesLastCharacter && length > 0) {
            txtTerm.setSelStart(length - 1);
            txtTerm.setSelLength(1);
        }
    });
    step([&] { txtTerm.setSelText(filtered.text); });
    step([&] {
        if (host.logOpen()) {
            host.writeLog(filtered.text);
        }
    });
    step([&] { txtTerm.setSelStart(txtTerm.length()); });
}

}  // namespace lumarc
