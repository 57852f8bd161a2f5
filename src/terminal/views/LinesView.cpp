/*
 * Scrolls, paints, selects and searches numbered lines that a subclass supplies through firstLine,
 * lineCount and gridText. Changes come in through linesChanged, which arms a timer; refresh then
 * sets the scroll bar and asks for a repaint, in which paintEvent calls drawLine for the rows in
 * sight. following_ and top_ hold the scroll position, and topLine turns them into a line that is
 * still kept. Scroll position and selection use absolute line numbers, so they stay with their
 * lines while older ones are dropped. Selection columns are grid columns, converted through
 * GridText wherever the text itself is needed.
 */
#include "terminal/views/LinesView.h"

#include "terminal/TerminalArea.h"
#include "terminal/views/GridFont.h"
#include "terminal/views/ViewRules.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace lumarc {

LinesView::LinesView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt delivers no input method events, and inputMethodEvent would get no
    // composed text.
    setAttribute(Qt::WA_InputMethodEnabled);
    // A bar that came and went would change the viewport's width, and with it the column count, as
    // lines arrive.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(kViewRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &LinesView::refresh);
    // Only the metrics here: the subclass is not built yet.
    takeFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

// The metrics come first, because relayOut divides by the new cell size. The constructor can't
// take this way: it leads to functions that are still pure virtual there.
void LinesView::setViewFont(const QFont& font) {
    takeFont(font);
    relayOut();
}

void LinesView::takeFont(const QFont& font) {
    QFont asked = font;
    asked.setStyleHint(QFont::TypeWriter);
    asked.setFixedPitch(true);
    // Kerning would move letter pairs off the cell grid that selection and find marks are computed
    // on.
    asked.setKerning(false);
    // The cells are as wide as one glyph: a font whose glyphs are not gives way to one that is.
    font_ = gridFontFor(asked);
    boldFont_ = font_;
    boldFont_.setBold(true);
    const QFontMetrics metrics(font_);
    // Cell width and height are divisors throughout, so they are never zero. The bold font shares
    // the cell measured from the regular one.
    cellWidth_ = std::max(metrics.horizontalAdvance(QLatin1Char('M')), 1);
    cellHeight_ = std::max(metrics.height(), 1);
    ascent_ = metrics.ascent();
}

int LinesView::visibleRows() const {
    // Whole rows only: 100 pixels at 16 a row count as 6, and paintEvent draws the cut seventh as
    // well.
    return std::max(viewport()->height() / cellHeight_, 1);
}

int LinesView::visibleColumns() const {
    return std::max((viewport()->width() - gutterWidth()) / cellWidth_, 1);
}

void LinesView::relayOut() {
    // A new font or gutter changes the grid without resizing the widget, so a resize to the
    // present size is played through. The call is virtual: HexView fits its font again in it, and
    // stops there because it stored the fitted font before setting it.
    QResizeEvent resized(viewport()->size(), viewport()->size());
    resizeEvent(&resized);
    viewport()->update();
}

qint64 LinesView::topLine() const {
    const qint64 first = firstLine();
    const qint64 lastTop = first + std::max<qint64>(lineCount() - visibleRows(), 0);
    // With lines from 100, 50 kept and 20 visible, the last top is 130. A top_ of 90, since
    // dropped, becomes 100. The zero floor above keeps the clamp's bounds in order when the lines
    // don't fill the view.
    return following_ ? lastTop : std::clamp(top_, first, lastTop);
}

void LinesView::linesChanged() {
    // Not restarted by later changes, so a steady flood still shows every frame.
    if (!refresh_->isActive()) {
        refresh_->start();
    }
}

// Reads the lines as they are when the timer fires, so one run covers all changes since it was
// started.
void LinesView::refresh() {
    updateScrollBar();
    viewport()->update();
}

