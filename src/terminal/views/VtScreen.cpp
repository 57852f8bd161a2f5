#include "terminal/views/VtScreen.h"

#include "terminal/KeyPath.h"

#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>

namespace lumarc {
namespace {

constexpr char kEscape = '\x1b';

VTermModifier modifierOf(Qt::KeyboardModifiers modifiers) {
    int mod = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier) {
        mod |= VTERM_MOD_SHIFT;
    }
    if (modifiers & Qt::AltModifier) {
        mod |= VTERM_MOD_ALT;
    }
    if (modifiers & Qt::ControlModifier) {
        mod |= VTERM_MOD_CTRL;
    }
    return static_cast<VTermModifier>(mod);
}

VTermKey vtermKeyOf(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VTERM_KEY_TAB;
        case Qt::Key_Backspace:
            return VTERM_KEY_BACKSPACE;
        case Qt::Key_Escape:
            return VTERM_KEY_ESCAPE;
        case Qt::Key_Up:
            return VTERM_KEY_UP;
        case Qt::Key_Down:
            return VTERM_KEY_DOWN;
        case Qt::Key_Left:
            return VTERM_KEY_LEFT;
        case Qt::Key_Right:
            return VTERM_KEY_RIGHT;
        case Qt::Key_Insert:
            return VTERM_KEY_INS;
        case Qt::Key_Delete:
            return VTERM_KEY_DEL;
        case Qt::Key_Home:
            return VTERM_KEY_HOME;
        case Qt::Key_End:
            return VTERM_KEY_END;
        case Qt::Key_PageUp:
            return VTERM_KEY_PAGEUP;
        case Qt::Key_PageDown:
            return VTERM_KEY_PAGEDOWN;
        default:
            break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(qtKey - Qt::Key_F1 + 1));
    }
    return VTERM_KEY_NONE;
}

