#pragma once
// The dialog of "Receive File (XMODEM / YMODEM / ZMODEM)...": the protocol, the folder the
// files go to, what happens to a name that exists, and (XMODEM carries no names) the name of
// the file. It owns its controls; OK is offered only when the choice is complete.

#include "transfer/protocols/ProtocolTransfer.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumarc {

class frmProtocolReceive : public QDialog {
    Q_OBJECT
  public:
    explicit frmProtocolReceive(QWidget* parent = nullptr);

    void setProtocol(Protocol protocol);
    void setFolder(const QString& folder);
    void setExisting(ExistingFile existing);
    void setFileName(const QString& name);
    TransferRequest request() const;
    QString problem() const;

  private:
    void describeControls();
    void browse();
    void update();

    QComboBox* cboProtocol_;
    QLineEdit* txtFolder_;
    QPushButton* cmdBrowse_;
    QLineEdit* txtFileName_;
    QComboBox* cboExisting_;
    QLabel* lblProblem_;
    QDialogButtonBox* buttons_;
};

}  // namespace lumarc
