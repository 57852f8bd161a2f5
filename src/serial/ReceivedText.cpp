#include "serial/ReceivedText.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "common/TextBox.h"

namespace lumarc {

FilteredChunk filterReceivedChunk(const QString& chunk) {
    FilteredChunk result;

    // A backspace takes back the character before it, whatever it is (line feeds included,
    // since they are dropped only afterwards). With nothing left before it, it reaches into
    // the terminal area instead.
    QString kept;
    kept.reserve(chunk.size());
    for (const QChar c : chunk) {
        if (c != kBackspace) {
            kept.append(c);
        } else if (!kept.isEmpty()) {
            kept.chop(1);
        } else {
            result.replacesLastCharacter = true;
        }
    }

    // Every line end becomes CR LF, whether the peer sends CR, CR LF or LF CR; a lone LF ends
    // no line.
    result.text.reserve(kept.size() + kept.count(kCarriageReturn));
    for (const QChar c : kept) {
        if (c == kLineFeed) {
            continue;
        }
        result.text.append(c);
        if (c == kCarriageReturn) {
            result.text.append(kLineFeed);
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
