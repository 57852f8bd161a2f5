#pragma once
// Draws the timestamp at the start of each Text view line in a colour of its own. Only the
// blocks that change are looked at, so a flood costs one match per new line.

#include <QColor>
#include <QSyntaxHighlighter>

namespace lumarc {

class StampHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    StampHighlighter(QTextDocument* document, const QColor& colour);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    QColor colour_;
};

}  // namespace lumarc
