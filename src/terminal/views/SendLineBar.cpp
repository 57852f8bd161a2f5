/*
 * Turns one typed line into bytes and hands them to a sender callback, and keeps the list of lines
 * that went out. send() reads the field either through the hex parser or through the encoder
 * callback; a line enters the history and leaves the field only when the sender returns true. The
 * same piece-by-piece parser converts hex text, finds the first bad digit and rechecks a refused
 * text while it is edited. A non-empty hexError_ means the field shows a refusal, and walk_ with
 * typing_ carries the place of Up and Down from one key press to the next.
 */
#include "terminal/views/SendLineBar.h"

#include "common/Failure.h"
#include "common/FailureTrap.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

namespace lumarc {
namespace {

// Caps how much of a refused piece the message quotes, so a long run without separators cannot
// fill the tooltip.
constexpr int kQuotedPiece = 20;
// The outline of a field whose text is refused; readable on light and dark windows alike.
const QString kRefusedFieldStyle = QStringLiteral("QLineEdit { border: 2px solid #e01b24; }");

bool isSeparator(QChar c) {
    return c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char(';');
}

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Takes only what isHexDigit() accepts. Setting bit 0x20 folds upper case to lower: 'F' (0x46)
// becomes 0x66, and 0x66 - 0x61 + 10 is 15.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    return u <= u'9' ? u - u'0' : (u | 0x20) - u'a' + 10;
}

// Calls take(start, end) for each piece of text between separators.
template <typename Take>
void forEachPiece(const QString& text, Take&& take) {
    // Runs of separators make no empty pieces: "01,,A0" gives take(0, 2) and take(4, 6), and blank
    // text gives no call.
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSeparator(text[at])) {
            ++at;
        }
        const qsizetype start = at;
        while (at < text.size() && !isSeparator(text[at])) {
            ++at;
        }
        if (at > start) {
            take(start, at);
        }
    }
}

// The first bad index of the piece text[start, end), or -1.
qsizetype badDigitIn(const QString& text, qsizetype start, qsizetype end) {
    if (end - start >= 2 && text[start] == QLatin1Char('0') &&
        text[start + 1].toLower() == QLatin1Char('x')) {
        start += 2;
        // A bare "0x" has to be caught here: its zero remaining digits are an even count and would
        // pass below.
        if (start == end) {
            return start - 1;
        }
    }
    for (qsizetype at = start; at < end; ++at) {
        if (!isHexDigit(text[at])) {
            return at;
        }
    }
    // "A0FF" is two bytes: a run of pairs is read pair by pair; an odd digit has no partner.
    return (end - start) % 2 == 0 ? -1 : end - 1;
}

}  // namespace

qsizetype firstBadHexDigit(const QString& text) {
    qsizetype bad = -1;
    forEachPiece(text, [&](qsizetype start, qsizetype end) {
        if (bad < 0) {
            bad = badDigitIn(text, start, end);
        }
    });
    return bad;
}

QByteArray bytesOfHexText(const QString& text) {
    QByteArray out;
    forEachPiece(text, [&](qsizetype start, qsizetype end) {
        // The whole piece is checked before a byte of it is read, so hexValue() gets hex digits
        // only and text[at + 1] below stays inside the piece.
        const qsizetype bad = badDigitIn(text, start, end);
        if (bad >= 0) {
            // Counted in characters as the user sees them, from 1.
            const qsizetype position = text.left(bad).toUcs4().size() + 1;
            throw Failure(QStringLiteral("\"%1\" is not a hex byte (character %2): type pairs "
                                         "of 0-9 and A-F, such as 01 A0 FF.")
                              .arg(text.mid(start, end - start).left(kQuotedPiece))
                              .arg(position));
        }
        const qsizetype digits =
            text.mid(start, 2).compare(QStringLiteral("0x"), Qt::CaseInsensitive) == 0 ? start + 2
                                                                                       : start;
        for (qsizetype at = digits; at < end; at += 2) {
            out.append(static_cast<char>(hexValue(text[at]) << 4 | hexValue(text[at + 1])));
        }
    });
    return out;
}

QStringList historyAfterSending(QStringList history, const QString& line) {
    if (line.isEmpty()) {
        return history;
    }
    // Removing first moves a repeated line to the newest place: sending a after a, b leaves b, a.
    history.removeAll(line);
    history.append(line);
    while (history.size() > kSendHistoryLines) {
        history.removeFirst();
    }
    return history;
}

