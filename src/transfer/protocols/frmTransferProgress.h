#pragma once
// The window that stays up while a protocol transfer runs: what moves (file name, protocol),
// how far (bytes, rate, time left, a bar) and Cancel. The file name is the far end's, so the
// labels take it as plain text, never as markup. It owns its controls only; Cancel (the
// button or Escape) asks for the stop through cancelRequested, ending is the transfer's job.
// A transfer that ended with something to say leaves it up with that text and Close (or
// Escape), which only hides it.
// Application-modal but shown without a nested loop, so typing cannot reach the line while
// the protocol owns it.

#include "transfer/protocols/ProtocolTransfer.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumarc {

class frmTransferProgress : public QDialog {
    Q_OBJECT
  public:
    explicit frmTransferProgress(QWidget* parent = nullptr);

    // "Sending" or "Receiving" with ZMODEM: the heading.
    void begin(const TransferRequest& request);
    void showProgress(const TransferProgress& progress);
    // The transfer is over: the text, the bytes moved and their rate, the bar full, Close in
    // place of Cancel.
    void showEnded(const QString& text, const TransferProgress& progress);
    bool ended() const { return ended_; }

  Q_SIGNALS:
    void cancelRequested();

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QString doing_;
    bool ended_ = false;
    QLabel* lblFile_;
    QLabel* lblBytes_;
    QProgressBar* prgTransfer_;
    QPushButton* cmdCancel_;
    QPushButton* cmdClose_;
};

}  // namespace lumarc