QRgb rgbOf(const VTermColor& colour) {
    return qRgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

// A screen cell's character while nothing was written to it since its last erase: it reads as
// a blank, but a row of them counts as empty when a shorter screen decides what to keep.
constexpr char32_t kUnwritten = 0;

// A cell as it is shown: unwritten cells read as blanks, a reversed screen reverses every cell.
VtCell shownCell(const VtCell& cell, bool reverseScreen) {
    VtCell out = cell;
    if (out.ch == kUnwritten && !out.has(VtCell::Continuation)) {
        out.ch = U' ';
    }
    if (reverseScreen) {
        out.flags ^= VtCell::Reverse;
    }
    return out;
}

// What libvterm is asked for its scroll region (DECRQSS), and the top and bottom rows in its
// answer ("ESC P 1 $ r 12;40 r ESC \\", counted from 1).
constexpr char kAskScrollRegion[] = "\x1bP$qr\x1b\\";
std::optional<std::pair<int, int>> scrollRegionIn(const QByteArray& answer) {
    static const QByteArray kAnswered = "\x1bP1$r";
    const qsizetype end = answer.indexOf('r', kAnswered.size());
    if (!answer.startsWith(kAnswered) || end < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> rows = answer.mid(kAnswered.size(), end - kAnswered.size()).split(';');
    bool topRead = false;
    bool bottomRead = false;
    const int top = rows.value(0).toInt(&topRead);
    const int bottom = rows.value(1).toInt(&bottomRead);
    if (rows.size() != 2 || !topRead || !bottomRead) {
        return std::nullopt;
    }
    return std::pair{top, bottom};
}

bool rowIsEmpty(const VtLine& row) {
    return std::all_of(row.begin(), row.end(), [](const VtCell& cell) {
        return cell.ch == kUnwritten && !cell.has(VtCell::Continuation);
    });
}

}  // namespace

// libvterm's state layer calls these as it interprets the bytes; each works on the cells
// VtScreen owns. A call for a place off the screen is refused (0), as libvterm's screen did.
struct VtScreenCallbacks {
    static VtScreen& self(void* user) { return *static_cast<VtScreen*>(user); }

    // Called once a character: kept short.
    static int putGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        VtScreen& screen = self(user);
        // Before the bounds check: libvterm repeats this one whether or not it was on screen.
        screen.lastGlyphWidth_ = info->width;
        if (pos.row < 0 || pos.row >= screen.rows_ || pos.col < 0 || pos.col >= screen.columns_) {
            return 0;
        }
        VtRows& rows = screen.rowsShown();
        const std::size_t at = rows.index(pos.row);
        VtCell* row = rows.lines()[at].data();
        VtCell& cell = row[pos.col];
        cell = screen.pen_;
        cell.ch = info->chars[1] == 0 ? info->chars[0]
                                      : screen.codeOf(info->chars, VTERM_MAX_CHARS_PER_CELL);
        if (info->protected_cell != 0) {
            cell.flags |= VtCell::Guarded;
        }
        // The rest of a wide character's cells keep their pen; they draw nothing of their own.
        for (int column = pos.col + 1; column < pos.col + info->width && column < screen.columns_;
             ++column) {
            row[column].ch = 0;
            row[column].flags |= VtCell::Continuation;
        }
        if (screen.clock_) {
            qint64& time = rows.times()[at];
            if (time == 0 && cell.ch != U' ' && cell.ch != kUnwritten) {
                time = screen.clock_();
            }
        }
        return 1;
    }

    static int scrollRect(VTermRect rect, int downward, int rightward, void* user) {
        VtScreen& screen = self(user);
        if (rightward != 0 || rect.start_col != 0 || rect.end_col < screen.columns_) {
            // Part of a row (inserted or deleted characters, side margins): libvterm moves the
            // cells through moveRect and erases what they left.
            return 0;
        }
        screen.scrollRows(std::max(rect.start_row, 0), std::min(rect.end_row, screen.rows_),
                          downward);
        return 1;
    }

    static int moveRect(VTermRect dest, VTermRect src, void* user) {
        VtScreen& screen = self(user);
        VtRows& rows = screen.rowsShown();
        const int height = dest.end_row - dest.start_row;
        const int width = dest.end_col - dest.start_col;
        const auto moveRow = [&](int i) {
            const int from = src.start_row + i;
            const int to = dest.start_row + i;
            if (from < 0 || from >= screen.rows_ || to < 0 || to >= screen.rows_ ||
                src.start_col < 0 || dest.start_col < 0 ||
                src.start_col + width > screen.columns_ ||
                dest.start_col + width > screen.columns_) {
                return;
            }
            const VtCell* source = rows.row(from).data() + src.start_col;
            VtCell* target = rows.row(to).data() + dest.start_col;
            std::memmove(target, source, static_cast<std::size_t>(width) * sizeof(VtCell));
        };
        // In the order that reads every source row before it is written over.
        if (dest.start_row <= src.start_row) {
            for (int i = 0; i < height; ++i) {
                moveRow(i);
            }
        } else {
            for (int i = height - 1; i >= 0; --i) {
                moveRow(i);
            }
        }
        return 1;
    }

    static int erase(VTermRect rect, int selective, void* user) {
        self(user).erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col,
                         selective != 0);
        return 1;
    }

    // The whole pen afresh (a reset); otherwise setPenAttr follows each change.
    static int initPen(void* user) {
        VtScreen& screen = self(user);
        for (int attr = VTERM_ATTR_BOLD; attr < VTERM_N_ATTRS; ++attr) {
            VTermValue value;
            if (vterm_state_get_penattr(screen.state_, static_cast<VTermAttr>(attr), &value)) {
                setPenAttr(static_cast<VTermAttr>(attr), &value, user);
            }
        }
        return 1;
    }

    static void setFlag(VtCell& pen, VtCell::Flag flag, bool on) {
        pen.flags = on ? pen.flags | flag : pen.flags & ~flag;
    }

    static int setPenAttr(VTermAttr attr, VTermValue* value, void* user) {
        VtScreen& screen = self(user);
        VtCell& pen = screen.pen_;
        switch (attr) {
            case VTERM_ATTR_BOLD:
                setFlag(pen, VtCell::Bold, value->boolean != 0);
                break;
            case VTERM_ATTR_UNDERLINE:
                setFlag(pen, VtCell::Underline, value->number != 0);
                break;
            case VTERM_ATTR_ITALIC:
                setFlag(pen, VtCell::Italic, value->boolean != 0);
                break;
            case VTERM_ATTR_REVERSE:
                setFlag(pen, VtCell::Reverse, value->boolean != 0);
                break;
            case VTERM_ATTR_STRIKE:
                setFlag(pen, VtCell::Strike, value->boolean != 0);
                break;
            case VTERM_ATTR_FOREGROUND: {
                VTermColor colour = value->color;
                const bool isDefault = VTERM_COLOR_IS_DEFAULT_FG(&colour);
                setFlag(pen, VtCell::DefaultFg, isDefault);
                if (!isDefault) {
                    vterm_state_convert_color_to_rgb(screen.state_, &colour);
                    pen.fg = rgbOf(colour);
                }
                break;
            }
            case VTERM_ATTR_BACKGROUND: {
                VTermColor colour = value->color;
                const bool isDefault = VTERM_COLOR_IS_DEFAULT_BG(&colour);
                setFlag(pen, VtCell::DefaultBg, isDefault);
                if (!isDefault) {
                    vterm_state_convert_color_to_rgb(screen.state_, &colour);
                    pen.bg = rgbOf(colour);
                }
                break;
            }
            default:
                break;
        }
        return 1;
    }

    static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
        VtScreen& screen = self(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) {
            screen.cursorVisible_ = value->boolean != 0;
        } else if (prop == VTERM_PROP_ALTSCREEN) {
            // libvterm erases the alternate screen itself when it is entered. Line times
            // belong to the primary screen's lines; the alternate one starts without.
            const bool alt = value->boolean != 0;
            if (alt != screen.altScreen_) {
                std::vector<qint64>& times = screen.alternate_.times();
                std::fill(times.begin(), times.end(), 0);
            }
            screen.altScreen_ = alt;
        } else if (prop == VTERM_PROP_REVERSE) {
            screen.reverseScreen_ = value->boolean != 0;
        }
        return 1;
    }

    static int resize(int rows, int columns, VTermPos* delta, void* user) {
        self(user).resizeRows(rows, columns, delta->row);
        return 1;
    }

    static void output(const char* bytes, std::size_t length, void* user) {
        static_cast<VtScreen*>(user)->written_.append(bytes, static_cast<qsizetype>(length));
    }
};

