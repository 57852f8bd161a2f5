#include "terminal/PanelLabel.h"

#include <QPainter>
#include <QStyle>

namespace lumarc {

PanelLabel::PanelLabel(const QString& text, const QString& description, QWidget* parent)
    : QLabel(text, parent), description_(description) {
    setToolTip(description_);
}

void PanelLabel::setPanelText(const QString& text) {
    setText(text);
    updateTip();
}

QString PanelLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize PanelLabel::minimumSizeHint() const {
    return {minimumWidth(), QLabel::minimumSizeHint().height()};
}

void PanelLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

void PanelLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateTip();
}

void PanelLabel::updateTip() {
    setToolTip(shownText() == text() ? description_ : text());
}

}  // namespace lumarc
