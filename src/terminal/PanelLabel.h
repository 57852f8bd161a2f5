#pragma once
// A status-bar panel: a label whose text, when the panel is narrower than it, is shortened in
// the middle (so both a long path's start and its end stay in sight) and shown whole in the
// tooltip. text() is always the whole text, as a screen reader reads it.

#include <QLabel>

namespace lumarc {

class PanelLabel final : public QLabel {
    Q_OBJECT
  public:
    // description: what the panel is, its tooltip while its text fits.
    PanelLabel(const QString& text, const QString& description, QWidget* parent);

    void setPanelText(const QString& text);
    // The text as the panel shows it now.
    QString shownText() const;

    // Only the set minimum width: a long text is shortened rather than widening the window.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateTip();

    QString description_;
};

}  // namespace lumarc