void VtRows::turn(int count) {
    const auto n = static_cast<std::ptrdiff_t>(lines_.size());
    const std::ptrdiff_t by = ((count % n) + n) % n;
    top_ = static_cast<std::size_t>((static_cast<std::ptrdiff_t>(top_) + by) % n);
}

void VtRows::straighten() {
    const auto by = static_cast<std::ptrdiff_t>(top_);
    std::rotate(lines_.begin(), lines_.begin() + by, lines_.end());
    std::rotate(times_.begin(), times_.begin() + by, times_.end());
    top_ = 0;
}

VtScreen::VtScreen(int rows, int columns, int scrollbackLines)
    : rows_(std::clamp(rows, 1, kMaxVtRows)),
      columns_(std::clamp(columns, 1, kMaxVtColumns)),
      scrollbackLimit_(std::max(scrollbackLines, 0)),
      primary_(rows_, VtLine(static_cast<std::size_t>(columns_))),
      alternate_(primary_) {
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtScreenCallbacks::output, this);
    state_ = vterm_obtain_state(vt_);
    static const VTermStateCallbacks callbacks = {
        &VtScreenCallbacks::putGlyph,
        nullptr,  // movecursor: the cursor is read from the state when drawn
        &VtScreenCallbacks::scrollRect,
        &VtScreenCallbacks::moveRect,
        &VtScreenCallbacks::erase,
        &VtScreenCallbacks::initPen,
        &VtScreenCallbacks::setPenAttr,
        &VtScreenCallbacks::setTermProp,
        nullptr,  // bell
        &VtScreenCallbacks::resize,
        nullptr,  // setlineinfo: double-width lines draw as single-width
    };
    vterm_state_set_callbacks(state_, &callbacks, this);
    vterm_state_reset(state_, 1);
}

VtScreen::~VtScreen() {
    vterm_free(vt_);
}

VtCell VtScreen::blank() const {
    VtCell cell = pen_;
    cell.ch = kUnwritten;
    cell.flags &= ~VtCell::Guarded;
    return cell;
}

void VtScreen::erase(int top, int bottom, int left, int right, bool selective) {
    top = std::max(top, 0);
    bottom = std::min(bottom, rows_);
    left = std::max(left, 0);
    right = std::min(right, columns_);
    if (top >= bottom || left >= right) {
        return;
    }
    const VtCell empty = blank();
    VtRows& rows = rowsShown();
    for (int r = top; r < bottom; ++r) {
        VtLine& row = rows.row(r);
        if (!selective) {
            std::fill(row.begin() + left, row.begin() + right, empty);
        } else {
            std::replace_if(
                row.begin() + left, row.begin() + right,
                [](const VtCell& cell) { return !cell.has(VtCell::Guarded); }, empty);
        }
        // A row erased whole (a clear) loses its time, so the text written next takes a new one.
        if (left == 0 && right == columns_ && (!selective || rowIsEmpty(row))) {
            rows.time(r) = 0;
        }
    }
}

