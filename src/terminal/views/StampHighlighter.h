#pragma once
// Draws the timestamp at the start of each Text view line in a colour of its own, and the
// program's marker lines dimmed. Only the blocks that change are looked at, so a flood costs one
// match per new line.

#include <QColor>
#include <QSyntaxHighlighter>

namespace lumarc {

class StampHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    // An invalid stamp colour: lines carry no stamps.
    StampHighlighter(QTextDocument* document, const QColor& stampColour,
                     const QColor& markerColour);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    QColor stampColour_;
    QColor markerColour_;
};

}  // namespace lumarc
