#include "terminal/views/VtInputGuard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <limits>
#include <string_view>

namespace lumarc {
namespace {

constexpr unsigned char kBel = 0x07;
constexpr unsigned char kLf = 0x0a;
constexpr unsigned char kShiftOut = 0x0e;
constexpr unsigned char kShiftIn = 0x0f;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;
constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kDel = 0x7f;
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr char kReplacement[] = "\xef\xbf\xbd";
// A C1 code point (U+0080..U+009F) in UTF-8: this lead byte and a second byte up to 0x9F.
constexpr unsigned char kC1Lead = 0xc2;
constexpr unsigned char kLastC1Second = 0x9f;
// The control sequence that repeats the last character, with no marker or intermediate.
constexpr unsigned char kRepeat = 'b';
// ESC 8 (DECRC).
constexpr unsigned char kRestoreCursor = '8';

// A DCS that requests a setting begins with these, and the settings libvterm answers (a request
// for any other reads its arguments wrongly).
constexpr char kDcs[] = "\x1bP";
constexpr char kRequestSetting[] = "$q";
constexpr std::size_t kLongestSetting = 2;

bool isAnsweredSetting(std::string_view setting) {
    return setting == "m" || setting == "r" || setting == "s" || setting == " q" ||
           setting == "\"q";
}

bool isIntermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x2f;
}
// Digits and the separators ';' and ':'.
bool isParameter(unsigned char byte) {
    return byte >= 0x30 && byte <= 0x3b;
}
// A private marker: '<', '=', '>' or '?'.
bool isMarker(unsigned char byte) {
    return byte >= 0x3c && byte <= 0x3f;
}
// Begins OSC, DCS, APC, PM or SOS after an ESC.
bool opensString(unsigned char byte) {
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}
bool endsString(unsigned char byte) {
    return byte == kBel || byte == kCan || byte == kSub;
}

// DEC Special Graphics from 0x5f on, as xterm shows it: a blank, the line-drawing pieces and
// the symbols.
constexpr unsigned char kFirstGraphic = 0x5f;
constexpr char32_t kDecGraphics[] = {
    0x00a0, 0x25c6, 0x2592, 0x2409, 0x240c, 0x240d, 0x240a, 0x00b0, 0x00b1, 0x2424, 0x240b,
    0x2518, 0x2510, 0x250c, 0x2514, 0x253c, 0x23ba, 0x23bb, 0x2500, 0x23bc, 0x23bd, 0x251c,
    0x2524, 0x2534, 0x252c, 0x2502, 0x2264, 0x2265, 0x03c0, 0x2260, 0x00a3, 0x00b7,
};
static_assert(std::size(kDecGraphics) == kDel - kFirstGraphic);
// The British set differs from ASCII in one place.
constexpr unsigned char kBritishPound = '#';
constexpr char32_t kPound = 0x00a3;

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// The bytes a plain-text run stops at: what is not ASCII text, the escape and the shifts, and
// with new line on LF the line feed; a table, as the run's loop is the flood's.
using RunStops = std::array<bool, 256>;
constexpr RunStops runStops(bool lineFeed) {
    RunStops stops{};
    for (std::size_t byte = kFirstNonAscii; byte < stops.size(); ++byte) {
        stops[byte] = true;
    }
    stops[kEsc] = true;
    stops[kShiftOut] = true;
    stops[kShiftIn] = true;
    stops[kLf] = lineFeed;
    return stops;
}
constexpr RunStops kRunStops = runStops(false);
constexpr RunStops kRunStopsAtLf = runStops(true);

}  // namespace

