#pragma once
// The received-text filter and AppendReceivedText: one chunk of received text (one character per
// byte) becomes terminal text. Backspaces are applied within the chunk, line feeds dropped and a
// line feed put after each carriage return; the result is appended at the end of the terminal
// area, which is kept bounded, and handed to the capture log while one is open.

#include <QString>

namespace lumarc {

class TerminalHost;
class TextBox;

inline constexpr QChar kBackspace = QChar(8);
inline constexpr QChar kLineFeed = QChar(10);
inline constexpr QChar kCarriageReturn = QChar(13);

// Past this many characters the terminal area loses its first kTrimAmount characters.
inline constexpr int kTrimLimit = 16000;
inline constexpr int kTrimAmount = 4096;

struct FilteredChunk {
    // What is appended to the terminal area, and exactly what is written to the log.
    QString text;
    // A backspace found nothing before it in the chunk: the terminal's last character is
    // replaced by text (however many such backspaces there were).
    bool replacesLastCharacter = false;
};

// Pure and linear in the chunk's length: backspaces are applied as a stack in one pass, then
// line feeds are dropped and each carriage return gets a line feed after it.
FilteredChunk filterReceivedChunk(const QString& chunk);

// Trims the terminal area, moves the caret to the end, appends the filtered chunk, logs it
// through host when a log is open and moves the caret to the end again. A failing step is shown
// in a plain OK box (no icon, host's prompts) and the next step runs; a failed log write is the
// log's to handle.
void AppendReceivedText(TextBox& txtTerm, const QString& chunk, TerminalHost& host);

}  // namespace lumarc
