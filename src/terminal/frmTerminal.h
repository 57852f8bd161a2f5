#pragma once
// frmTerminal, the program's main window and its start-up object.
//
// It holds the port sessions (one per tab, up to sixteen; two side by side when split) and
// the window's controls: the menus, the toolbar with the connection lamps, the tab panes and
// the three-panel status bar. The menus, toolbar, lamp, status bar and title show the session
// in view (the one with the keyboard focus) and their commands act on it; its View menu is the
// session's own. It runs the load procedure (restoring the saved values) when it is built and
// the shut-down procedure for every session when it is closed or Exit is chosen. As a
// TerminalHost it stands for the session in view.
//
// Controls carry their documented names as objectName; toolbar buttons and status panels are
// named by their keys.

#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "serial/SerialComponent.h"
#include "session/PortSession.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QUrl;
class QToolBar;

namespace lumarc {

class AutoReconnect;
class HotplugSource;
class KeyPath;
class LineSignalRow;
class PanelLabel;
class ProtocolCommands;
class QtPrompts;
class SerialDevice;
class SharedTick;
class TerminalArea;
class TerminalViews;
class Timeline;
class frmTimeline;

class frmTerminal final : public QMainWindow, public TerminalHost {
    Q_OBJECT
  public:
    using Clock = std::function<QDateTime()>;
    using EndProgram = std::function<void()>;
    // Makes the device of a new tab's component.
    using DeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;

    // The program's window: the system's serial ports, real dialogs, the system clock.
    frmTerminal();
    // A window on the given device and prompts (not owned; they must outlive the window). The
    // clock defaults to the system clock, the resolver to the per-user port map. New tabs get
    // the system's devices unless setDeviceFactory says otherwise.
    frmTerminal(std::unique_ptr<SerialDevice> device, Prompts& prompts, Clock clock = {},
                PortResolver resolver = {});
    ~frmTerminal() override;

    // The session in view, and its parts.
    PortSession& session() { return *current_; }
    SerialComponent& Serial1() { return current_->Serial1(); }
    ProtocolCommands& protocolCommands() { return current_->protocolCommands(); }
    FileDialog& OpenLog() { return current_->OpenLog(); }
    TerminalArea& txtTerm() { return current_->txtTerm(); }
    AutoReconnect& reconnect() { return current_->reconnect(); }
    TerminalViews& views() { return current_->views(); }
    KeyPath& keyPath() { return current_->keyPath(); }
    HotplugSource& hotplug() { return *hotplug_; }

    // The sessions in tab order (the first pane's tabs, then the second's).
    std::vector<PortSession*> sessions() const;
    void setDeviceFactory(DeviceFactory factory) { deviceFactory_ = std::move(factory); }
    // A new session in a new tab on the given port number (0: the lowest number no tab uses),
    // loaded from the saved values, in view. Null when sixteen are open (the user is told).
    PortSession* addSession(int port = 0);
    // Opens closed the tabs open at the last end (beside the first, which the load procedure
    // gave its saved port).
    void restoreTabs();
    // File > New Port Tab: a new session, then its Properties dialog.
    void newPortTab();
    // File > Close Port Tab: closes a session as Exit closes the port (the drain question, the
    // log closed; a running transfer or call asks first). False: the user kept it open. The last
    // tab is not closed.
    bool closeSession(PortSession& session);
    // View > Split: two panes side by side (Qt::Horizontal), one above the other
    // (Qt::Vertical), or one (no split).
    void setSplit(std::optional<Qt::Orientation> split);
    // Brings a session into view (its tab current, the keyboard focus in it).
    void showSession(PortSession& session);
    // Every session's received lines in arrival order, and View > Timeline's window of them.
    Timeline& timeline() { return *timeline_; }
    void showTimeline();

    // How the shut-down procedure ends the program; by default the process exits at once, so
    // that no handler it interrupted resumes.
    void setEndProgram(EndProgram endProgram) { endProgram_ = std::move(endProgram); }
    // The close-log procedure the shut-down runs while a log is open (default: the same one
    // the Close Log File command runs).
    void setCloseLogHook(std::function<void()> closeLog);
    // How long the shut-down waits for pending output before it asks.
    void setDrainDeadline(int ms) { drainDeadlineMs_ = ms; }
    // How Help > User Guide hands the guide to the desktop (tests record it instead).
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener_ = std::move(opener); }
    // A request to end from outside (SIGTERM and its kind): nobody is there to answer a
    // question, so every port closes at once (output not yet sent is dropped, the exclusive
    // flag cleared), the logs close, and the program ends.
    void endWithoutAsking();

