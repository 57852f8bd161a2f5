#include "terminal/views/VtScreen.h"

#include "terminal/KeyPath.h"

#include <vterm.h>

#include <algorithm>

namespace lumarc {
namespace {

constexpr std::uint32_t kContinuationChar = 0xFFFFFFFFu;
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

}  // namespace

struct VtScreenCallbacks {
    static VtCell cellOf(VTermScreen* screen_, const VTermScreenCell& cell) {
        VtCell out;
        out.flags = 0;
        if (cell.chars[0] == kContinuationChar) {
            out.flags |= VtCell::Continuation;
            out.ch = 0;
        } else {
            out.ch = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        }
        VTermColor fg = cell.fg;
        VTermColor bg = cell.bg;
        if (VTERM_COLOR_IS_DEFAULT_FG(&fg)) {
            out.flags |= VtCell::DefaultFg;
        } else {
            vterm_screen_convert_color_to_rgb(screen_, &fg);
            out.fg = rgbOf(fg);
        }
        if (VTERM_COLOR_IS_DEFAULT_BG(&bg)) {
            out.flags |= VtCell::DefaultBg;
        } else {
            vterm_screen_convert_color_to_rgb(screen_, &bg);
            out.bg = rgbOf(bg);
        }
        if (cell.attrs.bold) {
            out.flags |= VtCell::Bold;
        }
        if (cell.attrs.underline) {
            out.flags |= VtCell::Underline;
        }
        if (cell.attrs.italic) {
            out.flags |= VtCell::Italic;
        }
        if (cell.attrs.reverse) {
            out.flags |= VtCell::Reverse;
        }
        if (cell.attrs.strike) {
            out.flags |= VtCell::Strike;
        }
        return out;
    }

