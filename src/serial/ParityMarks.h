#pragma once
// Decodes the marks the tty puts in the input when parity checking is on (PARMRK):
//   0xFF 0x00 X    X arrived with a parity or framing error
//   0xFF 0x00 0x00 a break
//   0xFF 0xFF      a real 0xFF
// A mark split across two reads is held until the rest arrives. Pure: no device.

#include <QByteArray>

#include <optional>

namespace lumarc {

class ParityMarkDecoder {
  public:
    struct Counts {
        int badBytes = 0;
        int breaks = 0;
    };

    // Appends the decoded bytes of raw to out. A bad byte becomes replacement, or stays as
    // received when there is none. A break adds no byte.
    Counts decode(const char* raw, qsizetype size, std::optional<char> replacement,
                  QByteArray& out);
    // Bytes of an unfinished mark held back (0..2).
    int held() const { return state_ == State::Plain ? 0 : state_ == State::SawFF ? 1 : 2; }
    // The raw bytes of an unfinished mark, for when marking stops; the decoder starts afresh.
    QByteArray takeHeld();
    void reset() { state_ = State::Plain; }

  private:
    enum class State { Plain, SawFF, SawFF00 };
    State state_ = State::Plain;
};

}  // namespace lumarc
