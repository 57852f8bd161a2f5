#pragma once
// ControlCodeSpotter: tells when a device sends terminal control sequences (CSI `ESC [` and OSC
// `ESC ]` introducers) often enough that it is talking to a terminal: more than a few within a
// second. Pure logic over the received bytes and the time they came; an introducer split
// across chunks is counted once. Costs a search for ESC per chunk.

#include <QByteArray>

#include <array>

namespace lumarc {

// Introducers within kControlCodeWindowMs that make a device a terminal's.
inline constexpr int kControlCodesSpotted = 4;
inline constexpr qint64 kControlCodeWindowMs = 1000;

class ControlCodeSpotter {
  public:
    // True once the bytes so far hold kControlCodesSpotted introducers within the window.
    bool feed(const QByteArray& bytes, qint64 nowMs);
    bool spotted() const { return spotted_; }
    // Starts afresh (another device).
    void reset();

  private:
    void note(qint64 nowMs);

    bool afterEsc_ = false;
    bool spotted_ = false;
    // The times of the last introducers, oldest first, as a ring.
    std::array<qint64, kControlCodesSpotted> times_{};
    int count_ = 0;
    int next_ = 0;
};

}  // namespace lumarc