    static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<VtScreen*>(user);
        columns = std::min(columns, kMaxVtColumns);
        // Trailing blanks cost nothing to leave out: a missing cell reads as a blank.
        int used = columns;
        while (used > 0 && cells[used - 1].chars[0] == 0 &&
               VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg)) {
            --used;
        }
        VtLine line;
        line.reserve(used);
        for (int i = 0; i < used; ++i) {
            line.push_back(cellOf(self->screen_, cells[i]));
        }
        self->scrollback_.push_back(std::move(line));
        self->scrollbackTimes_.push_back(self->rowTimes_.empty() ? 0 : self->rowTimes_.front());
        ++self->pushed_;
        self->trimScrollback();
        return 1;
    }

    static int popLine(int columns, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<VtScreen*>(user);
        if (self->scrollback_.empty()) {
            return 0;
        }
        const VtLine line = std::move(self->scrollback_.back());
        self->scrollback_.pop_back();
        if (!self->scrollbackTimes_.empty()) {
            // libvterm puts the line back above the rows, which move down (see moveRect).
            self->poppedTime_ = self->scrollbackTimes_.back();
            self->scrollbackTimes_.pop_back();
        }
        --self->pushed_;
        VTermColor fg;
        VTermColor bg;
        vterm_state_get_default_colors(vterm_obtain_state(self->vt_), &fg, &bg);
        for (int i = 0; i < columns; ++i) {
            VTermScreenCell& cell = cells[i];
            cell = VTermScreenCell{};
            cell.width = 1;
            cell.fg = fg;
            cell.bg = bg;
            if (i < static_cast<int>(line.size())) {
                const VtCell& kept = line[i];
                cell.chars[0] = kept.has(VtCell::Continuation) ? kContinuationChar : kept.ch;
                if (!kept.has(VtCell::DefaultFg)) {
                    vterm_color_rgb(&cell.fg, qRed(kept.fg), qGreen(kept.fg), qBlue(kept.fg));
                }
                if (!kept.has(VtCell::DefaultBg)) {
                    vterm_color_rgb(&cell.bg, qRed(kept.bg), qGreen(kept.bg), qBlue(kept.bg));
                }
                cell.attrs.bold = kept.has(VtCell::Bold);
                cell.attrs.underline = kept.has(VtCell::Underline) ? 1 : 0;
                cell.attrs.italic = kept.has(VtCell::Italic);
                cell.attrs.reverse = kept.has(VtCell::Reverse);
                cell.attrs.strike = kept.has(VtCell::Strike);
            }
        }
        return 1;
    }

    static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<VtScreen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) {
            self->cursorVisible_ = value->boolean != 0;
        } else if (prop == VTERM_PROP_ALTSCREEN) {
            self->altScreen_ = value->boolean != 0;
        }
        return 1;
    }

    // A rectangle written to: rows that get text take the time now, if they have none yet; a
    // row erased whole (a clear) loses its time, so the text written next takes a new one.
    static int damage(VTermRect rect, void* user) {
        auto* self = static_cast<VtScreen*>(user);
        if (!self->clock_) {
            return 1;
        }
        const bool wholeRows = rect.start_col == 0 && rect.end_col >= self->columns_;
        VTermScreenCell cell;
        for (int row = std::max(rect.start_row, 0);
             row < std::min(rect.end_row, static_cast<int>(self->rowTimes_.size())); ++row) {
            if (self->rowTimes_[row] != 0 && !wholeRows) {
                continue;
            }
            bool text = false;
            for (int column = rect.start_col; column < rect.end_col && !text; ++column) {
                vterm_screen_get_cell(self->screen_, VTermPos{row, column}, &cell);
                text = cell.chars[0] != 0 && cell.chars[0] != ' ';
            }
            if (!text) {
                self->rowTimes_[row] = 0;
            } else if (self->rowTimes_[row] == 0) {
                self->rowTimes_[row] = self->clock_();
            }
        }
        return 1;
    }

    // Whole rows moving (a scroll) take their times along; the rows they leave have none.
    static int moveRect(VTermRect dest, VTermRect src, void* user) {
        auto* self = static_cast<VtScreen*>(user);
        std::vector<qint64>& times = self->rowTimes_;
        if (!self->clock_ || src.start_col != 0 || src.end_col < self->columns_) {
            return 0;
        }
        const int rows = static_cast<int>(times.size());
        std::vector<qint64> moved(times);
        for (int row = src.start_row; row < src.end_row && row < rows; ++row) {
            moved[row] = 0;
        }
        for (int i = 0; i < src.end_row - src.start_row; ++i) {
            const int from = src.start_row + i;
            const int to = dest.start_row + i;
            if (from >= 0 && from < rows && to >= 0 && to < rows) {
                moved[to] = times[from];
            }
        }
        // A line taken back from the scrollback lands in the top row a downward move left.
        if (dest.start_row > src.start_row && self->poppedTime_ != 0 && src.start_row == 0) {
            moved[0] = std::exchange(self->poppedTime_, 0);
        }
        times = std::move(moved);
        // Not handled here: libvterm moves the cells and marks the rows as it always does.
        return 0;
    }

    static void output(const char* bytes, std::size_t length, void* user) {
        static_cast<VtScreen*>(user)->written_.append(bytes, static_cast<qsizetype>(length));
    }
};

