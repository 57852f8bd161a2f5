#pragma once
// The small window that stays above all others while a file is sent: it names the file, shows
// how far the sending has got, and offers Cancel. It owns its three controls and promises that
// Cancel (the button or Escape) only sets the session's send-cancelled flag; hiding is the transmit
// procedure's job. While that flag is false it takes the activation back from any other window of
// the program, so the user cannot keep another window in front of it; when another program gets the
// focus it leaves it there.

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumarc {

// "12 345" — digits grouped by threes with a space, independent of the locale.
QString groupedNumber(qint64 value);
// "12 345 of 1 048 576 bytes, 960 bytes/s"; the rate is left out until time has passed.
QString progressText(qint64 sent, qint64 total, qint64 elapsedMs);

class frmCancelSend : public QDialog {
    Q_OBJECT
  public:
    // cancelled is the session's send-cancelled flag; it must outlive the window.
    explicit frmCancelSend(bool& cancelled, QWidget* parent = nullptr);

    void setLabelText(const QString& text);
    // Bytes that have left the send queue of the file's total, and the time since sending began.
    void setProgress(qint64 sent, qint64 total, qint64 elapsedMs);

  protected:
    // Escape lands here; it presses Command1 instead of closing the window.
    void reject() override;
    // There is no close button; a close request from the window system is refused while a
    // transmission runs.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Command1_Click();
    void Form_Activate();
    void Form_Deactivate();
    void takeActivationBack();

    bool& cancelled_;
    QLabel* Label1_;
    QProgressBar* prgSent_;
    QPushButton* Command1_;
};

}  // namespace lumarc
