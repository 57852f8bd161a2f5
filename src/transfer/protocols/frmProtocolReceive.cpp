/*
 * Builds the dialog that sets up a receive and turns its controls into a TransferRequest. The
 * controls hold the only state: request() reads them, problem() judges what request() returns, and
 * update() shows that verdict and switches the OK button. A changed protocol, folder or name
 * reaches update() through signals, whether the user or a setter changed it. Nothing here starts a
 * transfer; the result is what request() returns.
 */
#include "transfer/protocols/frmProtocolReceive.h"

#include "common/Spoken.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumarc {

// The controls are created with the dialog as parent, so Qt deletes them with it. The lists are
// filled before the signals are connected, so update() does not run on a half-built dialog.
frmProtocolReceive::frmProtocolReceive(QWidget* parent)
    : QDialog(parent),
      cboProtocol_(new QComboBox(this)),
      txtFolder_(new QLineEdit(this)),
      cmdBrowse_(new QPushButton(QStringLiteral("&Browse..."), this)),
      txtFileName_(new QLineEdit(this)),
      cboExisting_(new QComboBox(this)),
      lblProblem_(new QLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("frmProtocolReceive"));
    setWindowTitle(QStringLiteral("Receive File (XMODEM / YMODEM / ZMODEM)"));
    cboProtocol_->setObjectName(QStringLiteral("cboProtocol"));
    // Each entry carries its enum value as item data. Selection and reading go by that value, so
    // the order and wording of the entries can change freely.
    for (const Protocol protocol : kAllProtocols) {
        cboProtocol_->addItem(protocolName(protocol), int(protocol));
    }
    txtFolder_->setObjectName(QStringLiteral("txtFolder"));
    cmdBrowse_->setObjectName(QStringLiteral("cmdBrowse"));
    txtFileName_->setObjectName(QStringLiteral("txtFileName"));
    cboExisting_->setObjectName(QStringLiteral("cboExisting"));
    cboExisting_->addItem(QStringLiteral("Skip the new file, keep the old one"),
                          int(ExistingFile::Skip));
    cboExisting_->addItem(QStringLiteral("Overwrite the old file"), int(ExistingFile::Overwrite));
    cboExisting_->addItem(QStringLiteral("Keep both: the new one gets a number"),
                          int(ExistingFile::Rename));
    lblProblem_->setObjectName(QStringLiteral("lblProblem"));
    lblProblem_->setWordWrap(true);

    auto* layout = new QGridLayout(this);
    // The buddy makes the caption's & shortcut move the focus to the control beside it.
    const auto label = [this, layout](const QString& text, QWidget* buddy, int row) {
        auto* caption = new QLabel(text, this);
        caption->setBuddy(buddy);
        layout->addWidget(caption, row, 0);
    };
    label(QStringLiteral("&Protocol:"), cboProtocol_, 0);
    layout->addWidget(cboProtocol_, 0, 1, 1, 2);
    label(QStringLiteral("&Folder:"), txtFolder_, 1);
    layout->addWidget(txtFolder_, 1, 1);
    layout->addWidget(cmdBrowse_, 1, 2);
    label(QStringLiteral("File &name (XMODEM):"), txtFileName_, 2);
    layout->addWidget(txtFileName_, 2, 1, 1, 2);
    label(QStringLiteral("If the file &exists:"), cboExisting_, 3);
    layout->addWidget(cboExisting_, 3, 1, 1, 2);
    layout->addWidget(lblProblem_, 4, 0, 1, 3);
    layout->addWidget(buttons_, 5, 0, 1, 3);
    describeControls();

    connect(cmdBrowse_, &QPushButton::clicked, this, &frmProtocolReceive::browse);
    // The class's own update() hides QWidget::update(), so this connects to the check of the input
    // and not to a repaint. cboExisting_ needs no connection because problem() does not look at
    // it.
    connect(cboProtocol_, &QComboBox::currentIndexChanged, this, &frmProtocolReceive::update);
    connect(txtFolder_, &QLineEdit::textChanged, this, &frmProtocolReceive::update);
    connect(txtFileName_, &QLineEdit::textChanged, this, &frmProtocolReceive::update);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setProtocol(Protocol::Zmodem);
    // setCurrentIndex() emits nothing when the index stays the same, so this call makes sure the
    // first state of the name field, message and OK button is set.
    update();
}

void frmProtocolReceive::describeControls() {
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons_->button(QDialogButtonBox::Cancel);
    ok->setObjectName(QStringLiteral("cmdOK"));
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    describeControl(cboProtocol_, QStringLiteral("Protocol"),
                    QStringLiteral("How the files are received; XMODEM carries no file name"));
    describeControl(txtFolder_, QStringLiteral("Folder"),
                    QStringLiteral("The folder the received files are written to"));
    describeControl(cmdBrowse_, QStringLiteral("Browse"), QStringLiteral("Choose the folder"));
    describeControl(
        txtFileName_, QStringLiteral("File name"),
        QStringLiteral("The name an XMODEM file is saved under; the other protocols bring "
                       "their own names"));
    describeControl(cboExisting_, QStringLiteral("If the file exists"),
                    QStringLiteral("What happens when a received file has the name of one in the "
                                   "folder"));
    describeControl(ok, QStringLiteral("OK"), QStringLiteral("Start receiving"));
    describeControl(cancel, QStringLiteral("Cancel"), QStringLiteral("Close without receiving"));
}

void frmProtocolReceive::setProtocol(Protocol protocol) {
    // The protocol has to be one of kAllProtocols: for any other, findData() gives -1, which
    // clears the selection.
    cboProtocol_->setCurrentIndex(cboProtocol_->findData(int(protocol)));
}

void frmProtocolReceive::setFolder(const QString& folder) {
    txtFolder_->setText(folder);
}

void frmProtocolReceive::setExisting(ExistingFile existing) {
    cboExisting_->setCurrentIndex(cboExisting_->findData(int(existing)));
}

void frmProtocolReceive::setFileName(const QString& name) {
    txtFileName_->setText(name);
}

// Can be called at any time, also while the input is incomplete; problem() relies on that. Blanks
// around the folder and name are dropped, so "  in " becomes "in".
TransferRequest frmProtocolReceive::request() const {
    TransferRequest request;
    request.direction = Direction::Receive;
    request.protocol = Protocol(cboProtocol_->currentData().toInt());
    request.folder = txtFolder_->text().trimmed();
    request.existing = ExistingFile(cboExisting_->currentData().toInt());
    // A name typed for XMODEM stays in the disabled field after a switch to ZMODEM, but is left
    // out of the request. Switching back brings it into use again.
    if (!carriesFileNames(request.protocol)) {
        request.xmodemName = txtFileName_->text().trimmed();
    }
    return request;
}

// Works on request() and not on the raw text, so a folder of blanks counts as empty. It reports
// one problem at a time, folder first: with XMODEM and both fields empty, the name is asked for
// only once a folder is there.
QString frmProtocolReceive::problem() const {
    const TransferRequest chosen = request();
    if (chosen.folder.isEmpty()) {
        return QStringLiteral("Choose the folder the files go to.");
    }
    if (!carriesFileNames(chosen.protocol) && chosen.xmodemName.isEmpty()) {
        return QStringLiteral("%1 carries no file name: type the name to save it under.")
            .arg(protocolName(chosen.protocol));
    }
    return {};
}

void frmProtocolReceive::browse() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Receive Into Folder"), txtFolder_->text());
    // A cancelled folder dialog returns an empty string, and the folder typed before is kept.
    if (!folder.isEmpty()) {
        txtFolder_->setText(folder);
    }
}

void frmProtocolReceive::update() {
    const bool named = carriesFileNames(Protocol(cboProtocol_->currentData().toInt()));
    txtFileName_->setEnabled(!named);
    const QString why = problem();
    lblProblem_->setText(why);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
}

}  // namespace lumarc
