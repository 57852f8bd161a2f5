#pragma once
// VtInputGuard: stands between the far end's bytes and libvterm, and passes on only input the
// library handles soundly. libvterm 0.1.4 overruns its parameter array on a control sequence
// with more than 16 parameters, spins for good on a repeat (REP) with nothing to repeat, and
// moves its cursor left of the screen for a C1 code point written as text; the guard keeps
// every sequence within those bounds. (Its answer to a request for a setting it does not know,
// DECRQSS, reads its arguments wrongly; only the requests it answers pass.) It follows the
// escape-sequence state across chunks split anywhere: an unfinished control sequence, escape
// sequence or UTF-8 character is held until it is complete, so the library's parser is never inside
// one of those between two feeds.
//
// What it passes:
// - text as well-formed UTF-8: a malformed or cut-off byte sequence becomes U+FFFD, and the C1
//   code points U+0080..U+009F (controls, not text) are dropped;
// - C0 controls as they come, also inside a sequence (where terminals carry them out at once);
// - control sequences (CSI) with at most kMaxCsiArgs parameters (the rest are clipped), each
//   at most kMaxCsiValue, at most one leading private marker and kMaxIntermediates intermediate
//   bytes; a malformed one (a marker after a parameter, a parameter after an intermediate, too
//   many markers or intermediates) is dropped whole, as is a REP the sink says has nothing to
//   repeat;
// - escape sequences with at most kMaxIntermediates intermediate bytes, and strings (OSC, DCS,
//   APC, PM, SOS) as they come, but a DCS only as a request for a setting (DCS $ q): held
//   until its terminator (controls inside it go first), and passed only when libvterm answers
//   it (SGR, the scroll region, the side margins, the cursor style and character protection)
//   and it ends in BEL or ST; any other DCS is dropped whole. (libvterm takes the start of
//   every part of a DCS it is given as the start of a request.)
//
// The guard keeps the character sets itself: the designations of G0..G3 (ESC ( ) * + with 0,
// A or B), the shifts (SO, SI, LS2, LS3) and the single shifts (SS2, SS3) are taken here and
// not passed, and text in a set other than ASCII goes on as the characters xterm shows for it
// (libvterm's own DEC line-drawing table differs from xterm's), so the library's parser stays
// in ASCII. A reset (RIS) brings the sets back to ASCII; a cursor save does not keep them, as
// libvterm's did not.
//
// With new line on LF, a line feed in text goes on as CR LF; one inside an escape sequence,
// control sequence or string stays a plain line feed.

#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumarc {

// libvterm keeps 16 parameters of a control sequence; a 17th is written past its array.
inline constexpr int kMaxCsiArgs = 16;
// Larger parameters are passed as this: libvterm keeps them in a long without overflow checks,
// and no sequence a terminal acts on needs more.
inline constexpr std::uint32_t kMaxCsiValue = 65535;
inline constexpr int kMaxIntermediates = 2;

class VtInputGuard {
  public:
    struct Sink {
        // Takes the guarded bytes, in order.
        std::function<void(const char* bytes, std::size_t size)> write;
        // Asked when a REP is complete, once every byte before it was written: whether the
        // library has a character to repeat.
        std::function<bool()> canRepeat;
        // Called once a cursor restore (DECRC) is written: libvterm restores the saved place
        // as it was, even where a smaller grid no longer has it.
        std::function<void()> restoredCursor;
    };

    void feed(QByteArrayView bytes, const Sink& sink);

    void setNewLineOnLf(bool on) { newLineOnLf_ = on; }
    bool newLineOnLf() const { return newLineOnLf_; }

    // Bytes that leave the library's parser in plain text, so that sequences of the program's
    // own can follow the far end's: a string terminator, in case a string is open. The rest of
    // a string the far end had begun is then dropped. Held bytes stay held.
    std::string interrupt();

  private:
    enum class State {
        Text,
        Escape,
        Csi,
        // The start of a DCS, held until it is known whether it requests a setting.
        DcsStart,
        // A request for a setting libvterm answers, and the ESC after it.
        DcsEnd,
        // The rest of a string cut short by interrupt(), up to its end.
        DroppedString,
    };
    // The 94-character sets a designation names (others leave the set as it was).
    enum class Charset : std::uint8_t { Ascii, DecGraphics, British };
    void text(unsigned char byte);
    // A C0 control passed on; lineEnd unless it came inside a sequence or a string.
    void control(unsigned char byte, bool lineEnd);
    // Whether a printable byte has to be looked up in a set other than ASCII.
    bool translating() const { return single_ != 0 || sets_[shifted_] != Charset::Ascii; }
    void printable(unsigned char byte);
    // Takes a charset escape (designation, shift, single shift): whether it was one.
    bool charsetEscape(unsigned char final);
    void utf8(unsigned char byte);
    void escape(unsigned char byte, const Sink& sink);
    void csi(unsigned char byte, const Sink& sink);
    void dcsStart(unsigned char byte);
    void dcsEnd(unsigned char byte, const Sink& sink);
    // The parameter being read, written to held_ (clipped), then the separator after it.
    void endArgument(char separator);
    void restart(State state);
    // Starts a new escape sequence with the ESC just read.
    void beginEscape();
    void flush(const Sink& sink);

    State state_ = State::Text;
    // Whether the far end may have a string open in the library (one was begun and no
    // terminator has been passed since).
    bool stringOpen_ = false;
    // What is passed on and not yet written.
    std::string out_;
    // The sequence being read (an escape or control sequence), as it will be passed.
    std::string held_;
    int intermediates_ = 0;
    int leaders_ = 0;
    // Parameters ended by a separator so far.
    int arguments_ = 0;
    bool parametersSeen_ = false;
    bool malformed_ = false;
    bool clipped_ = false;
    std::uint32_t value_ = 0;
    bool hasValue_ = false;
    // An unfinished UTF-8 character: its bytes so far, how many more it needs, and the range
    // its next byte must be in (narrower after some lead bytes: no overlong forms, surrogates
    // or code points past U+10FFFF).
    std::string utf8_;
    int utf8Needed_ = 0;
    unsigned char nextLow_ = 0x80;
    unsigned char nextHigh_ = 0xBF;
    std::array<Charset, 4> sets_{};
    // The set in GL, and the one a single shift put there for the next character (0: none).
    int shifted_ = 0;
    int single_ = 0;
    bool newLineOnLf_ = false;
};

}  // namespace lumarc
