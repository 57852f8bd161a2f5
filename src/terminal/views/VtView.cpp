/*
 * Widget that shows a VtScreen and turns key presses into bytes for the far end. Received bytes go
 * through feed() to a feeder, which parses them into the shared screen on a thread of its own; the
 * view's code reaches that screen through screen(), which settles the feeder first, so new code
 * should not read screen_ directly. Answers travel the other way: the feeder's thread queues them
 * under a mutex and takeAnswers() hands them to the sender on the view's thread. Painting runs
 * from drawLine() to drawCells(), which lays down backgrounds, then characters, then the cursor.
 */
#include "terminal/views/VtView.h"

#include "terminal/views/ViewRules.h"

#include <QEvent>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPainter>

namespace lumarc {
namespace {

constexpr int kInitialRows = 24;
constexpr int kInitialColumns = 80;
constexpr char32_t kFirstGlyph = 0x21;
constexpr char32_t kLastAscii = 0x7E;

}  // namespace

VtView::VtView(QWidget* parent) : LinesView(parent), screen_(kInitialRows, kInitialColumns) {
    feeder_ =
        std::make_unique<VtFeeder>(screen_, [this](const QByteArray& answer, bool answerable) {
            // On the feeder's thread: the answer waits under a lock both threads take, and the
            // view's thread is woken by name, so no object made here is read there unseen.
            bool first = false;
            {
                const std::lock_guard<std::mutex> lock(answersMutex_);
                answers_.emplace_back(answer, answerable);
                // A size of 1 means the queue was empty, so no wake-up is pending for it. Later
                // answers find it filled and ride on the call already posted: three answers before
                // takeAnswers() runs cost one queued call.
                first = answers_.size() == 1;
            }
            if (first) {
                QMetaObject::invokeMethod(this, "takeAnswers", Qt::QueuedConnection);
            }
        });
    setObjectName(QStringLiteral("vtTerm"));
    // Named as the View menu names it, so a screen reader says which view has the focus.
    setAccessibleName(QStringLiteral("Terminal (VT)"));
    setAccessibleDescription(QStringLiteral(
        "The far end's screen; what is typed here is sent to the port while it is open"));
    takePaletteColours();
}

VtView::~VtView() {
    // The feeder's thread stops before anything it calls back into goes.
    feeder_.reset();
}

VtScreen& VtView::screen() {
    // Null before the constructor has made the feeder and again once the destructor has dropped
    // it; with no feeder there is nothing to wait for.
    if (feeder_) {
        feeder_->settle();
    }
    return screen_;
}

const VtScreen& VtView::screen() const {
    if (feeder_) {
        feeder_->settle();
    }
    return screen_;
}

// The same two palette roles are read again in drawCells() for cells flagged as default, so a
// change of role has to be made in both places.
void VtView::takePaletteColours() {
    screen().setDefaultColours(palette().color(QPalette::Text).rgb(),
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
        // Shift is masked out, so Alt+X and Alt+Shift+X both match while Ctrl+Alt+X does not. A
        // press of Alt alone carries no text and is left to the base class. Accepting a
        // ShortcutOverride makes Qt deliver the key as an ordinary key press instead of a
        // shortcut.
        if ((key->modifiers() & ~Qt::ShiftModifier) == Qt::AltModifier && !key->text().isEmpty()) {
            event->accept();
            return true;
        }
        // F10 opens the menu bar unless the user gave it to the device.
        if (f10ToDevice_ && key->key() == Qt::Key_F10) {
            event->accept();
            return true;
        }
    }
    return LinesView::event(event);
}

void VtView::takeAnswers() {
    std::vector<std::pair<QByteArray, bool>> answers;
    {
        const std::lock_guard<std::mutex> lock(answersMutex_);
        // Swapping empties the queue under the lock, so the next answer counts as first and posts
        // a new call. The senders then run with the lock released: they neither hold up the
        // feeder's thread nor deadlock if they lead back to this queue.
        answers.swap(answers_);
    }
    for (const auto& [answer, answerable] : answers) {
        if (answerSender_) {
            answerSender_(answer, answerable);
        }
    }
}

void VtView::feed(const QByteArray& bytes, bool answerable) {
    // The time is read now, not when the bytes are parsed, so a backlog in the feeder does not
    // shift the stamps. Without a clock the time is 0, which drawLine() treats as no stamp.
    feeder_->feed(bytes, lineClock_ ? lineClock_() : 0, answerable);
    linesChanged();
}

void VtView::setTimestamps(Timestamps mode, std::function<qint64()> clock, qint64 portOpenedMs) {
    timestamps_ = mode;
    portOpenedMs_ = portOpenedMs;
    lineClock_ = mode != Timestamps::Off ? std::move(clock) : std::function<qint64()>();
    // The screen's clock is called as it parses, on the feeder's thread: it takes the time the
    // bytes came, read here when they were fed.
    const VtFeeder* feeder = feeder_.get();
    // The lambda keeps a bare pointer to the feeder, which holds because feeder_ is set once in
    // the constructor and released only in the destructor.
    screen().setLineTimes(mode != Timestamps::Off, [feeder] { return feeder->chunkTime(); });
    relayOut();
}

int VtView::gutterWidth() const {
    // As wide as the longest stamp, "+00:00:00.000 ".
    constexpr int kStampColumns = 14;
    // With cells 8 pixels wide the gutter is 14 * 8 = 112 pixels.
    return timestamps_ == Timestamps::Off ? 0 : kStampColumns * cellWidth();
}

void VtView::clearView() {
    screen().clear();
    linesChanged();
}

GridText VtView::gridText(qint64 number) const {
    GridText line;
    line.text = screen().lineText(number, &line.columns);
    return line;
}

void VtView::gridChanged(int columns, int rows) {
    // The arguments change places here: the grid reports columns first, the screen takes rows
    // first.
    screen().resize(rows, columns);
}

void VtView::drawLine(QPainter& painter, qint64 number, int y) {
    // Settled once for the whole line; the cells below ask it again and again.
    const VtScreen& shown = screen();
    const VtLine cells = shown.line(number);
    if (timestamps_ != Timestamps::Off) {
        // A time of 0 leaves the gutter empty, but the cells are still shifted below so that all
        // lines stay aligned.
        if (const qint64 time = shown.lineTime(number); time != 0) {
            painter.setFont(viewFont());
            painter.setPen(viewColoursFor(palette().color(QPalette::Base)).timestamp);
            painter.drawText(0, y + ascent(), timestampText(timestamps_, time, portOpenedMs_));
        }
        painter.save();
        painter.translate(gutterWidth(), 0);
    }
    drawCells(painter, shown, number, cells, y);
    if (timestamps_ != Timestamps::Off) {
        painter.restore();
    }
}

// Glyph numbers for 0x21 to 0x7E, looked up once per font and kept until the font changes. 'A'
// (0x41) is at index 0x41 - 0x21 = 32. An index of 0 means the font has no such glyph, and
// drawCells() then draws the character as text.
const VtView::AsciiGlyphs& VtView::glyphsFor(bool bold) {
    AsciiGlyphs& glyphs = bold ? boldGlyphs_ : regularGlyphs_;
    const QFont& font = bold ? boldFont() : viewFont();
    if (!glyphs.raw.isValid() || glyphs.font != font) {
        glyphs.font = font;
        glyphs.raw = QRawFont::fromFont(font);
        for (char32_t ch = kFirstGlyph; ch <= kLastAscii; ++ch) {
            const QChar character(static_cast<char16_t>(ch));
            quint32 index = 0;
            // Both the room offered and, after the call, the number of glyphs written, so it has
            // to be set to 1 again for each character.
            int count = 1;
            if (!glyphs.raw.isValid() ||
                !glyphs.raw.glyphIndexesForChars(&character, 1, &index, &count)) {
                index = 0;
            }
            glyphs.index[ch - kFirstGlyph] = index;
        }
    }
    return glyphs;
}

void VtView::drawCells(QPainter& painter, const VtScreen& shown, qint64 number, const VtLine& cells,
                       int y) {
    const QRgb defaultFg = palette().color(QPalette::Text).rgb();
    const QRgb defaultBg = palette().color(QPalette::Base).rgb();
    const bool cursorLine =
        shown.cursorVisible() && number == shown.screenTop() + shown.cursorRow();
    const int cursorColumn = cursorLine && hasFocus() ? shown.cursorColumn() : -1;
    const int width = cellWidth();
    const int height = cellHeight();
    const int count = static_cast<int>(cells.size());
    const auto coloursOf = [&](int column) {
        const VtCell& cell = cells[static_cast<std::size_t>(column)];
        QRgb fg = cell.has(VtCell::DefaultFg) ? defaultFg : cell.fg;
        QRgb bg = cell.has(VtCell::DefaultBg) ? defaultBg : cell.bg;
        // One swap or none: under the cursor a plain cell is reversed and a reversed cell goes
        // back to plain, so the cursor stands out on both.
        if (cell.has(VtCell::Reverse) != (column == cursorColumn)) {
            std::swap(fg, bg);
        }
        return std::pair{fg, bg};
    };
    // Double-width characters take the next cell too.
    const auto cellsOf = [&](int column) {
        return column + 1 < count &&
                       cells[static_cast<std::size_t>(column) + 1].has(VtCell::Continuation)
                   ? 2
                   : 1;
    };

    // Backgrounds first, a run of cells in one colour as one rectangle.
    int runStart = 0;
    int runEnd = 0;
    QRgb runBg = defaultBg;
    const auto fillRun = [&] {
        if (runEnd > runStart && runBg != defaultBg) {
            painter.fillRect(runStart * width, y, (runEnd - runStart) * width, height,
                             QColor(runBg));
        }
    };
    for (int column = 0; column < count; ++column) {
        if (cells[static_cast<std::size_t>(column)].has(VtCell::Continuation)) {
            continue;
        }
        const QRgb bg = coloursOf(column).second;
        // The second test finds a gap left by a skipped Continuation cell with no character before
        // it. If column 0 is one, runEnd is still 0 at column 1, and a new run starts there
        // instead of reaching back over column 0.
        if (bg != runBg || column != runEnd) {
            fillRun();
            runStart = column;
            runBg = bg;
        }
        runEnd = column + cellsOf(column);
    }
    fillRun();

    // Then the characters: printable ASCII gathered into one glyph run per pen and font,
    // anything else (and a glyph the font lacks) drawn alone, centred in its cells.
    QRgb runFg = defaultFg;
    bool runBold = false;
    const AsciiGlyphs* runFont = nullptr;
    const auto drawRun = [&] {
        if (runGlyphs_.empty() || runFont == nullptr) {
            return;
        }
        QGlyphRun run;
        run.setRawFont(runFont->raw);
        // QGlyphRun only points at these arrays and does not copy them, so they may be cleared
        // only after the run is drawn.
        run.setRawData(runGlyphs_.data(), runPositions_.data(),
                       static_cast<int>(runGlyphs_.size()));
        painter.setPen(QColor(runFg));
        painter.drawGlyphRun(QPointF(0, y + ascent()), run);
        runGlyphs_.clear();
        runPositions_.clear();
    };
    for (int column = 0; column < count; ++column) {
        const VtCell& cell = cells[static_cast<std::size_t>(column)];
        if (cell.has(VtCell::Continuation) || cell.ch == U' ' || cell.ch == 0) {
            continue;
        }
        const QRgb fg = coloursOf(column).first;
        const bool bold = cell.has(VtCell::Bold);
        const QRect box(column * width, y, width * cellsOf(column), height);
        quint32 glyph = 0;
        if (cell.ch >= kFirstGlyph && cell.ch <= kLastAscii) {
            glyph = glyphsFor(bold).index[cell.ch - kFirstGlyph];
        }
        if (glyph != 0) {
            // Only a change of colour or weight ends a run. Blanks and characters drawn alone do
            // not, since each glyph carries its own x: column 10 at width 8 is placed at 80,
            // whatever the font's advance.
            if (fg != runFg || bold != runBold || runFont == nullptr) {
                drawRun();
                runFg = fg;
                runBold = bold;
                runFont = &glyphsFor(bold);
            }
            runGlyphs_.push_back(glyph);
            runPositions_.emplace_back(box.x(), 0);
        } else {
            painter.setPen(QColor(fg));
            painter.setFont(bold ? boldFont() : viewFont());
            const QString text = shown.cellText(cell);
            // An ASCII character the font lacks keeps to the left edge and the line's baseline;
            // only codes above 0x7E, clusters among them, are centred over their one or two cells.
            if (cell.ch <= kLastAscii) {
                painter.drawText(box.x(), y + ascent(), text);
            } else {
                painter.drawText(box, Qt::AlignCenter, text);
            }
        }
        if (cell.has(VtCell::Underline) || cell.has(VtCell::Strike)) {
            painter.setPen(QColor(fg));
            if (cell.has(VtCell::Underline)) {
                painter.drawLine(box.left(), y + ascent() + 1, box.right(), y + ascent() + 1);
            }
            if (cell.has(VtCell::Strike)) {
                painter.drawLine(box.left(), y + height / 2, box.right(), y + height / 2);
            }
        }
    }
    drawRun();

    if (cursorLine) {
        const int column = shown.cursorColumn();
        const QRect cursor(column * width, y, width, height);
        // With focus, a character under the cursor was already painted in swapped colours, and a
        // filled block would hide it. The block is for a blank, or for a column past the end of a
        // line whose trailing blanks were left out.
        const bool drawn =
            column < count && cells[static_cast<std::size_t>(column)].ch != U' ' && hasFocus();
        if (!hasFocus()) {
            painter.setPen(QColor(defaultFg));
            // A one-pixel outline reaches one pixel past the rectangle's width and height, so it
            // is shrunk by one to stay inside the cell.
            painter.drawRect(cursor.adjusted(0, 0, -1, -1));
        } else if (!drawn) {
            painter.fillRect(cursor, QColor(defaultFg));
        }
    }
}

// Enter is tried first as the application keypad's key, then as a line end, and everything else is
// encoded by the screen. The order matters: in numeric keypad mode keypadEnterBytes() is empty and
// the keypad's Enter falls through to enterSender_.
void VtView::typeKey(QKeyEvent* event) {
    // Qt names the keypad's Enter apart from Return.
    if (event->key() == Qt::Key_Enter &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (const QByteArray bytes = screen().keypadEnterBytes(); !bytes.isEmpty()) {
            if (keySender_) {
                keySender_(bytes);
            }
            return;
        }
    }
    // Shift+Enter still counts as a line end; with Ctrl or Alt the key goes on to keyBytes().
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (enterSender_) {
            enterSender_();
        }
        return;
    }
    const QByteArray bytes = screen().keyBytes(event->key(), event->modifiers(), event->text());
    if (!bytes.isEmpty() && keySender_) {
        keySender_(bytes);
    }
}

}  // namespace lumarc