void LinesView::updateScrollBar() {
    const qint64 first = firstLine();
    const qint64 range = std::max<qint64>(lineCount() - visibleRows(), 0);
    // setRange and setValue call scrollContentsBy at once. If the range shrinks below a
    // scrolled-back value, Qt lowers the value to the new maximum, which would be taken for the
    // user reaching the bottom and would turn following_ on.
    adjustingScrollBar_ = true;
    QScrollBar* bar = verticalScrollBar();
    // The bar counts from the oldest kept line and holds ints, while line numbers are 64-bit.
    bar->setRange(0, static_cast<int>(std::min<qint64>(range, INT_MAX)));
    bar->setPageStep(visibleRows());
    bar->setValue(static_cast<int>(topLine() - first));
    adjustingScrollBar_ = false;
}

void LinesView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    if (adjustingScrollBar_) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Reaching the bottom resumes following. Anywhere else top_ is stored as an absolute number,
    // so the view stays on its line while new ones arrive.
    following_ = bar->value() >= bar->maximum();
    top_ = firstLine() + bar->value();
    viewport()->update();
}

void LinesView::scrollToLine(qint64 number) {
    const qint64 top = topLine();
    if (number >= top && number < top + visibleRows()) {
        return;
    }
    following_ = false;
    // Puts the line mid-view: 500 with 20 rows gives a top of 490. Near the oldest line this may
    // fall before firstLine, which topLine clamps.
    top_ = number - visibleRows() / 2;
    if (top_ + visibleRows() >= firstLine() + lineCount()) {
        following_ = true;
    }
    refresh();
}

void LinesView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const int columns = visibleColumns();
    const int rows = visibleRows();
    // A resize by less than a cell only repaints. The stored counts start at 0 and real ones are
    // at least 1, so the first resize is always reported, to the subclass before the signal's
    // receivers.
    if (columns != gridColumns_ || rows != gridRows_) {
        gridColumns_ = columns;
        gridRows_ = rows;
        gridChanged(columns, rows);
        Q_EMIT gridResized(columns, rows);
    }
    refresh();
}

std::pair<LinesView::Point, LinesView::Point> LinesView::selection() const {
    // anchor_ is where the drag began and end_ where it is now, so dragging upwards leaves them
    // reversed.
    const bool inOrder =
        anchor_.line < end_.line || (anchor_.line == end_.line && anchor_.column <= end_.column);
    return inOrder ? std::pair{anchor_, end_} : std::pair{end_, anchor_};
}

void LinesView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    const qint64 top = topLine();
    // One row more than fit, for the one cut by the lower edge; end is exclusive.
    const qint64 end = std::min(top + visibleRows() + 1, firstLine() + lineCount());
    for (qint64 number = top; number < end; ++number) {
        const int y = static_cast<int>(number - top) * cellHeight_;
        drawLine(painter, number, y);
        if (highlightTerm_.isEmpty()) {
            continue;
        }
        // Fetched only while a term is set. Matches are text indexes and must become columns
        // before they are placed.
        const GridText line = gridText(number);
        for (const auto& [start, length] :
             findMatches(line.text, highlightTerm_, highlightSensitivity_)) {
            const int left = line.startColumn(start);
            const int right = line.endColumn(start + length);
            paintFindMark(painter,
                          QRectF(gutterWidth() + left * cellWidth_, y, (right - left) * cellWidth_,
                                 cellHeight_),
                          palette().color(QPalette::Base));
        }
    }
    if (!hasSelection_) {
        return;
    }
    const auto [from, to] = selection();
    QColor highlight = palette().color(QPalette::Highlight);
    // Drawn over finished text, so it has to be translucent.
    highlight.setAlpha(110);
    // Limited to the rows in sight, so a selection of any length costs no more than a screenful.
    for (qint64 number = std::max(from.line, top); number <= std::min(to.line, end - 1); ++number) {
        // An edge inside a character takes all of it.
        int left = 0;
        // Lines between the first and last are marked across the full width, whatever their text's
        // length.
        int right = visibleColumns();
        if (number == from.line) {
            const GridText line = gridText(number);
            left = line.startColumn(line.startIndex(from.column));
        }
        if (number == to.line) {
            const GridText line = gridText(number);
            right = line.endColumn(line.endIndex(to.column));
        }
        if (right > left) {
            painter.fillRect(gutterWidth() + left * cellWidth_,
                             static_cast<int>(number - top) * cellHeight_,
                             (right - left) * cellWidth_, cellHeight_, highlight);
        }
    }
}