void VtScreen::scrollRows(int top, int bottom, int count) {
    const int height = bottom - top;
    if (height <= 0 || count == 0) {
        return;
    }
    if (std::abs(count) >= height) {
        // Further than the rows reach: libvterm erases them and keeps none.
        erase(top, bottom, 0, columns_, false);
        return;
    }
    VtRows& rows = rowsShown();
    const int moved = std::abs(count);
    int revealed = bottom - count;
    if (count > 0) {
        if (top == 0 && !altScreen_) {
            for (int r = 0; r < count; ++r) {
                pushRow(rows.row(r), rows.time(r));
            }
        }
    } else {
        revealed = top;
    }
    if (height == rows_) {
        rows.turn(count);
    } else {
        // Part of the screen (a scroll region): each row takes the one count rows on; the
        // rows left over end where the revealed ones are, and are blanked below.
        const auto take = [&rows](int to, int from) {
            std::swap(rows.row(to), rows.row(from));
            std::swap(rows.time(to), rows.time(from));
        };
        if (count > 0) {
            for (int r = top; r < bottom - moved; ++r) {
                take(r, r + moved);
            }
        } else {
            for (int r = bottom - 1; r >= top + moved; --r) {
                take(r, r - moved);
            }
        }
    }
    // The rows brought in are blank in the current pen; a pushed row's place holds storage
    // taken from the scrollback, of any length.
    const VtCell empty = blank();
    for (int r = revealed; r < revealed + moved; ++r) {
        rows.row(r).assign(static_cast<std::size_t>(columns_), empty);
        rows.time(r) = 0;
    }
}

void VtScreen::pushRow(VtLine& row, qint64 time) {
    ++pushed_;
    if (scrollbackLimit_ == 0) {
        return;
    }
    // Trailing blanks cost nothing to leave out: a missing cell reads as a blank.
    auto used = row.size();
    while (used > 0) {
        const VtCell& cell = row[used - 1];
        if (cell.ch != kUnwritten || cell.flags & (VtCell::Continuation | VtCell::Reverse) ||
            !cell.has(VtCell::DefaultBg)) {
            break;
        }
        --used;
    }
    row.resize(used);
    if (reverseScreen_) {
        // The scrollback keeps a line as it was shown.
        for (VtCell& cell : row) {
            cell.flags ^= VtCell::Reverse;
        }
    }
    // The row itself goes to the scrollback; once that is full the oldest line's storage
    // takes the row's place, so a flood of lines allocates nothing.
    VtLine spare;
    if (static_cast<int>(scrollback_.size()) >= scrollbackLimit_) {
        spare = std::move(scrollback_.front());
        scrollback_.pop_front();
        scrollbackTimes_.pop_front();
    }
    scrollback_.push_back(std::move(row));
    scrollbackTimes_.push_back(time);
    row = std::move(spare);
    trimScrollback();
}

