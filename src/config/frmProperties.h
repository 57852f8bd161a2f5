#pragma once
// The port properties dialog: port (and the device each port number opens), speed, data bits,
// parity, stop bits, flow control and local echo. It shows what the serial component holds when
// it is constructed, applies the choice to the component and to the session's echo on OK, keeps the
// main window's Port Open check mark and transmit command in step when it reopens the port, and
// saves the four values. Cancel, the close box and the option clicks before them apply nothing.
// Shown modally by the main window: construct, exec(), discard.

#include "config/PropertySettings.h"

#include "serial/PortMap.h"

#include <QDialog>
#include <QList>

#include <functional>

class QComboBox;
class QFrame;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace lumarc {

class HotplugSource;
class SerialComponent;
class TerminalHost;

// Lists the serial ports found now (by default PortMap::foundPorts).
using PortLister = std::function<QList<FoundPort>()>;

class frmProperties : public QDialog {
    Q_OBJECT
  public:
    // With a hot-plug source the device list follows devices arriving and leaving while the
    // dialog is open: a new one is added with its maker and product, a vanished one is kept
    // and marked gone. The note on what the number opens follows the list too.
    frmProperties(SerialComponent& serial, TerminalHost& host, QWidget* parent = nullptr,
                  HotplugSource* hotplug = nullptr, PortLister lister = {});
    ~frmProperties() override;

    // The choices OK will apply, as the option clicks left them.
    int PendingHandshaking() const { return pendingHandshaking_; }
    bool PendingEcho() const { return pendingEcho_; }

    // Names the other tab that has a device open (empty: none); such devices are marked in use
    // in the device list. Set before the dialog is shown.
    void setHolderOf(std::function<QString(const QString& path)> holderOf);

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
    void refreshDeviceList();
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
    std::function<QString(const QString& path)> holderOf_;
    // Marks the choices another tab has open.
    void markInUse();
    PortLister lister_;
    // The ports found at the last look, and all listed since the dialog opened, so one that
    // vanishes can be shown as gone.
    QList<FoundPort> presentPorts_;
    QList<FoundPort> seenPorts_;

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