void VtInputGuard::feed(QByteArrayView bytes, const Sink& sink) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<std::size_t>(bytes.size());
    std::size_t at = 0;
    while (at < size) {
        if (state_ == State::Text && utf8Needed_ == 0 && !translating()) {
            // Most of a flood: ASCII passed as it is, a run at a time.
            std::size_t end = at;
            const RunStops& stops = newLineOnLf_ ? kRunStopsAtLf : kRunStops;
            while (end < size && !stops[data[end]]) {
                ++end;
            }
            if (stringOpen_ && std::any_of(data + at, data + end, endsString)) {
                stringOpen_ = false;
            }
            out_.append(reinterpret_cast<const char*>(data + at), end - at);
            at = end;
            if (at == size) {
                break;
            }
        }
        const unsigned char byte = data[at++];
        switch (state_) {
            case State::Text:
                text(byte);
                break;
            case State::Escape:
                escape(byte, sink);
                break;
            case State::Csi:
                csi(byte, sink);
                break;
            case State::DcsStart:
                dcsStart(byte);
                break;
            case State::DcsEnd:
                dcsEnd(byte, sink);
                break;
            case State::DroppedString:
                if (byte == kEsc) {
                    beginEscape();
                } else if (endsString(byte)) {
                    state_ = State::Text;
                }
                break;
        }
    }
    flush(sink);
}

std::string VtInputGuard::interrupt() {
    if (state_ == State::Text && stringOpen_) {
        state_ = State::DroppedString;
    }
    stringOpen_ = false;
    return "\x1b\\";
}

void VtInputGuard::text(unsigned char byte) {
    if (utf8Needed_ > 0) {
        if (byte >= nextLow_ && byte <= nextHigh_) {
            utf8(byte);
            return;
        }
        // Cut off: the bytes so far stand for one replacement, and this one starts afresh.
        out_ += kReplacement;
        utf8_.clear();
        utf8Needed_ = 0;
    }
    if (byte == kEsc) {
        beginEscape();
        return;
    }
    if (byte < 0x20) {
        if (endsString(byte)) {
            stringOpen_ = false;
        }
        control(byte, !stringOpen_);
        return;
    }
    if (byte < kFirstNonAscii) {
        printable(byte);
        return;
    }
    utf8(byte);
}

void VtInputGuard::control(unsigned char byte, bool lineEnd) {
    if (byte == kShiftOut || byte == kShiftIn) {
        shifted_ = byte == kShiftOut ? 1 : 0;
        return;
    }
    if (byte == kLf && newLineOnLf_ && lineEnd) {
        out_ += '\r';
    }
    out_ += static_cast<char>(byte);
}

void VtInputGuard::printable(unsigned char byte) {
    if (stringOpen_ || !translating()) {
        out_ += static_cast<char>(byte);
        return;
    }
    const Charset set = sets_[single_ != 0 ? single_ : shifted_];
    single_ = 0;
    if (set == Charset::DecGraphics && byte >= kFirstGraphic && byte < kDel) {
        appendUtf8(out_, kDecGraphics[byte - kFirstGraphic]);
    } else if (set == Charset::British && byte == kBritishPound) {
        appendUtf8(out_, kPound);
    } else {
        out_ += static_cast<char>(byte);
    }
}

bool VtInputGuard::charsetEscape(unsigned char final) {
    if (intermediates_ == 1) {
        const auto designated = static_cast<unsigned char>(held_[1]);
        if (designated < '(' || designated > '+') {
            return false;
        }
        Charset& set = sets_[designated - '('];
        if (final == '0') {
            set = Charset::DecGraphics;
        } else if (final == 'A') {
            set = Charset::British;
        } else if (final == 'B') {
            set = Charset::Ascii;
        }
        return true;
    }
    if (intermediates_ != 0) {
        return false;
    }
    switch (final) {
        case 'n':  // LS2
            shifted_ = 2;
            return true;
        case 'o':  // LS3
            shifted_ = 3;
            return true;
        case 'N':  // SS2
            single_ = 2;
            return true;
        case 'O':  // SS3
            single_ = 3;
            return true;
        case 'c':  // RIS: passed on as well
            sets_.fill(Charset::Ascii);
            shifted_ = 0;
            single_ = 0;
            return false;
        default:
            return false;
    }
}

