#pragma once
// CatchUpBacklog: the received bytes a view that takes them only while shown (the VT screen) has
// not taken yet. While the view is hidden it keeps the newest kVtCatchUpBytes, cut at a line
// start where there is one, so the view picks up a whole line; while the view is shown and still
// catching up, it keeps what comes behind, in order. The view takes it in slices, the missed
// bytes first, marked as not live: what the far end asked in them was answered by nobody, and a
// late answer would arrive out of place.

#include <QByteArray>

namespace lumarc {

// Bytes a view catches up on when it is shown again: far more than the VT screen's scrollback.
inline constexpr qsizetype kVtCatchUpBytes = 2 * 1024 * 1024;
// How much of it the view takes in one turn of the event loop.
inline constexpr qsizetype kVtCatchUpSlice = 64 * 1024;

class CatchUpBacklog {
  public:
    struct Slice {
        QByteArray bytes;
        // They came while the view was shown.
        bool live = true;
    };

    // Bytes received; true when the view takes them now (shown, nothing waiting), else kept.
    bool add(const QByteArray& bytes, bool shown);
    bool isEmpty() const { return bytes_.isEmpty(); }
    // The next at most kVtCatchUpSlice bytes, none when empty; missed and live bytes never share
    // a slice.
    Slice take();

  private:
    QByteArray bytes_;
    // How many of bytes_'s first bytes came while the view was hidden.
    qsizetype missed_ = 0;
};

}  // namespace lumarc