VtScreen::VtScreen(int rows, int columns, int scrollbackLines)
    : rows_(std::clamp(rows, 1, kMaxVtRows)),
      columns_(std::clamp(columns, 1, kMaxVtColumns)),
      scrollbackLimit_(std::max(scrollbackLines, 0)) {
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtScreenCallbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {
        nullptr,                          // damage: the view redraws at its own pace
        nullptr,                          // moverect
        nullptr,                          // movecursor
        &VtScreenCallbacks::setTermProp,  //
        nullptr,                          // bell
        nullptr,                          // resize
        &VtScreenCallbacks::pushLine,     //
        &VtScreenCallbacks::popLine,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() {
    vterm_free(vt_);
}

void VtScreen::setLineTimes(bool on, std::function<qint64()> clock) {
    clock_ = on ? std::move(clock) : std::function<qint64()>();
    scrollbackTimes_.assign(scrollback_.size(), 0);
    rowTimes_.assign(static_cast<std::size_t>(rows_), 0);
    // The cells' damage and moves are followed only while line times are on: they cost a call
    // for every character written.
    static const VTermScreenCallbacks withTimes = {
        &VtScreenCallbacks::damage,
        &VtScreenCallbacks::moveRect,
        nullptr,
        &VtScreenCallbacks::setTermProp,
        nullptr,
        nullptr,
        &VtScreenCallbacks::pushLine,
        &VtScreenCallbacks::popLine,
    };
    static const VTermScreenCallbacks withoutTimes = {
        nullptr,
        nullptr,
        nullptr,
        &VtScreenCallbacks::setTermProp,
        nullptr,
        nullptr,
        &VtScreenCallbacks::pushLine,
        &VtScreenCallbacks::popLine,
    };
    vterm_screen_set_callbacks(screen_, clock_ ? &withTimes : &withoutTimes, this);
    changed_ = true;
}

qint64 VtScreen::lineTime(qint64 number) const {
    const qint64 index = number - firstLine();
    if (!clock_ || index < 0 || index >= lineCount()) {
        return 0;
    }
    if (index < static_cast<qint64>(scrollbackTimes_.size())) {
        return scrollbackTimes_[static_cast<std::size_t>(index)];
    }
    const auto row = static_cast<std::size_t>(number - pushed_);
    return row < rowTimes_.size() ? rowTimes_[row] : 0;
}

void VtScreen::setUtf8(bool utf8) {
    utf8_ = utf8;
}

void VtScreen::feed(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    written_.clear();
    if (utf8_) {
        vterm_input_write(vt_, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } else {
        // ISO-8859-1: every byte is the character with its code.
        const QByteArray asUtf8 = QString::fromLatin1(bytes).toUtf8();
        vterm_input_write(vt_, asUtf8.constData(), static_cast<std::size_t>(asUtf8.size()));
    }
    changed_ = true;
    if (!written_.isEmpty()) {
        const QByteArray answer = std::exchange(written_, QByteArray());
        if (answerSink_) {
            answerSink_(answer);
        }
    }
}

void VtScreen::resize(int rows, int columns) {
    rows = std::clamp(rows, 1, kMaxVtRows);
    columns = std::clamp(columns, 1, kMaxVtColumns);
    if (rows == rows_ && columns == columns_) {
        return;
    }
    rows_ = rows;
    columns_ = columns;
    if (clock_) {
        // Rows added or dropped at the bottom; lines libvterm moves keep their times only
        // roughly, which a stamp can live with.
        rowTimes_.resize(static_cast<std::size_t>(rows_), 0);
    }
    vterm_set_size(vt_, rows_, columns_);
    poppedTime_ = 0;
    changed_ = true;
}

void VtScreen::setScrollbackLimit(int lines) {
    scrollbackLimit_ = std::max(lines, 0);
    trimScrollback();
    changed_ = true;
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
    written_.clear();
    static const char kClear[] = "\x1b[H\x1b[2J";
    vterm_input_write(vt_, kClear, sizeof kClear - 1);
    written_.clear();
    changed_ = true;
}

VtLine VtScreen::line(qint64 number) const {
    const qint64 index = number - firstLine();
    if (index < 0 || index >= lineCount()) {
        return {};
    }
    if (index < static_cast<qint64>(scrollback_.size())) {
        return scrollback_[static_cast<std::size_t>(index)];
    }
    const int row = static_cast<int>(number - pushed_);
    VtLine out;
    out.reserve(columns_);
    VTermScreenCell cell;
    for (int column = 0; column < columns_; ++column) {
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        out.push_back(VtScreenCallbacks::cellOf(screen_, cell));
    }
    return out;
}

QString VtScreen::lineText(qint64 number) const {
    QString out;
    for (const VtCell& cell : line(number)) {
        if (!cell.has(VtCell::Continuation)) {
            out.append(QString::fromUcs4(&cell.ch, 1));
        }
    }
    while (out.endsWith(QLatin1Char(' '))) {
        out.chop(1);
    }
    return out;
}

int VtScreen::cursorRow() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position.row;
}

int VtScreen::cursorColumn() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position.col;
}

void VtScreen::setDefaultColours(QRgb foreground, QRgb background) {
    VTermColor fg;
    VTermColor bg;
    vterm_color_rgb(&fg, qRed(foreground), qGreen(foreground), qBlue(foreground));
    vterm_color_rgb(&bg, qRed(background), qGreen(background), qBlue(background));
    vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
    changed_ = true;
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

bool VtScreen::takeChanged() {
    return std::exchange(changed_, false);
}

}  // namespace lumarc
