#include "transfer/frmCancelSend.h"

#include "common/AppTitle.h"
#include "common/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace lumarc {
namespace {

// Geometry in twips. The design left room for the label and the button only; the progress bar
// sits between them, so the button and the window's bottom move down by its height plus a gap.
constexpr int kFormLeft = 1455;
constexpr int kFormTop = 3795;
constexpr int kMargin = 120;
constexpr int kLabelWidth = 4932;
constexpr int kLabelHeight = 492;
constexpr int kGap = 60;
constexpr int kProgressTop = kMargin + kLabelHeight + kGap;
constexpr int kProgressHeight = 300;
constexpr int kButtonLeft = 2160;
constexpr int kButtonTop = kProgressTop + kProgressHeight + kGap;
constexpr int kButtonWidth = 972;
constexpr int kButtonHeight = 372;
constexpr int kClientWidth = kMargin + kLabelWidth + kMargin;
constexpr int kClientHeight = kButtonTop + kButtonHeight + kMargin;

// The bar counts in thousandths, so files beyond an int's range still fill it evenly.
constexpr int kProgressSteps = 1000;
constexpr int kDigitGroup = 3;
constexpr qint64 kMsPerSecond = 1000;

}  // namespace

QString groupedNumber(qint64 value) {
    const bool negative = value < 0;
    // Negated as text: the most negative qint64 has no positive counterpart.
    QString digits = QString::number(value);
    if (negative) {
        digits.remove(0, 1);
    }
    for (qsizetype at = digits.size() - kDigitGroup; at > 0; at -= kDigitGroup) {
        digits.insert(at, QLatin1Char(' '));
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

QString progressText(qint64 sent, qint64 total, qint64 elapsedMs) {
    QString text = QStringLiteral("%1 of %2 bytes").arg(groupedNumber(sent), groupedNumber(total));
    if (elapsedMs > 0) {
        text += QStringLiteral(", %1 bytes/s").arg(groupedNumber(sent * kMsPerSecond / elapsedMs));
    }
    return text;
}

frmCancelSend::frmCancelSend(bool& cancelled, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      cancelled_(cancelled),
      Label1_(new QLabel(this)),
      prgSent_(new QProgressBar(this)),
      Command1_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("frmCancelSend"));
    setWindowTitle(kAppTitle);
    setModal(false);
    setFixedSize(twipsToPixels(kClientWidth, this), twipsToPixels(kClientHeight, this));
    move(twipsToPixels(kFormLeft, this), twipsToPixels(kFormTop, this));

    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->setWordWrap(true);
    Label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTwipGeometry(Label1_, {kMargin, kMargin, kLabelWidth, kLabelHeight}, this);

    prgSent_->setObjectName(QStringLiteral("prgSent"));
    prgSent_->setRange(0, kProgressSteps);
    prgSent_->setTextVisible(true);
    setTwipGeometry(prgSent_, {kMargin, kProgressTop, kLabelWidth, kProgressHeight}, this);

    Command1_->setObjectName(QStringLiteral("Command1"));
    setTwipGeometry(Command1_, {kButtonLeft, kButtonTop, kButtonWidth, kButtonHeight}, this);
    connect(Command1_, &QPushButton::clicked, this, &frmCancelSend::Command1_Click);
    prgSent_->setAccessibleName(QStringLiteral("Sent"));
    prgSent_->setAccessibleDescription(QStringLiteral("How much of the file has been sent"));
    Command1_->setAccessibleDescription(QStringLiteral("Stop sending the file"));

    setProgress(0, 0, 0);
}

void frmCancelSend::setLabelText(const QString& text) {
    Label1_->setText(text);
}

void frmCancelSend::setProgress(qint64 sent, qint64 total, qint64 elapsedMs) {
    const int steps = total > 0 ? static_cast<int>(sent * kProgressSteps / total) : 0;
    // One deferred repaint for both: the bar repaints itself at once on a new value, and its
    // text then asks for another, which made each refresh cost two paints.
    prgSent_->setUpdatesEnabled(false);
    prgSent_->setFormat(progressText(sent, total, elapsedMs));
    prgSent_->setValue(steps);
    prgSent_->setUpdatesEnabled(true);
}

void frmCancelSend::reject() {
    Command1_->click();
}

void frmCancelSend::closeEvent(QCloseEvent* event) {
    if (!cancelled_) {
        event->ignore();
        return;
    }
    // Not QDialog's: it would turn the close into reject(), which only presses Cancel.
    QWidget::closeEvent(event);  // NOLINT(bugprone-parent-virtual-call): QDialog's on purpose not
}

void frmCancelSend::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            Form_Activate();
        } else {
            Form_Deactivate();
        }
    }
    QDialog::changeEvent(event);
}

void frmCancelSend::Command1_Click() {
    cancelled_ = true;
}

void frmCancelSend::Form_Activate() {
    // The stays-on-top hint keeps it above other windows; raising puts it back on top of any
    // other topmost window of the program.
    raise();
}

void frmCancelSend::Form_Deactivate() {
    if (cancelled_) {
        return;
    }
    // Taking the activation back from inside the activation change itself would fight the
    // window system's own bookkeeping; one event-loop turn later it sticks.
    QTimer::singleShot(0, this, &frmCancelSend::takeActivationBack);
}

void frmCancelSend::takeActivationBack() {
    // No active window of ours: the focus went to another program, which may keep it (typing
    // there must not land here, nor a space press Cancel).
    if (cancelled_ || isActiveWindow() || QApplication::activeWindow() == nullptr) {
        return;
    }
    // A modal prompt (a report, the properties dialog) blocks this window anyway; fighting it
    // for the activation would only make the two windows flicker in turn.
    const QWidget* modal = QApplication::activeModalWidget();
    if ((modal != nullptr && modal != this) || QApplication::activePopupWidget() != nullptr) {
        return;
    }
    show();
    raise();
    activateWindow();
}

}  // namespace lumarc