void VtScreen::resizeRows(int rows, int columns, int& cursorDelta) {
    const int oldRows = rows_;
    if (!altScreen_ && rows < oldRows) {
        // The rows below the cursor that are empty go; the lines that would fall off the top
        // otherwise go to the scrollback, moving the rest up, but never the cursor's own line
        // (libvterm moves the cursor by what moved, past the top too): what is still too
        // much is cut off below it.
        VTermPos cursor;
        vterm_state_get_cursorpos(state_, &cursor);
        int keep = oldRows;
        while (keep > rows && keep - 1 != cursor.row && rowIsEmpty(primary_.row(keep - 1))) {
            --keep;
        }
        const int pushed = std::min(keep - rows, cursor.row);
        if (pushed > 0) {
            scrollRows(0, oldRows, pushed);
            cursorDelta -= pushed;
        }
    }
    const VtCell empty = blank();
    for (VtRows* screen : {&primary_, &alternate_}) {
        screen->straighten();
        screen->lines().resize(static_cast<std::size_t>(rows),
                               VtLine(static_cast<std::size_t>(columns), empty));
        for (VtLine& row : screen->lines()) {
            row.resize(static_cast<std::size_t>(columns), empty);
        }
        screen->times().resize(static_cast<std::size_t>(rows), 0);
    }
    rows_ = rows;
    columns_ = columns;
    if (!altScreen_) {
        // Taller: lines come back from the scrollback above the rows, with their times.
        for (int added = rows - oldRows; added > 0 && !scrollback_.empty(); --added) {
            VtLine line = std::move(scrollback_.back());
            const qint64 time = scrollbackTimes_.empty() ? 0 : scrollbackTimes_.back();
            scrollback_.pop_back();
            if (!scrollbackTimes_.empty()) {
                scrollbackTimes_.pop_back();
            }
            --pushed_;
            primary_.turn(-1);
            if (reverseScreen_) {
                // The scrollback keeps a line as it was shown; the screen reverses it itself.
                for (VtCell& cell : line) {
                    cell.flags ^= VtCell::Reverse;
                }
            }
            VtCell unwritten;
            unwritten.ch = kUnwritten;
            line.resize(static_cast<std::size_t>(columns), unwritten);
            primary_.row(0) = std::move(line);
            primary_.time(0) = time;
            ++cursorDelta;
        }
    }
}

void VtScreen::setLineTimes(bool on, std::function<qint64()> clock) {
    clock_ = on ? std::move(clock) : std::function<qint64()>();
    scrollbackTimes_.assign(scrollback_.size(), 0);
    for (VtRows* screen : {&primary_, &alternate_}) {
        std::fill(screen->times().begin(), screen->times().end(), 0);
    }
}

qint64 VtScreen::lineTime(qint64 number) const {
    const qint64 index = number - firstLine();
    if (!clock_ || index < 0 || index >= lineCount()) {
        return 0;
    }
    if (index < static_cast<qint64>(scrollbackTimes_.size())) {
        return scrollbackTimes_[static_cast<std::size_t>(index)];
    }
    const qint64 row = number - pushed_;
    return row >= 0 && row < rows_ ? rowsShown().time(static_cast<int>(row)) : 0;
}

void VtScreen::setUtf8(bool utf8) {
    utf8_ = utf8;
}

void VtScreen::feed(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    written_.clear();
    const VtInputGuard::Sink sink{
        [this](const char* guarded, std::size_t size) { vterm_input_write(vt_, guarded, size); },
        [this] { return lastGlyphWidth_ > 0; }, [this] { keepCursorWithin(); }};
    if (utf8_) {
        guard_.feed(bytes, sink);
    } else {
        // ISO-8859-1: every byte is the character with its code.
        guard_.feed(QString::fromLatin1(bytes).toUtf8(), sink);
    }
    if (!written_.isEmpty()) {
        const QByteArray answer = std::exchange(written_, QByteArray());
        if (answerSink_) {
            answerSink_(answer);
        }
    }
}

void VtScreen::keepCursorWithin() {
    // Written straight after the restore, with the parser in plain text. A move up clamps the
    // column too, and neither move depends on the origin mode.
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    if (cursor.row >= rows_) {
        const QByteArray up = "\x1b[" + QByteArray::number(cursor.row - rows_ + 1) + 'A';
        vterm_input_write(vt_, up.constData(), static_cast<std::size_t>(up.size()));
        vterm_state_get_cursorpos(state_, &cursor);
    }
    if (cursor.col >= columns_) {
        const QByteArray back = "\x1b[" + QByteArray::number(cursor.col - columns_ + 1) + 'D';
        vterm_input_write(vt_, back.constData(), static_cast<std::size_t>(back.size()));
    }
}

