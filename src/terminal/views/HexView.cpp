#include "terminal/views/HexView.h"

#include "terminal/views/ViewRules.h"

#include <QPainter>

namespace lumarc {

HexView::HexView(QWidget* parent) : LinesView(parent), log_(kDefaultViewLines) {
    setObjectName(QStringLiteral("hexTerm"));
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
        x += static_cast<int>(stamp.size()) * cellWidth();
    }
    painter.setPen(row.sent ? colours.sent : palette().color(QPalette::Text));
    painter.drawText(x, y + ascent(), hexRowText(row));
}

void HexView::typeKey(QKeyEvent* event) {
    if (keySender_) {
        keySender_(event);
    }
}

}  // namespace lumarc