SendLineBar::SendLineBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sendLineBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    line_ = new QLineEdit(this);
    line_->setObjectName(QStringLiteral("txtSendLine"));
    line_->setPlaceholderText(QStringLiteral("Line to send (Enter sends, Up/Down: earlier lines)"));
    // The field gets the key presses, not this widget, so Up and Down are caught by eventFilter()
    // before the field handles them.
    line_->installEventFilter(this);
    hex_ = new QCheckBox(QStringLiteral("He&x"), this);
    hex_->setObjectName(QStringLiteral("chkSendHex"));
    hex_->setToolTip(QStringLiteral("Send the line as hex pairs, such as 01 A0 FF"));
    send_ = new QPushButton(QStringLiteral("Sen&d"), this);
    send_->setObjectName(QStringLiteral("cmdSendLine"));
    line_->setAccessibleName(QStringLiteral("Line to send"));
    line_->setAccessibleDescription(
        QStringLiteral("Enter sends the line and the chosen line end; Up and Down bring back "
                       "earlier lines"));
    hex_->setAccessibleName(QStringLiteral("Hex"));
    hex_->setAccessibleDescription(hex_->toolTip());
    send_->setAccessibleName(QStringLiteral("Send"));
    send_->setAccessibleDescription(QStringLiteral("Send the line"));
    layout->addWidget(line_, 1);
    layout->addWidget(hex_);
    layout->addWidget(send_);
    lineDescription_ = line_->accessibleDescription();
    connect(line_, &QLineEdit::textChanged, this, &SendLineBar::recheckHexError);
    connect(hex_, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) {
            showHexError(QString());
        }
    });
    connect(line_, &QLineEdit::returnPressed, this, &SendLineBar::send);
    connect(send_, &QPushButton::clicked, this, &SendLineBar::send);
}

void SendLineBar::setHistory(const QStringList& history) {
    // Keeps the newest lines: with a limit of 50, 60 lines start at index 10, and a shorter list
    // at 0 instead of a negative index.
    history_ = history.mid(std::max<qsizetype>(history.size() - kSendHistoryLines, 0));
    walk_ = static_cast<int>(history_.size());
}

void SendLineBar::send() {
    const QString text = line_->text();
    QByteArray bytes;
    FailureTrap trap;
    if (hex_->isChecked()) {
        if (!trap.attempt([&] { bytes = bytesOfHexText(text); })) {
            showHexError(trap.current().text());
            // The cursor needs an index into the QString, while the message counts whole
            // characters, so the place is looked up again.
            line_->setCursorPosition(static_cast<int>(firstBadHexDigit(text)));
            // Keyboard users see it at once, not only on hovering.
            QToolTip::showText(line_->mapToGlobal(QPoint(0, line_->height())), hexError_, line_);
            return;
        }
    } else if (encoder_) {
        bytes = encoder_(text);
    }
    // Hex text of separators alone gives no bytes and stops here without an error. When the sender
    // returns false, the text stays in the field for another try.
    if (bytes.isEmpty() || !sender_ || !sender_(bytes)) {
        return;
    }
    history_ = historyAfterSending(history_, text);
    walk_ = static_cast<int>(history_.size());
    line_->clear();
    Q_EMIT historyChanged(history_);
}

void SendLineBar::showHexError(const QString& message) {
    if (message == hexError_) {
        return;
    }
    // Read before hexError_ is overwritten; the style sheet is then set only when an error first
    // appears, not on each edit of a bad text.
    const bool wasShown = !hexError_.isEmpty();
    hexError_ = message;
    line_->setToolTip(message);
    line_->setAccessibleDescription(message.isEmpty() ? lineDescription_ : message);
    if (message.isEmpty()) {
        line_->setStyleSheet(QString());
        QToolTip::hideText();
    } else if (!wasShown) {
        line_->setStyleSheet(kRefusedFieldStyle);
    }
}

void SendLineBar::recheckHexError() {
    // Hex text is not judged while it is first typed; checking starts once send() has refused it.
    if (hexError_.isEmpty()) {
        return;
    }
    FailureTrap trap;
    showHexError(trap.attempt([this] { bytesOfHexText(line_->text()); }) ? QString()
                                                                         : trap.current().text());
}

void SendLineBar::walkHistory(int step) {
    // The typed text is set aside only when leaving it. With three lines, Up goes from 3 to 2 and
    // shows the newest; Down back to 3 restores typing_.
    if (walk_ == history_.size()) {
        typing_ = line_->text();
    }
    walk_ = std::clamp(walk_ + step, 0, static_cast<int>(history_.size()));
    line_->setText(walk_ == history_.size() ? typing_ : history_.at(walk_));
}

bool SendLineBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            walkHistory(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumarc
