/*
 * Builds the dialog in which the user picks a protocol and the files to send, and turns them into
 * a TransferRequest. The list widget itself is the store of paths: files() reads them back in
 * order for request(), while problem() checks their number against the protocol. update() shows
 * that verdict and switches the OK button, and has to run after every change to the protocol or
 * the list.
 */
#include "transfer/protocols/frmProtocolSend.h"

#include "common/Spoken.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace lumarc {

// Only the protocol box reports its changes to update(). No signal of the file list is connected,
// so a method that changes the list must call update() itself, as setFiles(), addFiles() and
// removeFile() do.
frmProtocolSend::frmProtocolSend(QWidget* parent)
    : QDialog(parent),
      cboProtocol_(new QComboBox(this)),
      lstFiles_(new QListWidget(this)),
      cmdAdd_(new QPushButton(QStringLiteral("&Add Files..."), this)),
      cmdRemove_(new QPushButton(QStringLiteral("&Remove"), this)),
      lblProblem_(new QLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("frmProtocolSend"));
    setWindowTitle(QStringLiteral("Send File (XMODEM / YMODEM / ZMODEM)"));
    cboProtocol_->setObjectName(QStringLiteral("cboProtocol"));
    for (const Protocol protocol : kAllProtocols) {
        cboProtocol_->addItem(protocolName(protocol), int(protocol));
    }
    lstFiles_->setObjectName(QStringLiteral("lstFiles"));
    cmdAdd_->setObjectName(QStringLiteral("cmdAdd"));
    cmdRemove_->setObjectName(QStringLiteral("cmdRemove"));
    lblProblem_->setObjectName(QStringLiteral("lblProblem"));
    lblProblem_->setWordWrap(true);

    auto* layout = new QGridLayout(this);
    auto* protocolLabel = new QLabel(QStringLiteral("&Protocol:"), this);
    protocolLabel->setBuddy(cboProtocol_);
    layout->addWidget(protocolLabel, 0, 0);
    layout->addWidget(cboProtocol_, 0, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Files:"), this), 1, 0, Qt::AlignTop);
    // The list spans rows 1 to 3 while the two buttons take rows 1 and 2 beside it, so row 3 can
    // take up extra height without pulling the buttons apart.
    layout->addWidget(lstFiles_, 1, 1, 3, 1);
    layout->addWidget(cmdAdd_, 1, 2);
    layout->addWidget(cmdRemove_, 2, 2);
    layout->addWidget(lblProblem_, 4, 0, 1, 3);
    layout->addWidget(buttons_, 5, 0, 1, 3);
    describeControls();

    connect(cmdAdd_, &QPushButton::clicked, this, &frmProtocolSend::addFiles);
    connect(cmdRemove_, &QPushButton::clicked, this, &frmProtocolSend::removeFile);
    connect(cboProtocol_, &QComboBox::currentIndexChanged, this, &frmProtocolSend::update);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setProtocol(Protocol::Zmodem);
    // Needed even after setProtocol(), which triggers update() only if the index really changes.
    // With the list still empty, OK starts out disabled.
    update();
}

void frmProtocolSend::describeControls() {
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons_->button(QDialogButtonBox::Cancel);
    ok->setObjectName(QStringLiteral("cmdOK"));
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    describeControl(
        cboProtocol_, QStringLiteral("Protocol"),
        QStringLiteral("How the files are sent: XMODEM and YMODEM one file, YMODEM-batch "
                       "and ZMODEM any number"));
    describeControl(lstFiles_, QStringLiteral("Files"),
                    QStringLiteral("The files to send, in order"));
    describeControl(cmdAdd_, QStringLiteral("Add Files"),
                    QStringLiteral("Choose files to add to the list"));
    describeControl(cmdRemove_, QStringLiteral("Remove"),
                    QStringLiteral("Take the selected file off the list"));
    describeControl(ok, QStringLiteral("OK"), QStringLiteral("Start sending the files"));
    describeControl(cancel, QStringLiteral("Cancel"), QStringLiteral("Close without sending"));
}

void frmProtocolSend::setProtocol(Protocol protocol) {
    cboProtocol_->setCurrentIndex(cboProtocol_->findData(int(protocol)));
}

// Replaces the whole list and keeps the paths as given; duplicates are dropped only in addFiles().
void frmProtocolSend::setFiles(const QStringList& files) {
    lstFiles_->clear();
    lstFiles_->addItems(files);
    update();
}

QStringList frmProtocolSend::files() const {
    QStringList out;
    for (int i = 0; i < lstFiles_->count(); ++i) {
        out << lstFiles_->item(i)->text();
    }
    return out;
}

// Does not check the choice: the files are returned even when there are none or too many for the
// protocol, so the result is complete only while problem() is empty.
TransferRequest frmProtocolSend::request() const {
    TransferRequest request;
    request.direction = Direction::Send;
    request.protocol = Protocol(cboProtocol_->currentData().toInt());
    request.files = files();
    return request;
}

QString frmProtocolSend::problem() const {
    const Protocol protocol = Protocol(cboProtocol_->currentData().toInt());
    if (lstFiles_->count() == 0) {
        return QStringLiteral("Add the file to send.");
    }
    // Two files with XMODEM give this message, while the same two with ZMODEM pass. A single file
    // passes with every protocol.
    if (lstFiles_->count() > 1 && !sendsBatches(protocol)) {
        return QStringLiteral(
                   "%1 sends one file at a time: keep one, or choose YMODEM-batch or "
                   "ZMODEM.")
            .arg(protocolName(protocol));
    }
    return {};
}

void frmProtocolSend::addFiles() {
    const QStringList chosen = QFileDialog::getOpenFileNames(this, QStringLiteral("Files to Send"));
    for (const QString& file : chosen) {
        // Compares the exact text of the paths. With a and b in the list, choosing b and c adds
        // only c at the end. A cancelled file dialog returns no paths, so the list stays as it is.
        if (!files().contains(file)) {
            lstFiles_->addItem(file);
        }
    }
    update();
}

void frmProtocolSend::removeFile() {
    // Deleting a QListWidgetItem also takes it out of its list. Without a current item the pointer
    // is null and the delete does nothing.
    delete lstFiles_->currentItem();
    update();
}

// Hides QWidget::update(): inside this class the plain name means this check, not a repaint.
void frmProtocolSend::update() {
    const QString why = problem();
    lblProblem_->setText(why);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
}

}  // namespace lumarc
