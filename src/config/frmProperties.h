#pragma once
// The port properties dialog: port (and the device each port number opens), speed, data bits,
// parity, stop bits, flow control and local echo. It shows what the serial component holds when
// it is constructed, applies the choice to the component and to EchoOn on OK, keeps the main
// window's Port Open check mark and transmit command in step when it reopens the port, and saves
// the four values. Cancel, the close box and the option clicks before them apply nothing.
// Shown modally by the main window: construct, exec(), discard.

#include "config/PropertySettings.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QFrame;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace lumarc {

class SerialComponent;
class TerminalHost;

class frmProperties : public QDialog {
    Q_OBJECT
  public:
    frmProperties(SerialComponent& serial, TerminalHost& host, QWidget* parent = nullptr);
    ~frmProperties() override;

    // The choices OK will apply, as the option clicks left them.
    int PendingHandshaking() const { return pendingHandshaking_; }
    bool PendingEcho() const { return pendingEcho_; }

    // The close box: the same as Cancel.
    void reject() override;

  protected:
    // Escape is answered by no button: it must not close the dialog.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildControls();
    void describeControls();
    void Form_Load();
    void LoadPropertySettings();
    void showDeviceFor(int port);
    void updateDeviceHint();
    void optFlow_Click(int index);
    void optEcho_Click(int index);
    void cmdOK_Click();
    void cmdCancel_Click();
    void saveProperties();

    SerialComponent& serial_;
    TerminalHost& host_;

    int pendingHandshaking_ = 0;
    bool pendingEcho_ = false;
    QList<DeviceChoice> deviceChoices_;

    QTabWidget* tabSettings_ = nullptr;
    QFrame* fraSettings_ = nullptr;
    QLabel* Label1_ = nullptr;
    QComboBox* cboPort_ = nullptr;
    QLabel* lblDevice_ = nullptr;
    QComboBox* cboDevice_ = nullptr;
    QLabel* lblDeviceHint_ = nullptr;
    QGroupBox* Frame1_ = nullptr;
    QComboBox* cboSpeed_ = nullptr;
    QGroupBox* fraConnection_ = nullptr;
    QLabel* Label3_ = nullptr;
    QComboBox* cboDataBits_ = nullptr;
    QLabel* Label4_ = nullptr;
    QComboBox* cboParity_ = nullptr;
    QLabel* Label5_ = nullptr;
    QComboBox* cboStopBits_ = nullptr;
    QGroupBox* Frame7_ = nullptr;
    QList<QRadioButton*> optEcho_;
    QGroupBox* Frame5_ = nullptr;
    QList<QRadioButton*> optFlow_;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

}  // namespace lumarc
