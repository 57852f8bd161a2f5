#pragma once
// The terminal area as a text box: its whole text counts characters as a text box does (a line
// end is the two characters CR and LF), with a selection start and length and replace-selection.
// The received-text filter works only through this, so it can be tested without a window.

#include <QString>

namespace lumarc {

// The text box's own limit; the receive path's trim limit unless a larger one is chosen.
inline constexpr int kDefaultTrimLimit = 16000;

class TextBox {
  public:
    virtual ~TextBox() = default;

    // Number of characters; must be cheap (the receive path asks for every chunk).
    virtual int length() const = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    // Setting the start collapses the selection to an empty one there (clamped to 0..length).
    virtual int selStart() const = 0;
    virtual void setSelStart(int start) = 0;
    virtual int selLength() const = 0;
    // Clamped so the selection stays within the text.
    virtual void setSelLength(int length) = 0;
    virtual QString selText() const = 0;
    // Replaces the selection by text; the caret ends after the inserted text.
    virtual void setSelText(const QString& text) = 0;
    // Past how many characters the receive path trims the text: the default limit, or a larger
    // one the user chose (trimmed at line boundaries then).
    virtual int trimLimit() const { return kDefaultTrimLimit; }
    // The leading characters received backspaces may not take back: the text up to the end of
    // the last line the program put in itself (a marker), which the log never had.
    virtual int keptLength() const { return 0; }
    // Removes the first count characters without re-laying the rest; the same as
    // setText(text().mid(count)) with the caret moved to the end.
    virtual void removeLeading(int count) {
        setText(text().mid(count));
        setSelStart(length());
    }
};

}  // namespace lumarc
