#pragma once
// The dialog of "Send File (XMODEM / YMODEM / ZMODEM)...": the protocol and the files to send.
// It owns its controls; OK is offered only when the files fit the protocol (one for XMODEM
// and YMODEM, any number for YMODEM-batch and ZMODEM). request() is what the user chose.

#include "transfer/protocols/ProtocolTransfer.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace lumarc {

class frmProtocolSend : public QDialog {
    Q_OBJECT
  public:
    explicit frmProtocolSend(QWidget* parent = nullptr);

    void setProtocol(Protocol protocol);
    void setFiles(const QStringList& files);
    QStringList files() const;
    TransferRequest request() const;
    // Why OK is not offered now; empty when it is.
    QString problem() const;

  private:
    void describeControls();
    void addFiles();
    void removeFile();
    void update();

    QComboBox* cboProtocol_;
    QListWidget* lstFiles_;
    QPushButton* cmdAdd_;
    QPushButton* cmdRemove_;
    QLabel* lblProblem_;
    QDialogButtonBox* buttons_;
};

}  // namespace lumarc