QString LinesView::selectedText() const {
    if (!hasSelection_) {
        return {};
    }
    const auto [from, to] = selection();
    QStringList lines;
    const qint64 first = std::max(from.line, firstLine());
    const qint64 last = std::min(to.line, firstLine() + lineCount() - 1);
    for (qint64 number = first; number <= last; ++number) {
        const GridText line = gridText(number);
        const int left = number == from.line ? line.startIndex(from.column) : 0;
        const int right =
            number == to.line ? line.endIndex(to.column) : static_cast<int>(line.text.size());
        lines.append(line.text.mid(left, std::max(right - left, 0)));
    }
    return lines.join(QLatin1Char('\n'));
}

void LinesView::copy() {
    const QString text = selectedText();
    // Copying without a selection leaves the clipboard as it was.
    if (!text.isEmpty()) {
        QApplication::clipboard()->setText(text);
    }
}

void LinesView::paste() {
    const QString text = QApplication::clipboard()->text();
    if (textSender_ && !text.isEmpty()) {
        textSender_(text);
    }
}

void LinesView::selectAll() {
    if (lineCount() == 0) {
        return;
    }
    hasSelection_ = true;
    anchor_ = {firstLine(), 0};
    const qint64 last = firstLine() + lineCount() - 1;
    const GridText line = gridText(last);
    // The end is fixed at the present last line; lines arriving later are not selected.
    end_ = {last, line.endColumn(static_cast<int>(line.text.size()))};
    viewport()->update();
}

bool LinesView::find(const QString& text, bool backwards, Qt::CaseSensitivity sensitivity) {
    if (text.isEmpty() || lineCount() == 0) {
        return false;
    }
    const qint64 first = firstLine();
    const qint64 last = first + lineCount() - 1;
    const Point from = selection().first;
    // A selection whose start was dropped no longer gives a place to search from, so the search
    // starts as if there were none.
    const bool fromSelection = hasSelection_ && from.line >= first;
    const auto select = [&](qint64 number, const GridText& line, qsizetype found) {
        // The match becomes the selection, so calling find again moves on from it. There is no
        // wrapping round at either end.
        hasSelection_ = true;
        anchor_ = {number, line.startColumn(static_cast<int>(found))};
        end_ = {number, line.endColumn(static_cast<int>(found + text.size()))};
        scrollToLine(number);
        viewport()->update();
        return true;
    };
    if (!backwards) {
        // After the selection's start, or from the oldest line kept.
        const qint64 startLine = fromSelection ? from.line : first;
        for (qint64 number = startLine; number <= last; ++number) {
            const GridText line = gridText(number);
            // One past the selection's start, not past its end, so overlapping matches are found:
            // "aa" in "aaaa" is found at 0, then at 1.
            const int after =
                number == startLine && fromSelection ? line.startIndex(from.column) + 1 : 0;
            const qsizetype found = line.text.indexOf(text, after, sensitivity);
            if (found >= 0) {
                return select(number, line, found);
            }
        }
        return false;
    }
    // Before the selection's start, or from the newest line.
    const qint64 startLine = fromSelection ? from.line : last;
    for (qint64 number = startLine; number >= first; --number) {
        const GridText line = gridText(number);
        const qsizetype before = number == startLine && fromSelection
                                     ? line.startIndex(from.column) - 1
                                     : line.text.size();
        // A selection starting at index 0 has nothing before it on this line. lastIndexOf would
        // take -1 as the last character and search the whole line again.
        if (before < 0) {
            continue;
        }
        const qsizetype found = line.text.lastIndexOf(text, before, sensitivity);
        if (found >= 0) {
            return select(number, line, found);
        }
    }
    return false;
}

