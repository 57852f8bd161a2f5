#pragma once
// A status-bar panel. One that shortens (the Status panel) gives up width before the others:
// when it is narrower than its text, the longest run without spaces (a path, an address) is
// shortened in its middle first, so its start and end and the words around it stay in sight,
// then the whole text in its middle; the tooltip then shows the text whole. text() is always
// the whole text, as a screen reader reads it.

#include <QLabel>

#include <functional>

namespace lumarc {

// How wide a text is drawn, in pixels.
using TextWidth = std::function<int(const QString& text)>;

// text as it fits into width: whole, or cut in its middle with "…" where the cut is; an
// empty text when not even "…" fits. A character outside the BMP is never split.
QString elidedInMiddle(const QString& text, const TextWidth& widthOf, int width);
// text as it fits into width: whole, or shortened as above ("…" marks the cut).
QString shortenedPanelText(const QString& text, const TextWidth& widthOf, int width);
QString shortenedPanelText(const QString& text, const QFontMetrics& metrics, int width);

class PanelLabel final : public QLabel {
    Q_OBJECT
  public:
    // description: what the panel is, its tooltip while its text fits.
    PanelLabel(const QString& text, const QString& description, bool shortens, QWidget* parent);

    void setPanelText(const QString& text);
    // The text as the panel shows it now.
    QString shownText() const;

    // A panel that shortens asks for no more than its set minimum width.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateTip();

    QString description_;
    bool shortens_;
};

}  // namespace lumarc
