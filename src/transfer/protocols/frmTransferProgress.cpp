/*
 * Shows one transfer at a time in an application-modal window and turns each attempt to dismiss it
 * into a cancel request or a plain hide. begin() resets the window for a new run, showProgress()
 * refreshes it, and showEnded() swaps Cancel for Close. ended_ is the state they share: reject()
 * and closeEvent() read it to decide whether the window may go. Cancelling only emits
 * cancelRequested(), so the window stays up until showEnded() is called.
 */
#include "transfer/protocols/frmTransferProgress.h"

#include "common/AppTitle.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumarc {
namespace {

// The bar counts thousandths, not bytes, because QProgressBar takes int values and a byte count
// can exceed them.
constexpr int kProgressSteps = 1000;
constexpr int kMinimumWidth = 380;

}  // namespace

// CustomizeWindowHint with only the title hint leaves the title bar without a close button.
frmTransferProgress::frmTransferProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      lblFile_(new QLabel(this)),
      lblBytes_(new QLabel(this)),
      prgTransfer_(new QProgressBar(this)),
      cmdCancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      cmdClose_(new QPushButton(QStringLiteral("Close"), this)) {
    setObjectName(QStringLiteral("frmTransferProgress"));
    setWindowTitle(kAppTitle);
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(kMinimumWidth);
    lblFile_->setObjectName(QStringLiteral("lblFile"));
    // QLabel guesses the format by default, so a file name like "<b>x</b>" would be drawn as
    // markup.
    lblFile_->setTextFormat(Qt::PlainText);
    lblBytes_->setTextFormat(Qt::PlainText);
    lblFile_->setWordWrap(true);
    lblBytes_->setObjectName(QStringLiteral("lblBytes"));
    prgTransfer_->setObjectName(QStringLiteral("prgTransfer"));
    prgTransfer_->setRange(0, kProgressSteps);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    prgTransfer_->setAccessibleName(QStringLiteral("Transferred"));
    prgTransfer_->setAccessibleDescription(QStringLiteral("How much of the file has moved"));
    cmdCancel_->setAccessibleDescription(QStringLiteral("Stop the transfer"));
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    cmdClose_->setAccessibleDescription(QStringLiteral("Close this window"));
    cmdClose_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFile_);
    layout->addWidget(lblBytes_);
    layout->addWidget(prgTransfer_);
    layout->addWidget(cmdCancel_, 0, Qt::AlignHCenter);
    layout->addWidget(cmdClose_, 0, Qt::AlignHCenter);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmTransferProgress::cancelRequested);
    // Hiding keeps the object, so begin() can set it up for another transfer.
    connect(cmdClose_, &QPushButton::clicked, this, &QWidget::hide);
}

void frmTransferProgress::begin(const TransferRequest& request) {
    // Kept without the dots, since showProgress() also puts it before a file name.
    doing_ = QStringLiteral("%1 with %2")
                 .arg(request.direction == Direction::Send ? QStringLiteral("Sending")
                                                           : QStringLiteral("Receiving"),
                      protocolName(request.protocol));
    lblFile_->setText(doing_ + QStringLiteral("..."));
    lblBytes_->clear();
    prgTransfer_->setValue(0);
    ended_ = false;
    cmdClose_->hide();
    cmdClose_->setDefault(false);
    cmdCancel_->show();
}

void frmTransferProgress::showEnded(const QString& text, const TransferProgress& progress) {
    ended_ = true;
    lblFile_->setText(text);
    // Nothing is left to wait for: no time left.
    lblBytes_->setText(transferProgressText(progress.bytes, -1, progress.elapsedMs));
    prgTransfer_->setValue(kProgressSteps);
    cmdCancel_->hide();
    cmdClose_->show();
    cmdClose_->setDefault(true);
    // Cancel may have had the focus and is now hidden; Close takes it, so the keyboard can dismiss
    // the window.
    cmdClose_->setFocus();
}

void frmTransferProgress::showProgress(const TransferProgress& progress) {
    // The two-argument arg() fills both places in one pass, so a "%1" inside a file name stays as
    // it is.
    lblFile_->setText(progress.fileName.isEmpty()
                          ? doing_ + QStringLiteral("...")
                          : QStringLiteral("%1: %2").arg(doing_, progress.fileName));
    lblBytes_->setText(transferProgressText(progress.bytes, progress.size, progress.elapsedMs));
    // A negative size means the total is unknown; the bar then keeps its last value, 0 just after
    // begin().
    if (progress.size >= 0) {
        prgTransfer_->setValue(progressSteps(progress.bytes, progress.size, kProgressSteps));
    }
}

// QDialog::reject() is not called, so neither branch emits rejected() or finished().
void frmTransferProgress::reject() {
    // Escape asks for the stop like the button; the window goes when the transfer has ended.
    if (ended_) {
        hide();
        return;
    }
    // Each Escape emits again while the transfer runs, so a receiver must accept repeated
    // requests.
    Q_EMIT cancelRequested();
}

// The window system can still ask to close, for instance by a keyboard shortcut.
void frmTransferProgress::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    event->ignore();
    Q_EMIT cancelRequested();
}

}  // namespace lumarc