QByteArray VtScreen::writeOwn(const QByteArray& bytes) {
    const QByteArray farEnds = std::exchange(written_, QByteArray());
    const std::string lead = guard_.interrupt();
    vterm_input_write(vt_, lead.data(), lead.size());
    vterm_input_write(vt_, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return std::exchange(written_, farEnds);
}

void VtScreen::resize(int rows, int columns) {
    rows = std::clamp(rows, 1, kMaxVtRows);
    columns = std::clamp(columns, 1, kMaxVtColumns);
    if (rows == rows_ && columns == columns_) {
        return;
    }
    if (rows < rows_) {
        keepMarginsWithin(rows);
    }
    // libvterm's state takes the size and calls back (resizeRows) to move the cells.
    vterm_set_size(vt_, rows, columns);
}

void VtScreen::keepMarginsWithin(int rows) {
    const std::optional<std::pair<int, int>> region = scrollRegionIn(writeOwn(kAskScrollRegion));
    if (!region || region->second <= rows || (region->first == 1 && region->second == rows_)) {
        return;
    }
    // Setting the region homes the cursor; with the region the whole screen, a position is
    // the screen's whatever the origin mode.
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    writeOwn("\x1b[r\x1b[" + QByteArray::number(cursor.row + 1) + ';' +
             QByteArray::number(cursor.col + 1) + 'H');
}

void VtScreen::setScrollbackLimit(int lines) {
    scrollbackLimit_ = std::max(lines, 0);
    trimScrollback();
}

void VtScreen::trimScrollback() {
    while (static_cast<int>(scrollback_.size()) > scrollbackLimit_) {
        scrollback_.pop_front();
    }
    while (scrollbackTimes_.size() > scrollback_.size()) {
        scrollbackTimes_.pop_front();
    }
}

void VtScreen::clear() {
    scrollback_.clear();
    scrollbackTimes_.clear();
    // Erase the whole screen and home the cursor, as the far end would with ESC [2J ESC [H.
    writeOwn("\x1b[H\x1b[2J");
}

VtLine VtScreen::line(qint64 number) const {
    const qint64 index = number - firstLine();
    if (index < 0 || index >= lineCount()) {
        return {};
    }
    // The scrollback keeps its lines as they were shown; the screen reverses its own rows.
    const bool scrolledOff = index < static_cast<qint64>(scrollback_.size());
    const VtLine& kept = scrolledOff ? scrollback_[static_cast<std::size_t>(index)]
                                     : rowsShown().row(static_cast<int>(number - pushed_));
    const bool reverse = reverseScreen_ && !scrolledOff;
    VtLine out(kept.size());
    std::transform(kept.begin(), kept.end(), out.begin(),
                   [reverse](const VtCell& cell) { return shownCell(cell, reverse); });
    return out;
}

QString VtScreen::lineText(qint64 number, std::vector<int>* columns) const {
    const VtLine cells = line(number);
    QString text;
    text.reserve(static_cast<qsizetype>(cells.size()));
    // Where each unit starts, kept from the first character that is not one cell and one unit:
    // until then unit i is in column i, and most lines have none.
    std::vector<int> starts;
    bool oneToOne = true;
    const auto leaveOneToOne = [&] {
        if (oneToOne) {
            oneToOne = false;
            starts.resize(static_cast<std::size_t>(text.size()));
            std::iota(starts.begin(), starts.end(), 0);
        }
    };
    for (std::size_t column = 0; column < cells.size(); ++column) {
        const char32_t ch = cells[column].ch;
        if (cells[column].has(VtCell::Continuation)) {
            leaveOneToOne();
            continue;
        }
        if (ch >= kFirstCluster || QChar::requiresSurrogates(ch)) {
            leaveOneToOne();
        }
        appendCharacters(ch, text);
        if (!oneToOne) {
            starts.resize(static_cast<std::size_t>(text.size()), static_cast<int>(column));
        }
    }
    qsizetype size = text.size();
    while (size > 0 && text[size - 1] == QLatin1Char(' ')) {
        --size;
    }
    if (columns != nullptr) {
        columns->clear();
        if (!oneToOne) {
            // A trimmed blank starts where the text ends.
            const int after = size < text.size() ? starts[static_cast<std::size_t>(size)]
                                                 : static_cast<int>(cells.size());
            starts.resize(static_cast<std::size_t>(size));
            starts.push_back(after);
            *columns = std::move(starts);
        }
    }
    text.truncate(size);
    return text;
}

char32_t VtScreen::codeOf(const std::uint32_t* chars, int most) {
    std::u32string cluster;
    for (int i = 0; i < most && chars[i] != 0; ++i) {
        cluster += static_cast<char32_t>(chars[i]);
    }
    if (const auto known = clusterCodes_.find(cluster); known != clusterCodes_.end()) {
        return known->second;
    }
    if (clusters_.size() >= kMaxClusters) {
        return cluster.front();
    }
    const auto code = static_cast<char32_t>(kFirstCluster + clusters_.size());
    clusters_.push_back(cluster);
    clusterCodes_.emplace(std::move(cluster), code);
    return code;
}

void VtScreen::appendCharacters(char32_t ch, QString& text) const {
    const auto appendOne = [&text](char32_t one) {
        if (one > 0x10FFFF || QChar::isSurrogate(one)) {
            one = QChar::ReplacementCharacter;
        }
        if (QChar::requiresSurrogates(one)) {
            text += QChar(QChar::highSurrogate(one));
            text += QChar(QChar::lowSurrogate(one));
        } else {
            text += QChar(static_cast<char16_t>(one));
        }
    };
    const std::size_t cluster = ch - kFirstCluster;
    if (ch >= kFirstCluster && cluster < clusters_.size()) {
        for (const char32_t one : clusters_[cluster]) {
            appendOne(one);
        }
    } else {
        appendOne(ch);
    }
}

QString VtScreen::cellText(const VtCell& cell) const {
    QString text;
    if (!cell.has(VtCell::Continuation) && cell.ch != kUnwritten && cell.ch != U' ') {
        appendCharacters(cell.ch, text);
    }
    return text;
}

int VtScreen::cursorRow() const {
    VTermPos position;
    vterm_state_get_cursorpos(state_, &position);
    return position.row;
}

int VtScreen::cursorColumn() const {
    VTermPos position;
    vterm_state_get_cursorpos(state_, &position);
    return position.col;
}

void VtScreen::setDefaultColours(QRgb foreground, QRgb background) {
    VTermColor fg;
    VTermColor bg;
    vterm_color_rgb(&fg, qRed(foreground), qGreen(foreground), qBlue(foreground));
    vterm_color_rgb(&bg, qRed(background), qGreen(background), qBlue(background));
    vterm_state_set_default_colors(state_, &fg, &bg);
}

QByteArray VtScreen::keypadEnterBytes() {
    // libvterm keeps the keypad mode to itself; its encoding of the key tells it (a line feed
    // in the numeric mode, which is not what Enter sends here).
    written_.clear();
    vterm_keyboard_key(vt_, VTERM_KEY_KP_ENTER, VTERM_MOD_NONE);
    QByteArray bytes = std::exchange(written_, QByteArray());
    static const QByteArray kSs3 = "\x1bO";
    return bytes.startsWith(kSs3) ? bytes : QByteArray();
}

QByteArray VtScreen::keyBytes(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    written_.clear();
    const VTermModifier mod = modifierOf(modifiers);
    const VTermKey key = vtermKeyOf(qtKey);
    if (key != VTERM_KEY_NONE) {
        // Shift+Tab reaches Qt as Backtab; xterm sends CSI Z for it.
        vterm_keyboard_key(
            vt_, key,
            qtKey == Qt::Key_Backtab ? static_cast<VTermModifier>(mod | VTERM_MOD_SHIFT) : mod);
        return std::exchange(written_, QByteArray());
    }
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const bool alt = (modifiers & Qt::AltModifier) != 0;
    if (ctrl && qtKey >= Qt::Key_At && qtKey <= Qt::Key_Underscore) {
        // Ctrl+letter is its control code as xterm sends it (libvterm would send Ctrl+I, J, M
        // and [ as CSI u sequences), Alt adding an ESC before it.
        QByteArray out;
        if (alt) {
            out.append(kEscape);
        }
        out.append(static_cast<char>(qtKey - Qt::Key_At));
        return out;
    }
    if (text.isEmpty()) {
        return {};
    }
    const QList<uint> characters = text.toUcs4();
    if (alt && characters.size() == 1) {
        vterm_keyboard_unichar(vt_, characters.front(), VTERM_MOD_ALT);
        QByteArray out = std::exchange(written_, QByteArray());
        if (!utf8_ && characters.front() > 0x7F) {
            out = QByteArray(1, kEscape) + typedBytesOf(text, EnterSends::Cr);
        }
        return out;
    }
    if (!utf8_) {
        return typedBytesOf(text, EnterSends::Cr);
    }
    for (const uint character : characters) {
        // Control characters the platform typed (Tab, Backspace as text) leave as they are.
        if (character < 0x20 || character == 0x7F) {
            written_.append(static_cast<char>(character));
        } else {
            vterm_keyboard_unichar(vt_, character, VTERM_MOD_NONE);
        }
    }
    return std::exchange(written_, QByteArray());
}

}  // namespace lumarc