void VtInputGuard::utf8(unsigned char byte) {
    if (utf8Needed_ > 0) {
        utf8_ += static_cast<char>(byte);
        nextLow_ = 0x80;
        nextHigh_ = 0xbf;
        if (--utf8Needed_ == 0) {
            const bool c1 = utf8_.size() == 2 && static_cast<unsigned char>(utf8_[0]) == kC1Lead &&
                            static_cast<unsigned char>(utf8_[1]) <= kLastC1Second;
            if (!c1) {
                out_ += utf8_;
                // A character from outside GL uses up a single shift, as it would in GL.
                single_ = 0;
            }
            utf8_.clear();
        }
        return;
    }
    // A lead byte: how many continuation bytes follow, and the range of the first.
    nextLow_ = 0x80;
    nextHigh_ = 0xbf;
    if (byte >= 0xc2 && byte <= 0xdf) {
        utf8Needed_ = 1;
    } else if (byte >= 0xe0 && byte <= 0xef) {
        utf8Needed_ = 2;
        if (byte == 0xe0) {
            nextLow_ = 0xa0;  // no overlong forms
        } else if (byte == 0xed) {
            nextHigh_ = 0x9f;  // no surrogates
        }
    } else if (byte >= 0xf0 && byte <= 0xf4) {
        utf8Needed_ = 3;
        if (byte == 0xf0) {
            nextLow_ = 0x90;
        } else if (byte == 0xf4) {
            nextHigh_ = 0x8f;  // nothing past U+10FFFF
        }
    } else {
        out_ += kReplacement;
        return;
    }
    utf8_.assign(1, static_cast<char>(byte));
}

void VtInputGuard::escape(unsigned char byte, const Sink& sink) {
    if (byte == kEsc) {
        beginEscape();
    } else if (byte == kCan || byte == kSub || byte >= kFirstNonAscii) {
        // The sequence is abandoned; the byte is taken as it would be outside one.
        restart(State::Text);
        text(byte);
    } else if (byte < 0x20) {
        control(byte, false);
    } else if (byte == kDel) {
        // Ignored inside a sequence.
    } else if (isIntermediate(byte)) {
        if (++intermediates_ > kMaxIntermediates) {
            malformed_ = true;
        } else {
            held_ += static_cast<char>(byte);
        }
    } else if (malformed_) {
        restart(State::Text);
    } else if (byte == '[') {
        // libvterm begins a control sequence (or a string, below) after intermediate bytes
        // too, and forgets them: passed as it takes them.
        restart(State::Csi);
        held_ = "\x1b[";
    } else if (byte == 'P') {
        restart(State::DcsStart);
        held_ = kDcs;
    } else if (opensString(byte)) {
        out_ += static_cast<char>(kEsc);
        out_ += static_cast<char>(byte);
        stringOpen_ = true;
        restart(State::Text);
    } else {
        if (charsetEscape(byte)) {
            // Kept here, not passed.
            restart(State::Text);
            return;
        }
        held_ += static_cast<char>(byte);
        out_ += held_;
        if (intermediates_ == 0 && byte == '\\') {
            stringOpen_ = false;
        }
        const bool restore = intermediates_ == 0 && byte == kRestoreCursor;
        restart(State::Text);
        if (restore) {
            flush(sink);
            sink.restoredCursor();
        }
    }
}

void VtInputGuard::csi(unsigned char byte, const Sink& sink) {
    if (byte == kEsc || byte == kCan || byte == kSub || byte >= kFirstNonAscii) {
        // The sequence is abandoned; the byte is taken as it would be outside one.
        restart(State::Text);
        text(byte);
    } else if (byte < 0x20) {
        control(byte, false);
    } else if (byte == kDel) {
        // Ignored inside a sequence.
    } else if (isMarker(byte)) {
        if (parametersSeen_ || intermediates_ > 0 || ++leaders_ > 1) {
            malformed_ = true;
        } else {
            held_ += static_cast<char>(byte);
        }
    } else if (isParameter(byte)) {
        if (intermediates_ > 0) {
            malformed_ = true;
        } else if (byte == ';' || byte == ':') {
            parametersSeen_ = true;
            endArgument(static_cast<char>(byte));
        } else {
            parametersSeen_ = true;
            if (!clipped_) {
                // Saturates well inside 32 bits; written as kMaxCsiValue at most.
                if (value_ <= kMaxCsiValue) {
                    value_ = value_ * 10 + (byte - '0');
                }
                hasValue_ = true;
            }
        }
    } else if (isIntermediate(byte)) {
        if (intermediates_ == 0) {
            endArgument(0);
        }
        if (++intermediates_ > kMaxIntermediates) {
            malformed_ = true;
        } else {
            held_ += static_cast<char>(byte);
        }
    } else {
        // The final byte.
        if (intermediates_ == 0) {
            endArgument(0);
        }
        if (!malformed_ && byte == kRepeat && leaders_ == 0 && intermediates_ == 0) {
            flush(sink);
            malformed_ = !sink.canRepeat();
        }
        if (!malformed_) {
            held_ += static_cast<char>(byte);
            out_ += held_;
        }
        restart(State::Text);
    }
}