void LinesView::setFindHighlight(const QString& term, Qt::CaseSensitivity sensitivity) {
    highlightTerm_ = term;
    highlightSensitivity_ = sensitivity;
    viewport()->update();
}

LinesView::Point LinesView::pointAt(const QPoint& position) const {
    // A pointer above the viewport counts as on the top row, and one below the last line as on
    // that line.
    const qint64 row = std::max(position.y(), 0) / cellHeight_;
    const qint64 last = firstLine() + std::max<qint64>(lineCount() - 1, 0);
    return {std::min(topLine() + row, last),
            std::max((position.x() - gutterWidth() + cellWidth_ / 2) / cellWidth_, 0)};
}

void LinesView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        // Other buttons leave the selection alone, so the context menu can still copy it.
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    anchor_ = pointAt(event->position().toPoint());
    // A plain click ends the old selection; a new one exists once the pointer has moved to another
    // edge.
    end_ = anchor_;
    hasSelection_ = false;
    viewport()->update();
}

void LinesView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    end_ = pointAt(event->position().toPoint());
    hasSelection_ = end_.line != anchor_.line || end_.column != anchor_.column;
    viewport()->update();
}

void LinesView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click selects the word under the pointer.
    const Point at = pointAt(event->position().toPoint());
    const GridText grid = gridText(at.line);
    const QString& line = grid.text;
    // A click past the text starts from its end. The word then grows both ways up to a blank, and
    // a click with blanks on both sides selects nothing.
    int left = std::min(grid.startIndex(at.column), static_cast<int>(line.size()));
    int right = left;
    while (left > 0 && !line[left - 1].isSpace()) {
        --left;
    }
    while (right < line.size() && !line[right].isSpace()) {
        ++right;
    }
    hasSelection_ = right > left;
    anchor_ = {at.line, grid.startColumn(left)};
    end_ = {at.line, grid.endColumn(right)};
    viewport()->update();
}

void LinesView::keyPressEvent(QKeyEvent* event) {
    // The view's own keys are tested first and never reach typeKey. The modifiers below must be
    // Shift alone, so Ctrl+Shift+PgUp goes to the subclass.
    if (isTerminalCopyKey(*event)) {
        copy();
    } else if (isTerminalPasteKey(*event)) {
        paste();
    } else if (event->modifiers() == Qt::ShiftModifier &&
               (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        // Shift+PgUp/PgDn scroll the view, as in terminal programs.
        QScrollBar* bar = verticalScrollBar();
        // Moving the bar leads to scrollContentsBy, which updates following_ and top_; the bar
        // itself limits the value to its range.
        bar->setValue(bar->value() + (event->key() == Qt::Key_PageUp ? -1 : 1) * bar->pageStep());
    } else {
        typeKey(event);
    }
    // Accepted in every case, so the key does not pass on to the parent widget.
    event->accept();
}

void LinesView::inputMethodEvent(QInputMethodEvent* event) {
    // Only finished text is sent; events that merely change a composition have an empty commit
    // string.
    if (!event->commitString().isEmpty() && textSender_) {
        textSender_(event->commitString());
    }
    event->accept();
}

void LinesView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyEntry =
        menu.addAction(QStringLiteral("&Copy\tCtrl+Shift+C"), this, &LinesView::copy);
    copyEntry->setEnabled(hasSelection_);
    menu.addAction(QStringLiteral("&Paste to Port\tCtrl+Shift+V"), this, &LinesView::paste)
        ->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Select &All\tCtrl+Shift+A"), this, &LinesView::selectAll);
    menu.addAction(QStringLiteral("C&lear\tCtrl+Shift+L"), this, &LinesView::clearView);
    menu.exec(event->globalPos());
}

// Returning false makes QWidget hand Tab and Shift+Tab to keyPressEvent instead of moving the
// focus.
bool LinesView::focusNextPrevChild(bool /*next*/) {
    // Tab belongs to the line.
    return false;
}

}  // namespace lumarc
