#pragma once
// PortSession: everything that belongs to one port. It owns the serial component and every
// subsystem working on it (the communication event handler, the capture log, the text-file
// transmitter and protocol transfers, modem calls, line-control commands, reconnect, the key
// path, the views with the Text view txtTerm, the View menu of those views), the connect clock,
// Timer2 and the session's echo and send-cancelled flags. It is the TerminalHost those
// subsystems work through: their chrome calls (command pairs, panels, caption, lamp, check marks)
// are kept here and announced by chromeChanged(), so a window shows them for the session in
// view and repaints them all when another session comes into view. A session never knows the
// window it sits in; it runs alone with no window at all.
//
// Received bytes take one ordered path, in receive(): the transfer tap and the received-text
// filter are the event handler's, everything between them is listed in bytesReceived().

#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "serial/SerialComponent.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace lumarc {

class AutoReconnect;
class CaptureLog;
class CommEventHandler;
class HotplugSource;
class KeyPath;
class LineControlCommands;
class ModemCalls;
class ProtocolCommands;
class SharedTick;
class TerminalArea;
class TerminalViews;
class TextFileTransmitter;

// The drain deadline of the shut-down procedure.
inline constexpr int kShutDownDrainMs = 10000;
inline const QString kDataCannotBeSent = QStringLiteral("Data cannot be sent");
// The most sessions one window holds: one for each port number.
inline constexpr int kMostSessions = 16;

// What changed in a session's chrome; key names the command pair or panel.
enum class ChromePart {
    Command,
    Panel,
    Title,
    Lamp,
    PortOpenCheck,
    DtrCheck,
    ProtocolEntries,
    ZmodemAutoStart,
    LineSignals,
};

class PortSession final : public QObject, public TerminalHost {
    Q_OBJECT
  public:
    using Clock = std::function<QDateTime()>;
    // Watches the received bytes before any view or log sees them (a script, a trigger).
    using Watcher = std::function<void(const QByteArray& bytes)>;

    struct Parts {
        std::unique_ptr<SerialDevice> device;
        Prompts* prompts = nullptr;
        HotplugSource* hotplug = nullptr;
        // The connect clocks' shared tick; null: the session makes one of its own.
        SharedTick* tick = nullptr;
        Clock clock;
        PortResolver resolver;
        // The session's widgets (the page holding txtTerm and the views) are made under it.
        QWidget* pageParent = nullptr;
    };
    explicit PortSession(Parts parts);
    ~PortSession() override;

    SerialComponent& Serial1() { return *serial1_; }
    const SerialComponent& Serial1() const { return *serial1_; }
    ProtocolCommands& protocolCommands() { return *protocols_; }
    FileDialog& OpenLog() { return openLog_; }
    TerminalArea& txtTerm() { return *txtTerm_; }
    AutoReconnect& reconnect() { return *reconnect_; }
    TerminalViews& views() { return *views_; }
    KeyPath& keyPath() { return *keyPath_; }
    TextFileTransmitter& transmitter() { return *transmitter_; }
    // The widget holding the session's terminal area and views.
    QWidget* page() const { return page_; }
    // The session's View menu (its entries act on this session's views), and all three of its
    // menus: Edit, Connection, View.
    QMenu* viewMenu() const;
    QList<QMenu*> menus() const;

    // The saved values of section "Properties", echo and the View choices, as the window's load
    // procedure restores them, the device's own where it has them. A refused saved value is
    // reported and ends the restore there. With a port number the session takes that one, not
    // the saved one.
    void load(std::optional<int> port = std::nullopt);
    // The key the settings of the device the port opens are kept under (empty: none).
    QString deviceKey() const;
    // The port now leads elsewhere (the Properties dialog, the command line): the View
    // choices are kept for that device from now on.
    void deviceChanged();
    // The close procedure of one port: waits up to the drain deadline for pending output,
    // asking Abort/Retry/Ignore as it runs out, closes the port and the log. False: the user
    // chose Abort and the session goes on as it was.
    bool closeForExit(int drainDeadlineMs);
    // In the close procedure's wait: a second close must not start.
    bool closing() const { return closing_; }
    // Pending output is gone (or the port is closed).
    bool drained() const;
    // The user is closing the port: its device vanishing meanwhile is told, not waited for.
    // False again: the close was called off.
    void setClosing(bool closing) { closedByUser_ = closing; }
    // Closes at once, dropping what is not yet sent (a request to end from outside).
    void closeWithoutAsking();
    // The close-log procedure run on close (default: Close Log File's).
    void setCloseLogHook(std::function<void()> closeLog) { closeLog_ = std::move(closeLog); }
    // A file transfer or transmission is running.
    bool transferRunning() const;

