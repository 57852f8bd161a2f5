#include "terminal/views/VtView.h"

#include "terminal/views/ViewRules.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

namespace lumarc {
namespace {

constexpr int kInitialRows = 24;
constexpr int kInitialColumns = 80;
constexpr char32_t kLastAscii = 0x7E;

}  // namespace

VtView::VtView(QWidget* parent) : LinesView(parent), screen_(kInitialRows, kInitialColumns) {
    setObjectName(QStringLiteral("vtTerm"));
    takePaletteColours();
}

void VtView::takePaletteColours() {
    screen_.setDefaultColours(palette().color(QPalette::Text).rgb(),
                              palette().color(QPalette::Base).rgb());
}

void VtView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        takePaletteColours();
    }
    LinesView::changeEvent(event);
}

bool VtView::event(QEvent* event) {
    // Alt+key belongs to the line (ESC and the key), not to the menu bar's access keys.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::ShiftModifier) == Qt::AltModifier && !key->text().isEmpty()) {
            event->accept();
            return true;
        }
    }
    return LinesView::event(event);
}

void VtView::feed(const QByteArray& bytes) {
    screen_.feed(bytes);
    linesChanged();
}

void VtView::setTimestamps(Timestamps mode, std::function<qint64()> clock, qint64 portOpenedMs) {
    timestamps_ = mode;
    portOpenedMs_ = portOpenedMs;
    screen_.setLineTimes(mode != Timestamps::Off, std::move(clock));
    relayOut();
}

int VtView::gutterWidth() const {
    // As wide as the longest stamp, "+00:00:00.000 ".
    constexpr int kStampColumns = 14;
    return timestamps_ == Timestamps::Off ? 0 : kStampColumns * cellWidth();
}

void VtView::clearView() {
    screen_.clear();
    linesChanged();
}

void VtView::gridChanged(int columns, int rows) {
    screen_.resize(rows, columns);
}

void VtView::drawLine(QPainter& painter, qint64 number, int y) {
    const VtLine cells = screen_.line(number);
    if (timestamps_ != Timestamps::Off) {
        if (const qint64 time = screen_.lineTime(number); time != 0) {
            painter.setFont(viewFont());
            painter.setPen(viewColoursFor(palette().color(QPalette::Base)).timestamp);
            painter.drawText(0, y + ascent(), timestampText(timestamps_, time, portOpenedMs_));
        }
        painter.save();
        painter.translate(gutterWidth(), 0);
    }
    drawCells(painter, number, cells, y);
    if (timestamps_ != Timestamps::Off) {
        painter.restore();
    }
}

void VtView::drawCells(QPainter& painter, qint64 number, const VtLine& cells, int y) {
    const QColor defaultFg = palette().color(QPalette::Text);
    const QColor defaultBg = palette().color(QPalette::Base);
    const bool cursorLine =
        screen_.cursorVisible() && number == screen_.screenTop() + screen_.cursorRow();
    const int width = cellWidth();
    const int height = cellHeight();
    for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
        const VtCell& cell = cells[column];
        if (cell.has(VtCell::Continuation)) {
            continue;
        }
        QColor fg = cell.has(VtCell::DefaultFg) ? defaultFg : QColor(cell.fg);
        QColor bg = cell.has(VtCell::DefaultBg) ? defaultBg : QColor(cell.bg);
        if (cell.has(VtCell::Reverse)) {
            std::swap(fg, bg);
        }
        const bool isCursor = cursorLine && column == screen_.cursorColumn() && hasFocus();
        if (isCursor) {
            std::swap(fg, bg);
        }
        // Double-width characters take the next cell too.
        const bool wide = column + 1 < static_cast<int>(cells.size()) &&
                          cells[column + 1].has(VtCell::Continuation);
        const QRect box(column * width, y, width * (wide ? 2 : 1), height);
        if (bg != defaultBg) {
            painter.fillRect(box, bg);
        }
        if (cell.ch == U' ' || cell.ch == 0) {
            continue;
        }
        painter.setPen(fg);
        painter.setFont(cell.has(VtCell::Bold) ? boldFont() : viewFont());
        const QString glyph = QString::fromUcs4(&cell.ch, 1);
        if (cell.ch <= kLastAscii) {
            painter.drawText(box.x(), y + ascent(), glyph);
        } else {
            painter.drawText(box, Qt::AlignCenter, glyph);
        }
        if (cell.has(VtCell::Underline)) {
            painter.drawLine(box.left(), y + ascent() + 1, box.right(), y + ascent() + 1);
        }
        if (cell.has(VtCell::Strike)) {
            painter.drawLine(box.left(), y + height / 2, box.right(), y + height / 2);
        }
    }
    if (cursorLine) {
        const QRect cursor(screen_.cursorColumn() * width, y, width, height);
        const bool drawn = screen_.cursorColumn() < static_cast<int>(cells.size()) &&
                           cells[screen_.cursorColumn()].ch != U' ' && hasFocus();
        if (!hasFocus()) {
            painter.setPen(defaultFg);
            painter.drawRect(cursor.adjusted(0, 0, -1, -1));
        } else if (!drawn) {
            painter.fillRect(cursor, defaultFg);
        }
    }
}

void VtView::typeKey(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (enterSender_) {
            enterSender_();
        }
        return;
    }
    const QByteArray bytes = screen_.keyBytes(event->key(), event->modifiers(), event->text());
    if (!bytes.isEmpty() && keySender_) {
        keySender_(bytes);
    }
}

}  // namespace lumarc