void VtInputGuard::dcsStart(unsigned char byte) {
    if (byte < 0x20 && byte != kEsc && !endsString(byte)) {
        // libvterm carries out a control inside a string; it is no part of the request.
        control(byte, false);
        return;
    }
    if (byte == kDel) {
        return;
    }
    const std::string_view request(kRequestSetting);
    const std::size_t begun = std::string_view(kDcs).size();
    const std::size_t content = held_.size() - begun;
    if (content < request.size()) {
        if (byte == static_cast<unsigned char>(request[content])) {
            held_ += static_cast<char>(byte);
            return;
        }
        // Not a request for a setting, which is all libvterm does with a DCS: dropped, since
        // it takes the start of each part it is given as the start of the string.
        restart(State::DroppedString);
        if (byte == kEsc) {
            beginEscape();
        } else if (endsString(byte)) {
            restart(State::Text);
        }
        return;
    }
    const std::string_view setting = std::string_view(held_).substr(begun + request.size());
    const bool answered = isAnsweredSetting(setting);
    if (byte == kEsc && answered) {
        // Passed once the ESC is known to begin the string terminator.
        held_ += static_cast<char>(kEsc);
        state_ = State::DcsEnd;
    } else if (byte == kEsc) {
        beginEscape();
    } else if (endsString(byte)) {
        if (answered && byte == kBel) {
            out_ += held_;
            out_ += static_cast<char>(kBel);
        }
        restart(State::Text);
    } else if (setting.size() < kLongestSetting && byte >= 0x20 && byte < kDel) {
        held_ += static_cast<char>(byte);
    } else {
        // Longer than any setting libvterm answers: dropped up to its end.
        restart(State::DroppedString);
    }
}

void VtInputGuard::dcsEnd(unsigned char byte, const Sink& sink) {
    if (byte == '\\') {
        held_ += static_cast<char>(byte);
        out_ += held_;
        restart(State::Text);
    } else if (byte < 0x20 && byte != kEsc && byte != kCan && byte != kSub) {
        control(byte, false);
    } else {
        // Not the terminator libvterm surely takes: the request is dropped, the ESC begins
        // whatever follows.
        beginEscape();
        escape(byte, sink);
    }
}

void VtInputGuard::endArgument(char separator) {
    if (!clipped_ && hasValue_) {
        char digits[std::numeric_limits<std::uint32_t>::digits10 + 1];
        const auto written =
            std::to_chars(std::begin(digits), std::end(digits), std::min(value_, kMaxCsiValue));
        held_.append(std::begin(digits), written.ptr);
    }
    value_ = 0;
    hasValue_ = false;
    if (separator == 0 || clipped_) {
        return;
    }
    if (++arguments_ >= kMaxCsiArgs) {
        // The next parameter would be one too many: it and the rest are left out.
        clipped_ = true;
        return;
    }
    held_ += separator;
}

void VtInputGuard::restart(State state) {
    state_ = state;
    held_.clear();
    intermediates_ = 0;
    leaders_ = 0;
    arguments_ = 0;
    parametersSeen_ = false;
    malformed_ = false;
    clipped_ = false;
    value_ = 0;
    hasValue_ = false;
}

void VtInputGuard::beginEscape() {
    restart(State::Escape);
    held_ += static_cast<char>(kEsc);
}

void VtInputGuard::flush(const Sink& sink) {
    if (!out_.empty()) {
        sink.write(out_.data(), out_.size());
        out_.clear();
    }
}

}  // namespace lumarc
