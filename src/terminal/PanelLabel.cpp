/*
 * Shortens a status panel's text to the room it has, for painting only: the label keeps the full
 * text, and shownText() works out the cut form from the current width. The longest run of
 * non-spaces is cut first, and the whole text only if that is not enough. Painting and the tooltip
 * both use shownText(), so the tip gives the full text just when the panel cannot.
 */
#include "terminal/PanelLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

namespace lumarc {
namespace {

// A shortened run keeps at least this many characters' width, so something of it is left.
constexpr int kShortestRunChars = 8;
constexpr QChar kEllipsis = QChar(0x2026);

}  // namespace

QString elidedInMiddle(const QString& text, const TextWidth& widthOf, int width) {
    if (widthOf(text) <= width) {
        return text;
    }
    const QString ellipsis(kEllipsis);
    // Keeps the odd character at the front: 5 of "abcdefghij" gives "abc…ij". A cut inside a
    // surrogate pair drops the half left over.
    const auto cut = [&text, &ellipsis](qsizetype keep) {
        qsizetype head = (keep + 1) / 2;
        qsizetype tail = keep - head;
        if (head > 0 && text[head - 1].isHighSurrogate()) {
            --head;
        }
        if (tail > 0 && text[text.size() - tail].isLowSurrogate()) {
            --tail;
        }
        return text.left(head) + ellipsis + text.right(tail);
    };
    // The most characters kept that fit: fewer kept is never wider.
    qsizetype fits = -1;
    qsizetype low = 0;
    // Starts one below the full length, which is known not to fit. With one unit per character and
    // a width of 6, ten characters try 4, 7, 5 and 6, and settle on 5.
    qsizetype high = text.size() - 1;
    while (low <= high) {
        const qsizetype keep = (low + high) / 2;
        if (widthOf(cut(keep)) <= width) {
            fits = keep;
            low = keep + 1;
        } else {
            high = keep - 1;
        }
    }
    // Still -1 when even the bare ellipsis is too wide.
    return fits < 0 ? QString() : cut(fits);
}

QString shortenedPanelText(const QString& text, const QFontMetrics& metrics, int width) {
    return shortenedPanelText(
        text, [&metrics](const QString& part) { return metrics.horizontalAdvance(part); }, width);
}

QString shortenedPanelText(const QString& text, const TextWidth& widthOf, int width) {
    const int needed = widthOf(text);
    if (needed <= width) {
        return text;
    }
    static const QRegularExpression runs(QStringLiteral("\\S+"));
    QRegularExpressionMatch longest;
    for (QRegularExpressionMatchIterator it = runs.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Strictly longer, so the first of equal runs is cut.
        if (!longest.hasMatch() || match.capturedLength() > longest.capturedLength()) {
            longest = match;
        }
    }
    if (longest.hasMatch()) {
        const QString run = longest.captured();
        const int runWidth = widthOf(run);
        // The run gives up the whole excess: at one unit per character, "/dev/ttyUSB0 115200" in
        // 16 is 3 over, so the run gets 9 and becomes "/dev…USB0".
        const int room =
            std::max(runWidth - (needed - width), widthOf(QString(kShortestRunChars, u'x')));
        QString shorter = text;
        shorter.replace(longest.capturedStart(), longest.capturedLength(),
                        elidedInMiddle(run, widthOf, room));
        // Fails when the minimum run width held back too much, as with a width of 12 above.
        if (widthOf(shorter) <= width) {
            return shorter;
        }
    }
    return elidedInMiddle(text, widthOf, width);
}

PanelLabel::PanelLabel(const QString& text, const QString& description, bool shortens,
                       QWidget* parent)
    : QLabel(text, parent), description_(description), shortens_(shortens) {
    setToolTip(description_);
}

// Text changes must come through here, as setText() alone leaves the tooltip stale.
void PanelLabel::setPanelText(const QString& text) {
    setText(text);
    updateTip();
}

QString PanelLabel::shownText() const {
    return shortens_ ? shortenedPanelText(text(), fontMetrics(), contentsRect().width()) : text();
}

QSize PanelLabel::minimumSizeHint() const {
    const QSize natural = QLabel::minimumSizeHint();
    // Without this the layout would hold the label at its full text's width and never let it
    // shrink.
    return shortens_ ? QSize(minimumWidth(), natural.height()) : natural;
}

void PanelLabel::paintEvent(QPaintEvent* event) {
    if (!shortens_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    // Drawn in the same rectangle shownText() measures against.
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
