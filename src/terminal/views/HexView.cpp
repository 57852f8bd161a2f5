#include "terminal/views/HexView.h"

#include "terminal/views/GridFont.h"
#include "terminal/views/ViewRules.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

namespace lumarc {
namespace {

// Below this the characters run together; a window narrower than a row at it cuts the row.
constexpr int kSmallestFittedPixels = 7;

}  // namespace

HexView::HexView(QWidget* parent)
    : LinesView(parent), log_(kDefaultViewLines), chosenFont_(viewFont()) {
    setObjectName(QStringLiteral("hexTerm"));
    setAccessibleName(QStringLiteral("Terminal (Hex)"));
    setAccessibleDescription(
        QStringLiteral("Received bytes in hex beside their characters; what is typed here is "
                       "sent to the port while it is open"));
}

void HexView::setViewFont(const QFont& font) {
    // Fitted from the font the grid will really use, so the row's width is measured in it.
    chosenFont_ = gridFontFor(font);
    fitFont();
}

void HexView::fitFont() {
    QFont font = chosenFont_;
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // Hinted advances are whole pixels: the text drawn at once keeps to the cell grid, where
    // fractional ones would drift from it along the row.
    font.setHintingPreference(QFont::PreferFullHinting);
    HexRow full;
    full.count = kHexRowBytes;
    // A full row takes 78 columns, or 91 with the time of day. At 8 pixels a cell, 91 columns need
    // 728 pixels.
    const qsizetype columns = timestampText(timestamps_, 0, 0).size() + hexRowText(full).size();
    const int width = viewport()->width();
    // QFontInfo gives a real pixel size even where the font was set in points and its own
    // pixelSize() is -1.
    for (int pixels = QFontInfo(font).pixelSize();
         pixels > kSmallestFittedPixels &&
         QFontMetrics(font).horizontalAdvance(QLatin1Char('M')) * columns > width;) {
        font.setPixelSize(--pixels);
    }
    if (font != fittedFont_) {
        fittedFont_ = font;
        // The base's setter is named outright: this class's own would overwrite the chosen font
        // with the shrunken one and call back into here.
        LinesView::setViewFont(font);
    }
}

void HexView::resizeEvent(QResizeEvent* event) {
    // Fitted first, so that the base handles the resize with the new font already in place.
    fitFont();
    LinesView::resizeEvent(event);
}

void HexView::add(const QByteArray& chunk, bool sent, qint64 timeMs) {
    if (chunk.isEmpty()) {
        return;
    }
    log_.append(chunk, sent, timeMs);
    linesChanged();
}

void HexView::setTimestamps(Timestamps mode, qint64 portOpenedMs) {
    timestamps_ = mode;
    portOpenedMs_ = portOpenedMs;
    fitFont();
    viewport()->update();
}

void HexView::setPortOpened(qint64 portOpenedMs) {
    portOpenedMs_ = portOpenedMs;
}

void HexView::clearView() {
    log_.clear();
    linesChanged();
}

QString HexView::lineText(qint64 number) const {
    const HexRow row = log_.row(number);
    return timestampText(timestamps_, row.timeMs, portOpenedMs_) + hexRowText(row);
}

void HexView::drawLine(QPainter& painter, qint64 number, int y) {
    const HexRow row = log_.row(number);
    const ViewColours colours = viewColoursFor(palette().color(QPalette::Base));
    const QString stamp = timestampText(timestamps_, row.timeMs, portOpenedMs_);
    painter.setFont(viewFont());
    int x = 0;
    if (!stamp.isEmpty()) {
        painter.setPen(colours.timestamp);
        painter.drawText(x, y + ascent(), stamp);
        // Moves on by whole cells, so the row text starts in the column it has in lineText(),
        // which joins the same two strings.
        x += static_cast<int>(stamp.size()) * cellWidth();
    }
    painter.setPen(row.sent ? colours.sent : palette().color(QPalette::Text));
    painter.drawText(x, y + ascent(), hexRowText(row));
}

void HexView::typeKey(QKeyEvent* event) {
    // With no sender set, the key is dropped.
    if (keySender_) {
        keySender_(event);
    }
}

}  // namespace lumarc
