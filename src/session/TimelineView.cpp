/*
 * Shows the timeline's lines without storing them: the line range, text, labels and colours are
 * read from the Timeline each time the surface asks. partsOf() builds the stamps and label of one
 * line, and both lineText() and drawLine() use it, so the text handed out matches what is painted.
 * The Timeline is held by reference and must outlive the view; its linesChanged signal tells the
 * surface that there is something new.
 */
#include "session/TimelineView.h"

#include "session/Timeline.h"
#include "session/TimelineText.h"
#include "terminal/views/ViewRules.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

namespace lumarc {
namespace {

// "+1234.567" fits; longer runs push the rest right.
constexpr int kMonoColumns = 9;
const QString kGap = QStringLiteral("  ");
constexpr qint64 kMsPerSecond = 1000;

}  // namespace

TimelineView::TimelineView(Timeline& timeline, QWidget* parent)
    : LinesView(parent), timeline_(timeline) {
    setObjectName(QStringLiteral("timelineView"));
    setAccessibleName(QStringLiteral("Timeline"));
    setAccessibleDescription(
        QStringLiteral("Every port's received lines in the order they arrived, each with its "
                       "time, its time since the first line and its port"));
    connect(&timeline_, &Timeline::linesChanged, this, &TimelineView::linesChanged);
}

// Empties the timeline itself, not just this display, so its lines are gone for whatever else
// reads them.
void TimelineView::clearView() {
    timeline_.clear();
}

qint64 TimelineView::firstLine() const {
    return timeline_.lines().firstNumber();
}

qint64 TimelineView::lineCount() const {
    return timeline_.lines().size();
}

TimelineView::Parts TimelineView::partsOf(const TimelineLine& line) const {
    const qint64 second = line.wallMs / kMsPerSecond;
    // Compared for a difference, not for a later second, so a clock set back also refreshes the
    // text.
    if (second != cachedSecond_) {
        cachedSecond_ = second;
        // Formatting the whole second gives "14:03:07.000"; dropping three characters leaves
        // "14:03:07." for each line's own milliseconds.
        cachedClock_ = wallClockText(second * kMsPerSecond).chopped(3);
    }
    const qint64 ms = line.wallMs - second * kMsPerSecond;
    Parts parts;
    // 12 characters of clock, a gap of 2, 9 for the monotonic stamp and a gap of 2 put the label
    // at column 25. "+12.345" gets two spaces in front.
    parts.stamps = cachedClock_ + QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0')) + kGap +
                   monoStampText(line.monoMs).rightJustified(kMonoColumns) + kGap;
    parts.label = timeline_.labelOf(line).leftJustified(timeline_.labelWidth()) + kGap;
    // Points into the line instead of copying, so a Parts must not outlive the line it was made
    // from.
    parts.text = &line.text;
    return parts;
}

QString TimelineView::lineText(qint64 number) const {
    const Parts parts = partsOf(timeline_.lines().line(number));
    return parts.stamps + parts.label + *parts.text;
}

void TimelineView::drawLine(QPainter& painter, qint64 number, int y) {
    const TimelineLine& line = timeline_.lines().line(number);
    const Parts parts = partsOf(line);
    const QColor background = palette().color(QPalette::Base);
    painter.setFont(viewFont());
    int x = 0;
    painter.setPen(viewColoursFor(background).timestamp);
    painter.drawText(x, y + ascent(), parts.stamps);
    // Advances by whole cells, one per UTF-16 unit, rather than by measured width, so columns line
    // up from row to row.
    x += static_cast<int>(parts.stamps.size()) * cellWidth();
    painter.setPen(timeline_.colourOf(line));
    painter.drawText(x, y + ascent(), parts.label);
    x += static_cast<int>(parts.label.size()) * cellWidth();
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(x, y + ascent(), *parts.text);
}

void TimelineView::typeKey(QKeyEvent* event) {
    // Nothing to send to: keys only move through the lines.
    QScrollBar* bar = verticalScrollBar();
    // No bounds checks are needed, as the scroll bar clamps a value to its range. Other keys are
    // dropped here.
    switch (event->key()) {
        case Qt::Key_PageUp:
            bar->setValue(bar->value() - bar->pageStep());
            break;
        case Qt::Key_PageDown:
            bar->setValue(bar->value() + bar->pageStep());
            break;
        case Qt::Key_Up:
            bar->setValue(bar->value() - 1);
            break;
        case Qt::Key_Down:
            bar->setValue(bar->value() + 1);
            break;
        case Qt::Key_Home:
            bar->setValue(bar->minimum());
            break;
        case Qt::Key_End:
            bar->setValue(bar->maximum());
            break;
        default:
            break;
    }
}

void TimelineView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Enabled by the selection as it is when the menu opens.
    menu.addAction(QStringLiteral("&Copy"), this, &LinesView::copy)
        ->setEnabled(!selectedText().isEmpty());
    menu.addAction(QStringLiteral("Select &All"), this, &LinesView::selectAll);
    menu.addSeparator();
    menu.addAction(QStringLiteral("C&lear"), this, &TimelineView::clearView);
    menu.exec(event->globalPos());
}

}  // namespace lumarc