    // Opens the capture log of the session in view at a path given on the command line.
    void openLogAt(const QString& path);

    // TerminalHost: the session in view.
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
    SessionFlags& flags() override { return current_->flags(); }
    Prompts& prompts() override { return *prompts_; }
    QWidget* dialogParent() override { return this; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build(std::unique_ptr<SerialDevice> device, Clock clock, PortResolver resolver);
    PortSession* makeSession(std::unique_ptr<SerialDevice> device);
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void buildSessionArea();
    QAction* addEntry(QMenu* menu, const QString& name, const QString& caption);
    void addSeparator(QMenu* menu, const QString& name);
    void addButton(const QString& key, const QString& picture, const QString& tooltip,
                   const QString& description);
    // The window's own entries at the end of a session's View menu.
    void addWindowViewEntries(QMenu* view);

    void Form_Load();
    void Form_Resize();
    // The unload procedure; cancel set to true keeps the window open.
    void Form_Unload(bool& cancel);
    void tbrToolBar_ButtonClick(const QString& key);
    void mnuOpen_Click();
    void mnuFileExit_Click();
    void closePortTab();
    void closeWhenFree(PortSession* session);
    void syncTimelineLogEntries();
    // The session's label in the timeline follows its device.
    void renameInTimeline(const PortSession& session);
    // Keeps the tabs' port numbers for the next start.
    void saveTabs();
    void showAbout();
    void openMenuBar();
    void showUserGuide();
    void showKeyboardShortcuts();

    // The chrome of the session in view: a part of it, or all of it.
    void showChrome(PortSession& session, ChromePart part, const QString& key);
    void showAllChrome();
    void showLineSignals();
    void updateTabLabel(PortSession& session);
    void syncTabCommands();
    PortSession* sessionOfPage(const QWidget* page) const;
    PortSession* sessionOfWidget(const QWidget* widget) const;
    QTabWidget* paneOf(const PortSession& session) const;
    void makeCurrent(PortSession* session);

    std::unique_ptr<QtPrompts> ownedPrompts_;
    Prompts* prompts_;
    Clock clock_;
    PortResolver resolver_;
    DeviceFactory deviceFactory_;
    std::unique_ptr<HotplugSource> hotplug_;
    SharedTick* tick_ = nullptr;
    // Destroyed before the hot-plug source and the widgets they sit in.
    std::vector<std::unique_ptr<PortSession>> sessions_;
    PortSession* current_ = nullptr;
    // Tabs to close once their transmission has returned.
    QSet<PortSession*> closePending_;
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
    QSplitter* sessionArea_ = nullptr;
    QTabWidget* panes_[2] = {nullptr, nullptr};
    QStatusBar* sbrStatus_ = nullptr;
    QAction* mnuOpen_ = nullptr;
    QAction* mnuDTREnable_ = nullptr;
    QAction* mnuSendProtocol_ = nullptr;
    QAction* mnuReceiveProtocol_ = nullptr;
    QAction* mnuZmodemAutoStart_ = nullptr;
    QAction* mnuNewPortTab_ = nullptr;
    QAction* mnuClosePortTab_ = nullptr;
    QAction* mnuSplitSideBySide_ = nullptr;
    QAction* mnuSplitAbove_ = nullptr;
    // The session's menus now in the menu bar.
    QList<QAction*> sessionMenusShown_;
    std::function<bool(const QUrl&)> urlOpener_;
    QAction* mnuTimeline_ = nullptr;
    QAction* mnuOpenTimelineLog_ = nullptr;
    QAction* mnuCloseTimelineLog_ = nullptr;
    Timeline* timeline_ = nullptr;
    QPointer<frmTimeline> timelineWindow_;
    // Each session's source in the timeline, and the label it has there.
    QHash<const PortSession*, int> timelineSources_;
    QHash<const PortSession*, QString> timelineLabels_;
    // The two halves of each command pair, by toolbar key.
    QHash<QString, QAction*> pairMenuEntries_;
    QHash<QString, QAction*> pairButtons_;
    QHash<QString, PanelLabel*> panels_;
};

}  // namespace lumarc
