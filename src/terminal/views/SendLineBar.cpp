/*
 * Turns an edited line into bytes and hands them to the owner's callbacks. send() gets the bytes
 * from bytesOfHexText() or the encoder, passes them to the sender, and records and clears the line
 * if that reports success. walk_ is the position in history_ that Up and Down move, and
 * setHistory() and send() both put it back to the end.
 */
#include "terminal/views/SendLineBar.h"

#include "common/Failure.h"
#include "common/FailureTrap.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace lumarc {
namespace {

constexpr int kQuotedPiece = 20;

}  // namespace

// "0x01,A0FF" splits into "0x01" and "A0FF" and gives the bytes 01, A0 and FF. Blank text gives no
// bytes and no failure, while an odd run such as "A0F", or a bare "0x", throws. A throw gives up
// the bytes already read, so no part of a bad line is returned.
QByteArray bytesOfHexText(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    QByteArray out;
    for (QString piece : text.split(separators, Qt::SkipEmptyParts)) {
        if (piece.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
            piece = piece.mid(2);
        }
        // "A0FF" is two bytes: a run of pairs is read pair by pair.
        bool ok = !piece.isEmpty() && piece.size() % 2 == 0;
        for (qsizetype at = 0; ok && at < piece.size(); at += 2) {
            const int byte = piece.mid(at, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(byte));
            }
        }
        if (!ok) {
            throw Failure(QStringLiteral("\"%1\" is not a hex byte: type pairs of 0-9 and A-F, "
                                         "such as 01 A0 FF.")
                              .arg(piece.left(kQuotedPiece)));
        }
    }
    return out;
}

// Sending "a" with the history a, b, c gives b, c, a. An empty line changes nothing.
QStringList historyAfterSending(QStringList history, const QString& line) {
    if (line.isEmpty()) {
        return history;
    }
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
    // Up and Down go to the line edit, which has the focus, so the bar has to watch its events.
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
    connect(line_, &QLineEdit::returnPressed, this, &SendLineBar::send);
    connect(send_, &QPushButton::clicked, this, &SendLineBar::send);
}

void SendLineBar::setHistory(const QStringList& history) {
    // A saved list longer than the limit loses its oldest entries.
    history_ = history.mid(std::max<qsizetype>(history.size() - kSendHistoryLines, 0));
    walk_ = static_cast<int>(history_.size());
}

void SendLineBar::send() {
    const QString text = line_->text();
    QByteArray bytes;
    FailureTrap trap;
    if (hex_->isChecked()) {
        // Bad hex is reported and the line stays in the box to be corrected.
        if (!trap.attempt([&] { bytes = bytesOfHexText(text); })) {
            if (reporter_) {
                reporter_(trap.current().text());
            }
            return;
        }
    } else if (encoder_) {
        bytes = encoder_(text);
    }
    // Without bytes, without a sender or after a failed send, the text and history stay as they
    // were, so the user can try again.
    if (bytes.isEmpty() || !sender_ || !sender_(bytes)) {
        return;
    }
    history_ = historyAfterSending(history_, text);
    walk_ = static_cast<int>(history_.size());
    line_->clear();
    Q_EMIT historyChanged(history_);
}

// With three entries walk_ starts at 3; the first Up keeps the unsent text in typing_ and shows
// entry 2, the newest. Down from there brings that text back. Changes made to a recalled entry are
// lost on the next step.
void SendLineBar::walkHistory(int step) {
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
            // The key ends here, so the line edit does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumarc
