#pragma once
// VtScreen: an xterm-compatible screen on libvterm, without a window. libvterm's state layer
// parses the bytes and keeps the modes, cursor and pen; VtScreen owns the cells it writes: the
// primary and alternate screens as rows of compact cells, and the scrollback: the lines that
// scrolled off the top, up to a set number of lines. A scroll moves whole rows, not their cells,
// so a flood of lines costs a row's copy into the scrollback each. Received bytes go in through
// feed(); answers the far end asked for (cursor position, device attributes) come out through
// the answer sink; keys are encoded as xterm sends them through libvterm's keyboard encoder.
//
// Lines are numbered absolutely: the first line ever shown is 0, so a number keeps naming the
// same line while older ones are dropped. The screen's rows follow the kept scrollback.

#include "terminal/views/VtInputGuard.h"

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <Qt>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct VTerm;
struct VTermState;

namespace lumarc {

struct VtCell {
    enum Flag : std::uint32_t {
        Bold = 1,
        Underline = 2,
        Italic = 4,
        Reverse = 8,
        Strike = 16,
        DefaultFg = 32,
        DefaultBg = 64,
        // The right half of a double-width character: nothing of its own to draw.
        Continuation = 128,
        // Written under DECSCA: a selective erase leaves it.
        Guarded = 256,
    };
    char32_t ch = U' ';
    QRgb fg = 0;
    QRgb bg = 0;
    // A whole word, so a cell is 16 bytes without padding and copies as one move.
    std::uint32_t flags = DefaultFg | DefaultBg;
    bool has(Flag flag) const { return (flags & flag) != 0; }
};
static_assert(sizeof(VtCell) == 16);
using VtLine = std::vector<VtCell>;

// A screen's rows and the time each row's text came, kept as a ring: a scroll of the whole
// screen moves where the top is instead of every row, so a flood of lines costs no row moves.
class VtRows {
  public:
    VtRows(int rows, const VtLine& row)
        : lines_(static_cast<std::size_t>(rows), row), times_(static_cast<std::size_t>(rows), 0) {}
    int size() const { return static_cast<int>(lines_.size()); }
    VtLine& row(int r) { return lines_[index(r)]; }
    const VtLine& row(int r) const { return lines_[index(r)]; }
    qint64& time(int r) { return times_[index(r)]; }
    qint64 time(int r) const { return times_[index(r)]; }
    // Row r becomes row r - count (r + |count| when negative), around the ring.
    void turn(int count);
    // Top back at index 0, so the rows can be resized as a plain vector.
    void straighten();
    // Where row r is in lines() and times().
    std::size_t index(int r) const {
        const std::size_t at = top_ + static_cast<std::size_t>(r);
        return at < lines_.size() ? at : at - lines_.size();
    }
    std::vector<VtLine>& lines() { return lines_; }
    std::vector<qint64>& times() { return times_; }

  private:
    std::vector<VtLine> lines_;
    std::vector<qint64> times_;
    std::size_t top_ = 0;
};

inline constexpr int kDefaultScrollbackLines = 10000;
// A cell holding a character with combining marks has a code past Unicode's range: the
// screen's cluster of that number. The distinct clusters a screen keeps are bounded; past
// the bound a new one keeps its first character only.
inline constexpr char32_t kFirstCluster = 0x110000;
inline constexpr std::size_t kMaxClusters = 4096;
// The widest and tallest grid a window can ask for; keeps a line's memory bounded.
inline constexpr int kMaxVtColumns = 1000;
inline constexpr int kMaxVtRows = 500;

class VtScreen {
  public:
    using AnswerSink = std::function<void(const QByteArray& answer)>;

    VtScreen(int rows, int columns, int scrollbackLines = kDefaultScrollbackLines);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    // UTF-8 (default) or ISO-8859-1 for received bytes and typed characters.
    void setUtf8(bool utf8);
    bool utf8() const { return utf8_; }
    // New line on LF: a line feed received in text also returns to the line's start.
    void setNewLineOnLf(bool on) { guard_.setNewLineOnLf(on); }
    bool newLineOnLf() const { return guard_.newLineOnLf(); }
    void setAnswerSink(AnswerSink sink) { answerSink_ = std::move(sink); }

    // Received bytes, in chunks split anywhere; any answer they ask for goes to the answer sink.
    // They pass the input guard on their way to libvterm.
    void feed(const QByteArray& bytes);
    // A scroll region that would not fit fewer rows is reset first (the cursor stays where it
    // is): libvterm's own resize leaves it outside the grid.
    void resize(int rows, int columns);
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    int scrollbackLimit() const { return scrollbackLimit_; }
    void setScrollbackLimit(int lines);
    // Empties the scrollback and the screen (the cursor goes home); the modes stay.
    void clear();