    // Asked when an open fails: the name of another session that has the same device open
    // (empty: none), so the message says which tab holds it.
    void setHolderOf(std::function<QString(const QString& path)> holderOf) {
        holderOf_ = std::move(holderOf);
    }

    // The watchers run in the order added (after the ZMODEM auto-start's), each before the
    // views and logs get the bytes. Returns the number removeWatcher takes.
    int addWatcher(Watcher watcher);
    void removeWatcher(int number);

    // The chrome as last set.
    QString caption() const { return caption_; }
    // The window title for this session: the caption, with the device while the port is open.
    QString title() const;
    Lamp lamp() const { return lamp_; }
    QString waitingTip() const;
    bool portOpenChecked() const { return portOpenChecked_; }
    bool dtrChecked() const { return dtrChecked_; }
    // The protocol entries work only with the port open and no transfer running.
    bool protocolEntriesUsable() const;
    // "ttyUSB0 · 115200": the device's last name and the speed.
    QString shortName() const;

    // The commands of the window's menus, acting on this session.
    void portOpenCommand();
    void openLogFile();
    void openLogAt(const QString& path);
    void closeLogFile();
    void transmitTextFile();
    void sendProtocolFile();
    void receiveProtocolFile();
    void setZmodemAutoStart(bool on);
    void dialPhoneNumber();
    void hangUpPhone();
    void showProperties();
    void editInputLen();
    void editRThreshold();
    void editSThreshold();
    void editParityReplace();
    void toggleDTREnable();
    void toggleRTS();
    void showCDHolding();
    void showCTSHolding();
    void showDSRHolding();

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
    SessionFlags& flags() override { return flags_; }
    Prompts& prompts() override { return *prompts_; }
    QWidget* dialogParent() override;

  Q_SIGNALS:
    void chromeChanged(lumarc::ChromePart part, const QString& key);
    // A chunk of received bytes, as they came (the timeline's feed).
    void received(const QByteArray& bytes);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildReconnectEntry();
    void toggleReconnect(bool on);
    void txtTerm_KeyPress(int& keyAscii);
    // Committed or pasted text through the key path; returns what the echo shows.
    QString txtTerm_TextTyped(const QString& text);
    void Timer1_Timer();
    void Timer2_Timer();
    void syncProtocolEntries();
    void announceTitle();

    Prompts* prompts_;
    Clock clock_;
    SessionFlags flags_;
    std::unique_ptr<SharedTick> ownTick_;
    SharedTick* tick_;
    HotplugSource* hotplug_;
    std::unique_ptr<SerialComponent> serial1_;
    FileDialog openLog_;
    QWidget* page_ = nullptr;
    TerminalArea* txtTerm_ = nullptr;
    QTimer* statusReset_ = nullptr;
    // Members are destroyed in reverse order, all before page_ is deleted by the destructor. So
    // every subsystem below goes before serial1_, openLog_ and the widgets it works through, and
    // a later one before an earlier one it is built on (ProtocolCommands before
    // CommEventHandler, TerminalViews before KeyPath).
    std::unique_ptr<CommEventHandler> commEvents_;
    std::unique_ptr<CaptureLog> captureLog_;
    std::unique_ptr<TextFileTransmitter> transmitter_;
    std::unique_ptr<ModemCalls> modemCalls_;
    std::unique_ptr<LineControlCommands> lineControl_;
    std::unique_ptr<AutoReconnect> reconnect_;
    // The user is closing or has closed the port (Hang Up, Port Open, Exit), until it next
    // opens: its device vanishing on the way is told as with reconnecting off, not waited for.
    bool closedByUser_ = false;
    bool closing_ = false;
    std::unique_ptr<KeyPath> keyPath_;
    std::unique_ptr<TerminalViews> views_;
    std::unique_ptr<ProtocolCommands> protocols_;
    QAction* mnuReconnect_ = nullptr;
    QDateTime connectStart_;
    std::function<void()> closeLog_;
    std::function<QString(const QString& path)> holderOf_;

    QHash<QString, bool> commands_;
    QHash<QString, QString> panels_;
    QString caption_;
    Lamp lamp_ = Lamp::NotConnected;
    bool portOpenChecked_ = false;
    bool dtrChecked_ = false;
};

}  // namespace lumarc
