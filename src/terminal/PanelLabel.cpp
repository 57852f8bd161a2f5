#include "terminal/PanelLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

namespace lumarc {
namespace {

// A shortened run keeps at least this many characters' width, so something of it is left.
constexpr int kShortestRunChars = 8;

}  // namespace

QString shortenedPanelText(const QString& text, const QFontMetrics& metrics, int width) {
    const int needed = metrics.horizontalAdvance(text);
    if (needed <= width) {
        return text;
    }
    static const QRegularExpression runs(QStringLiteral("\\S+"));
    QRegularExpressionMatch longest;
    for (QRegularExpressionMatchIterator it = runs.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!longest.hasMatch() || match.capturedLength() > longest.capturedLength()) {
            longest = match;
        }
    }
    if (longest.hasMatch()) {
        const QString run = longest.captured();
        const int runWidth = metrics.horizontalAdvance(run);
        const int room =
            std::max(runWidth - (needed - width), metrics.averageCharWidth() * kShortestRunChars);
        QString shorter = text;
        shorter.replace(longest.capturedStart(), longest.capturedLength(),
                        metrics.elidedText(run, Qt::ElideMiddle, room));
        if (metrics.horizontalAdvance(shorter) <= width) {
            return shorter;
        }
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

PanelLabel::PanelLabel(const QString& text, const QString& description, bool shortens,
                       QWidget* parent)
    : QLabel(text, parent), description_(description), shortens_(shortens) {
    setToolTip(description_);
}

void PanelLabel::setPanelText(const QString& text) {
    setText(text);
    updateTip();
}

QString PanelLabel::shownText() const {
    return shortens_ ? shortenedPanelText(text(), fontMetrics(), contentsRect().width()) : text();
}

QSize PanelLabel::minimumSizeHint() const {
    const QSize natural = QLabel::minimumSizeHint();
    return shortens_ ? QSize(minimumWidth(), natural.height()) : natural;
}

void PanelLabel::paintEvent(QPaintEvent* event) {
    if (!shortens_) {
        QLabel::paintEvent(event);
        return;
    }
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