    // The oldest line kept and the number of lines kept (scrollback and screen).
    qint64 firstLine() const { return pushed_ - static_cast<qint64>(scrollback_.size()); }
    qint64 lineCount() const { return static_cast<qint64>(scrollback_.size()) + rows_; }
    // Absolute number of the screen's top row.
    qint64 screenTop() const { return pushed_; }
    // The cells of a kept line (trailing blanks may be left out of scrollback lines).
    VtLine line(qint64 number) const;
    // A line's characters, one a cell (continuations left out), trailing blanks trimmed. With
    // columns: where each UTF-16 unit starts, then the column after the text, as GridText keeps
    // them; left empty while every character is one cell and one unit.
    QString lineText(qint64 number, std::vector<int>* columns = nullptr) const;

    // What a cell shows as text: its character, or its character and combining marks; empty
    // for a blank or the right half of a double-width character.
    QString cellText(const VtCell& cell) const;

    int cursorRow() const;
    int cursorColumn() const;
    bool cursorVisible() const { return cursorVisible_; }
    bool altScreen() const { return altScreen_; }

    // Default colours for cells that asked for none (flags DefaultFg/DefaultBg tell which).
    void setDefaultColours(QRgb foreground, QRgb background);

    // The bytes xterm sends for a key (Qt key code and modifiers, and the text it types), or an
    // empty array when the key sends nothing. Enter is the caller's (its line end is a choice).
    QByteArray keyBytes(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
    // What the keypad's Enter sends while the far end asked for the application keypad
    // (DECKPAM): SS3 M; empty in the numeric keypad mode, where it is the caller's Enter.
    QByteArray keypadEnterBytes();

    // Line times: while on, each line keeps when text was first written into it (clock's
    // milliseconds); 0 for a line that never held text or came while they were off.
    void setLineTimes(bool on, std::function<qint64()> clock = {});
    bool lineTimesOn() const { return static_cast<bool>(clock_); }
    qint64 lineTime(qint64 number) const;

  private:
    friend struct VtScreenCallbacks;
    void trimScrollback();
    VtRows& rowsShown() { return altScreen_ ? alternate_ : primary_; }
    const VtRows& rowsShown() const { return altScreen_ ? alternate_ : primary_; }
    // What an erase leaves: a blank in the current pen.
    VtCell blank() const;
    void erase(int top, int bottom, int left, int right, bool selective);
    // Whole rows top..bottom-1 move up by count (down when negative); those that leave the top
    // of the primary screen go to the scrollback.
    void scrollRows(int top, int bottom, int count);
    // Bytes of the program's own (not the far end's) for libvterm's parser, with whatever
    // brings it back to plain text first; answers they ask for are returned, not sent.
    QByteArray writeOwn(const QByteArray& bytes);
    // Brings a restored cursor back inside the grid, where the saved place was outside it.
    void keepCursorWithin();
    // Resets the scroll region where it reaches past the rows.
    void keepMarginsWithin(int rows);
    // Moves the row into the scrollback, leaving storage of any length in its place.
    void pushRow(VtLine& row, qint64 time);
    // Grows or shrinks both screens as libvterm's screen did: a shorter screen first pushes the
    // lines that would fall off to the scrollback, a taller one takes lines back from it.
    void resizeRows(int rows, int columns, int& cursorDelta);
    // The code for characters (up to libvterm's most a cell, ended by a 0): the first one
    // alone, or the cluster they make.
    char32_t codeOf(const std::uint32_t* chars, int most);
    // Appends the cell's characters (a cluster whole) as UTF-16 to text.
    void appendCharacters(char32_t ch, QString& text) const;

    VTerm* vt_ = nullptr;
    VTermState* state_ = nullptr;
    int rows_;
    int columns_;
    int scrollbackLimit_;
    bool utf8_ = true;
    // Every byte for libvterm's parser passes it, the far end's and the program's own.
    VtInputGuard guard_;
    // The width of the last character libvterm wrote: what a REP would repeat (0 before any, or
    // after a character of no width, where libvterm's REP never ends).
    int lastGlyphWidth_ = 0;
    std::vector<std::u32string> clusters_;
    std::unordered_map<std::u32string, char32_t> clusterCodes_;
    bool cursorVisible_ = true;
    bool altScreen_ = false;
    // DECSCNM: the whole screen in reverse video.
    bool reverseScreen_ = false;
    VtRows primary_;
    VtRows alternate_;
    // The pen libvterm writes with, as a cell (ch unused).
    VtCell pen_;
    // Lines ever pushed into the scrollback (popped ones taken back off).
    qint64 pushed_ = 0;
    std::deque<VtLine> scrollback_;
    // Beside scrollback_, as each screen keeps its rows' times; all 0 while line times are off.
    // The alternate screen's rows start without times each time it is entered.
    std::deque<qint64> scrollbackTimes_;
    std::function<qint64()> clock_;
    // What libvterm wrote since it was last taken: key encodings or answers.
    QByteArray written_;
    AnswerSink answerSink_;
};

}  // namespace lumarc
