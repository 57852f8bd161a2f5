#include "receive/ReceivedText.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "common/TextBox.h"

namespace lumarc {

QString FilteredChunk::logText() const {
    return erased == 0 ? text : QString(erased, kBackspace) + text;
}

FilteredChunk filterReceivedChunk(QStringView chunk, ReceivedTextState& state) {
    FilteredChunk result;

    // The shown characters form a stack in a buffer of their own; every line end pushes CR LF,
    // so the result is at most twice the chunk and a line break on the stack is always whole.
    QString shown(2 * chunk.size(), Qt::Uninitialized);
    QChar* const begin = shown.data();
    QChar* top = begin;
    QChar partner = state.partner;
    for (const QChar c : chunk) {
        if (c == kCarriageReturn || c == kLineFeed) {
            if (c == partner) {
                partner = QChar();
                continue;
            }
            partner = c == kCarriageReturn ? kLineFeed : kCarriageReturn;
            *top++ = kCarriageReturn;
            *top++ = kLineFeed;
            continue;
        }
        partner = QChar();
        if (c != kBackspace) {
            *top++ = c;
        } else if (top == begin) {
            ++result.erased;
        } else {
            top -= top - begin >= 2 && top[-1] == kLineFeed && top[-2] == kCarriageReturn ? 2 : 1;
        }
    }
    state.partner = partner;
    shown.resize(top - begin);
    result.text = std::move(shown);
    return result;
}

int lengthOfLastShown(QStringView text, int count) {
    qsizetype end = text.size();
    for (int i = 0; i < count && end > 0; ++i) {
        end -= end >= 2 && text[end - 1] == kLineFeed && text[end - 2] == kCarriageReturn ? 2 : 1;
    }
    return int(text.size() - end);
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
            host.prompts().MsgBox(trap.current().text(), kMbOk, QString());
        }
    };

    int length = 0;
    FilteredChunk filtered;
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
            const int erasing = lengthOfLastShown(txtTerm.text(), filtered.erased);
            txtTerm.setSelStart(length - erasing);
            txtTerm.setSelLength(erasing);
        }
    });
    step([&] { txtTerm.setSelText(filtered.text); });
    step([&] {
        if (host.logOpen()) {
            host.writeLog(filtered.logText());
        }
    });
    step([&] { txtTerm.setSelStart(txtTerm.length()); });
}

}  // namespace lumarc
