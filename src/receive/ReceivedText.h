#pragma once
// The received-text filter and AppendReceivedText: one chunk of received text (one character per
// byte) becomes terminal text. Backspaces take back shown characters and every line end becomes
// CR LF; the result is appended at the end of the terminal area, which is kept bounded, and
// handed to the capture log while one is open. The result depends on the bytes alone, never on
// how they were split into chunks: the little the filter must remember between chunks is kept
// in a ReceivedTextState.

#include "common/TextBox.h"

#include <QString>
#include <QStringView>

namespace lumarc {

class TerminalHost;
class TextBox;

inline constexpr QChar kBackspace = QChar(8);
inline constexpr QChar kLineFeed = QChar(10);
inline constexpr QChar kCarriageReturn = QChar(13);

// Past this many characters the terminal area loses its first kTrimAmount characters.
inline constexpr int kTrimLimit = kDefaultTrimLimit;
inline constexpr int kTrimAmount = 4096;

// What the filter carries from one chunk to the next.
struct ReceivedTextState {
    // The character that would complete the line end just received, so that a pair split over
    // two chunks is still one line end: LF after a CR, CR after an LF that came alone; 0 when
    // the last character was no line end.
    QChar partner;
};

struct FilteredChunk {
    // Shown characters the chunk's backspaces take back from the end of the terminal area before
    // text is appended; a CR LF line break counts as one character.
    int erased = 0;
    // What is appended to the terminal area; it holds no backspace.
    QString text;

    // The log's form of the chunk once the terminal area gave up taken of the erased characters
    // (it may hold fewer): one backspace per character taken, then text. A backspace that took
    // nothing from the screen takes nothing from the log either.
    QString logText(int taken) const;
};

// Pure and linear in the chunk's length. The contract, character by character over the whole
// stream:
// - CR or LF ends a line, shown as CR LF. The other one of the pair right after it (CR LF, or
//   LF CR) belongs to the same line end and adds nothing; so a CR LF stream passes unchanged,
//   a lone CR or a lone LF becomes CR LF.
// - A backspace takes back the last shown character (a CR LF line break is one), from the chunk
//   when the chunk has one left, otherwise from the terminal area (erased).
// - Every other character passes unchanged.
// state is read and updated, so the next chunk goes on where this one stopped.
FilteredChunk filterReceivedChunk(QStringView chunk, ReceivedTextState& state);
// The same; a chunk with no CR, LF or backspace is shared as the text, not copied.
FilteredChunk filterReceivedChunk(const QString& chunk, ReceivedTextState& state);

// The end of text that its last count shown characters make up (a CR LF line break is one), or
// all of text when it shows fewer.
struct ShownEnd {
    int length = 0;  // characters of text
    int shown = 0;   // shown characters among them: count, or fewer when text ran out
};
ShownEnd lastShown(QStringView text, int count);

// How many leading characters a trim takes from text past a limit larger than kTrimLimit: a
// quarter of the limit, then on to the next line start.
int largerTrimOf(const QString& text, int limit);

// Trims the terminal area (at kTrimLimit as always, or past the text box's larger trimLimit()),
// moves the caret to the end, filters the chunk (state carries over from the previous chunk),
// replaces the erased characters at the end by the filtered text, logs the chunk's log form
// (taking back only what the screen gave up) through host when a log is open and moves the caret to
// the end again. A failing step is shown in a plain OK box (no icon, host's prompts) and the next
// step runs; a failed log write is the log's to handle.
void AppendReceivedText(TextBox& txtTerm, const QString& chunk, TerminalHost& host,
                        ReceivedTextState& state);

}  // namespace lumarc
