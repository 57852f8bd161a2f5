/*
 * Keeps a text and a selection whose start and end stay inside it, by clamping positions and
 * lengths that are out of range.
 */
#pragma once
// A text box held in a plain string: the model the terminal area keeps, without a window.

#include "common/TextBox.h"

namespace lumarc::test {

class StringTextBox : public TextBox {
  public:
    int length() const override { return static_cast<int>(text_.size()); }
    QString text() const override { return text_; }
    void setText(const QString& text) override {
        text_ = text;
        start_ = 0;
        length_ = 0;
    }
    int selStart() const override { return start_; }
    void setSelStart(int start) override {
        start_ = qBound(0, start, length());
        // Moving the start drops the selection, so a caller sets the start first and the length
        // second.
        length_ = 0;
    }
    int selLength() const override { return length_; }
    void setSelLength(int length) override { length_ = qBound(0, length, this->length() - start_); }
    QString selText() const override { return text_.mid(start_, length_); }
    // Inserts when nothing is selected. In "abcd" with start 1 and length 2, "X" gives "aXd" and
    // start 2.
    void setSelText(const QString& text) override {
        text_.replace(start_, length_, text);
        start_ += static_cast<int>(text.size());
        length_ = 0;
    }

  private:
    QString text_;
    int start_ = 0;
    int length_ = 0;
};

}  // namespace lumarc::test
