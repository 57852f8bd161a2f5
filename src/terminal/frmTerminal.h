#pragma once
// frmTerminal, the program's one main window and its start-up object.
//
// It owns the serial component Serial1, the shared file-open dialog OpenLog, the prompts, the
// connect-time clock and every control of the window: the menus, the toolbar with the
// connection lamps, the terminal area txtTerm and the three-panel status bar. It runs the load
// procedure (restoring the four saved values) when it is built and the shut-down procedure when
// it is closed or Exit is chosen, and it is the TerminalHost the other subsystems work through.
//
// Controls carry their documented names as objectName; toolbar buttons and status panels are
// named by their keys.

#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "serial/SerialComponent.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;

namespace lumarc {

class AutoReconnect;
class CaptureLog;
class CommEventHandler;
class HotplugSource;
class LineSignalRow;
class PanelLabel;
class KeyPath;
class LineControlCommands;
class ModemCalls;
class ProtocolCommands;
class QtPrompts;
class SerialDevice;
class TerminalArea;
class TerminalViews;
class TextFileTransmitter;

// The drain deadline of the shut-down procedure.
inline constexpr int kShutDownDrainMs = 10000;
inline const QString kDataCannotBeSent = QStringLiteral("Data cannot be sent");

class frmTerminal final : public QMainWindow, public TerminalHost {
    Q_OBJECT
  public:
    using Clock = std::function<QDateTime()>;
    using EndProgram = std::function<void()>;

    // The program's window: the system's serial ports, real dialogs, the system clock.
    frmTerminal();
    // A window on the given device and prompts (not owned; they must outlive the window). The
    // clock defaults to the system clock, the resolver to the per-user port map.
    frmTerminal(std::unique_ptr<SerialDevice> device, Prompts& prompts, Clock clock = {},
                PortResolver resolver = {});
    ~frmTerminal() override;

    SerialComponent& Serial1() { return *serial1_; }
    ProtocolCommands& protocolCommands() { return *protocols_; }
    FileDialog& OpenLog() { return openLog_; }
    TerminalArea& txtTerm() { return *txtTerm_; }
    AutoReconnect& reconnect() { return *reconnect_; }
    HotplugSource& hotplug() { return *hotplug_; }
    TerminalViews& views() { return *views_; }
    KeyPath& keyPath() { return *keyPath_; }

    // How the shut-down procedure ends the program; by default the process exits at once, so
    // that no handler it interrupted resumes.
    void setEndProgram(EndProgram endProgram) { endProgram_ = std::move(endProgram); }
    // The close-log procedure the shut-down runs while a log is open (default: the same one
    // the Close Log File command runs).
    void setCloseLogHook(std::function<void()> closeLog) { closeLog_ = std::move(closeLog); }
    // How long the shut-down waits for pending output before it asks.
    void setDrainDeadline(int ms) { drainDeadlineMs_ = ms; }
    // A request to end from outside (SIGTERM and its kind): nobody is there to answer a
    // question, so the port closes at once (output not yet sent is dropped, the exclusive
    // flag cleared), the log closes, and the program ends.
    void endWithoutAsking();

    // Opens the capture log at a path given on the command line, for appending.
    void openLogAt(const QString& path);

    // TerminalHost
    void setCommandEnabled(const QString& key, bool enabled) override;
    bool isCommandEnabled(const QString& key) const override;
    void setPanelText(const QString& key, const QString& text) override;
    QString panelText(const QString& key) const override;
    void setCaption(const QString& caption) override;
    void raiseLamp(Lamp lamp) override;
    void setPortOpenChecked(bool checked) override;
    void setDtrChecked(bool checked) override;
    TextBox& terminalArea() override;
    void togglePortOpen() override;
    void StartConnectTimer() override;
    void StopConnectTimer() override;
    void syncPortIndicators() override;
    void enableStatusReset() override;
    bool logOpen() const override;
    void writeLog(const QString& chunk) override;
    void holdLog() override;
    void flushLog() override;
    void bytesReceived(const QByteArray& bytes) override;
    Prompts& prompts() override { return *prompts_; }
    QWidget* dialogParent() override { return this; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build(std::unique_ptr<SerialDevice> device, Clock clock, PortResolver resolver);
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void buildTimers();
    QAction* addEntry(QMenu* menu, const QString& name, const QString& caption);
    void addSeparator(QMenu* menu, const QString& name);
    void addButton(const QString& key, const QString& picture, const QString& tooltip,
                   const QString& description);
    // The caption, with the device while the port is open.
    void updateTitle();

    void Form_Load();
    void Form_Resize();
    // The unload procedure; cancel set to true keeps the window open.
    void Form_Unload(bool& cancel);
    void tbrToolBar_ButtonClick(const QString& key);
    void txtTerm_KeyPress(int& keyAscii);
    // Committed or pasted text through the key path; returns what the echo shows.
    QString txtTerm_TextTyped(const QString& text);
    void Timer1_Timer();
    void Timer2_Timer();
    void mnuOpen_Click();
    void mnuFileExit_Click();
    // Port Open as the user chooses it (menu, lamp): while waiting for a vanished device it
    // ends the wait instead.
    void portOpenCommand();
    void buildViewMenu();
    void toggleReconnect();
    void showLineSignals();
    void toggleRTS();

    // The commands of other subsystems, wired in where those subsystems meet the window.
    void openLogFile();
    void closeLogFile();
    void transmitTextFile();
    void sendProtocolFile();
    void receiveProtocolFile();
    void toggleZmodemAutoStart();
    // The protocol entries work only with the port open and no transfer running.
    void syncProtocolEntries();
    void dialPhoneNumber();
    void hangUpPhone();
    void showProperties();
    void editInputLen();
    void editRThreshold();
    void editSThreshold();
    void editParityReplace();
    void toggleDTREnable();
    void showCDHolding();
    void showCTSHolding();
    void showDSRHolding();
    void showAbout();

    std::unique_ptr<QtPrompts> ownedPrompts_;
    Prompts* prompts_;
    Clock clock_;
    std::unique_ptr<SerialComponent> serial1_;
    FileDialog openLog_;
    // Members are destroyed in reverse order, all before QMainWindow's destructor deletes the
    // child widgets. So every subsystem below goes before serial1_, openLog_ and the widgets it
    // works through, and a later one before an earlier one it is built on (ProtocolCommands
    // before CommEventHandler, AutoReconnect before the hotplug source, TerminalViews before
    // KeyPath).
    std::unique_ptr<CommEventHandler> commEvents_;
    std::unique_ptr<CaptureLog> captureLog_;
    std::unique_ptr<TextFileTransmitter> transmitter_;
    std::unique_ptr<ModemCalls> modemCalls_;
    std::unique_ptr<LineControlCommands> lineControl_;
    std::unique_ptr<HotplugSource> hotplug_;
    std::unique_ptr<AutoReconnect> reconnect_;
    // The user is closing or has closed the port (Hang Up, Port Open, Exit), until it next
    // opens: its device vanishing on the way is told as with reconnecting off, not waited for.
    bool closedByUser_ = false;
    std::unique_ptr<KeyPath> keyPath_;
    // The View menu and the views beside txtTerm.
    std::unique_ptr<TerminalViews> views_;
    std::unique_ptr<ProtocolCommands> protocols_;
    // When the connect-time clock was last started.
    QDateTime connectStart_;
    EndProgram endProgram_;
    std::function<void()> closeLog_;
    int drainDeadlineMs_ = kShutDownDrainMs;

    QWidget* client_ = nullptr;
    QToolBar* tbrToolBar_ = nullptr;
    QWidget* Frame1_ = nullptr;
    QLabel* imgConnected_ = nullptr;
    QLabel* imgNotConnected_ = nullptr;
    QLabel* imgWaiting_ = nullptr;
    // The lamp a left button went down on; only a release on that lamp is a click.
    QObject* lampPressed_ = nullptr;
    LineSignalRow* lineSignals_ = nullptr;
    QAction* mnuReconnect_ = nullptr;
    TerminalArea* txtTerm_ = nullptr;
    QStatusBar* sbrStatus_ = nullptr;
    QTimer* connectClock_ = nullptr;
    QTimer* statusReset_ = nullptr;
    QAction* mnuOpen_ = nullptr;
    QAction* mnuDTREnable_ = nullptr;
    QAction* mnuSendProtocol_ = nullptr;
    QAction* mnuReceiveProtocol_ = nullptr;
    QAction* mnuZmodemAutoStart_ = nullptr;
    // The two halves of each command pair, by toolbar key.
    QHash<QString, QAction*> pairMenuEntries_;
    QHash<QString, QAction*> pairButtons_;
    QHash<QString, PanelLabel*> panels_;
    // The caption as last set; the title adds the device to it while the port is open.
    QString caption_;
    // The check marks as the window last set them (a click must not toggle them by itself).
    bool portOpenChecked_ = false;
    bool dtrChecked_ = false;
};

}  // namespace lumarc
