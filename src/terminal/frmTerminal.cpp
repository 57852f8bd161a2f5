/*
 * Runs the main window: one set of menus, toolbar, lamps and status bar shared by several
 * PortSession tabs, which sit in two panes. A session reports a change through chromeChanged, and
 * showChrome copies the named part into the shared widgets if that session is current_. Commands
 * go the other way, from a menu entry, button or lamp to current_. The widgets and panes must
 * exist before the first session is made, and a session must be current before commands run.
 * Leaving the program drains the ports, closes them and the timeline log, then calls endProgram_.
 */
#include "terminal/frmTerminal.h"

#include "about/frmAbout.h"
#include "common/AppTitle.h"
#include "common/EventPump.h"
#include "common/FailureTrap.h"
#include "common/QtPrompts.h"
#include "common/Quote.h"
#include "common/SettingsStore.h"
#include "common/Twips.h"
#include "config/DeviceSettings.h"
#include "config/LineControlCommands.h"
#include "config/frmProperties.h"
#include "modem/ModemCalls.h"
#include "receive/AutoReconnect.h"
#include "receive/CommEventHandler.h"
#include "serial/PortMap.h"
#include "serial/SerialDevice.h"
#include "serial/SystemSerialDevice.h"
#include "serial/hotplug/HotplugWatcher.h"
#include "session/PortSession.h"
#include "session/SharedTick.h"
#include "session/Timeline.h"
#include "session/frmTimeline.h"
#include "terminal/KeyPath.h"
#include "terminal/LineSignalRow.h"
#include "terminal/PanelLabel.h"
#include "terminal/TerminalArea.h"
#include "terminal/TerminalRules.h"
#include "terminal/views/TerminalViews.h"
#include "terminal/views/ViewRules.h"
#include "transfer/CaptureLog.h"
#include "transfer/TextFileTransmitter.h"
#include "transfer/protocols/ProtocolCommands.h"

#ifdef LUMARC_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

// The pictures live in this static library, so they must be registered by hand.
static void registerTerminalPictures() {
    // The macro declares an external function in the scope where it is used, so this helper must
    // stay outside the namespace; inside lumarc the linker would look for a function that does not
    // exist.
    Q_INIT_RESOURCE(terminal);
}

namespace lumarc {
namespace {

// Design sizes, in twips.
constexpr int kClientWidthTwips = 7155;
constexpr int kClientHeightTwips = 4935;
// A twip is 1/1440 inch, so at 96 dots per inch 15 twips make a pixel: 390 is 26 pixels, 315 is 21
// and the indicator's 240 is 16.
constexpr int kToolBarHeightTwips = 390;
constexpr int kStatusBarHeightTwips = 315;
constexpr int kIndicatorSizeTwips = 240;
constexpr int kIndicatorTopTwips = 75;
constexpr int kStatusPanelMinTwips = 1440;
constexpr int kConnectTimePanelMinTwips = 705;
// In pixels, unlike the sizes above: it goes to setIconSize without conversion.
constexpr int kToolBarPictureSize = 16;
// How often a tab waiting to close looks whether its transmission has ended.
constexpr int kCloseRetryMs = 20;

const QString kLampTooltip = QStringLiteral("Toggles Port");
const QString kPictures = QStringLiteral(":/terminal/pictures/");

QIcon picture(const QString& name) {
    return QIcon(kPictures + name + QStringLiteral(".svg"));
}

// Every entry with a shortcut, as "Menu > Entry<TAB>keys", submenus included.
void appendShortcuts(const QMenu& menu, const QString& path, QStringList& lines) {
    for (const QAction* entry : menu.actions()) {
        // The ampersand only marks the access key, so it is dropped: "&New Port Tab..." in the
        // File menu gives "File > New Port Tab...". A submenu passes this whole name on as the
        // path of its own entries.
        const QString name = path + QStringLiteral(" > ") + QString(entry->text()).remove('&');
        if (entry->menu() != nullptr) {
            appendShortcuts(*entry->menu(), name, lines);
        } else if (!entry->shortcut().isEmpty()) {
            lines << name + QLatin1Char('\t') +
                         entry->shortcut().toString(QKeySequence::NativeText);
        }
    }
}

void exitAtOnce() {
    // Nothing is buffered that matters (the log is written straight to the system), and no
    // interrupted handler may resume: leave without unwinding.
    std::fflush(nullptr);
#ifdef LUMARC_SANITIZE
    // _Exit skips the leak checker's exit hook; in the sanitizer build it runs here instead.
    __lsan_do_leak_check();
#endif
    // _Exit runs no destructors and no atexit handlers, so ~frmTerminal is not called either.
    // Whatever has to be finished must be done before endProgram_ is called, as Form_Unload does
    // with the ports and the timeline log.
    std::_Exit(EXIT_SUCCESS);
}

}  // namespace

// This window owns its QtPrompts and prompts_ points at it. Members are initialised in the order
// the class declares them, so ownedPrompts_ has to be declared before prompts_. The empty clock
// and resolver are handed on to the sessions as they are.
frmTerminal::frmTerminal()
    : ownedPrompts_(std::make_unique<QtPrompts>(this)), prompts_(ownedPrompts_.get()) {
    build(makeSystemSerialDevice(), {}, {});
}

// The prompts are borrowed here, not owned: the caller must keep them alive as long as the window.
// The device goes to the first tab, while the clock and resolver are kept for the later tabs too.
frmTerminal::frmTerminal(std::unique_ptr<SerialDevice> device, Prompts& prompts, Clock clock,
                         PortResolver resolver)
    : prompts_(&prompts) {
    build(std::move(device), std::move(clock), std::move(resolver));
}

frmTerminal::~frmTerminal() {
    // The sessions go before the hot-plug source and the widgets they sit in; their pages
    // leaving the panes must not look for sessions being destroyed.
    disconnect(qApp, nullptr, this, nullptr);
    for (QTabWidget* pane : panes_) {
        pane->blockSignals(true);
    }
    // With current_ null, showChrome stops before the shared widgets and showLineSignals returns
    // at once, should a session still report a change while it is being destroyed.
    current_ = nullptr;
    sessions_.clear();
}

// The order of the steps matters. The timeline must exist before buildMenus connects to it, the
// panes before makeSession adds a page, and the menus, lamps and panels before makeCurrent fills
// them through showAllChrome. Form_Load comes last because it loads the settings into the session
// that is current by then.
void frmTerminal::build(std::unique_ptr<SerialDevice> device, Clock clock, PortResolver resolver) {
    registerTerminalPictures();
    setObjectName(QStringLiteral("frmTerminal"));
    clock_ = std::move(clock);
    resolver_ = std::move(resolver);
    // Used for the tabs added later; the first tab gets the device passed to build.
    deviceFactory_ = makeSystemSerialDevice;
    hotplug_ = std::make_unique<HotplugWatcher>();
    tick_ = new SharedTick(this);
    timeline_ = new Timeline(*prompts_, this);
    // Lines are gathered from the first time the timeline is shown or logged.
    timeline_->setCollecting(false);
    endProgram_ = exitAtOnce;
    urlOpener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    setWindowIcon(picture(QStringLiteral("lumarc")));

    client_ = new QWidget(this);
    setCentralWidget(client_);
    // client_ has no layout of its own. The filter sees its resize events and lets Form_Resize
    // place the bars and the session area.
    client_->installEventFilter(this);

    buildMenus();
    buildToolBar();
    buildSessionArea();
    buildStatusBar();
    // Focus moving into a page makes its session current, which is how a click in the other pane
    // of a split switches menus and status bar. Focus that lands outside the pages, or nowhere,
    // gives no session and leaves current_ as it was.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (PortSession* session = sessionOfWidget(now)) {
            makeCurrent(session);
        }
    });

    PortSession* first = makeSession(std::move(device));
    makeCurrent(first);
    // The terminal area is where the user types from the first moment.
    first->txtTerm().setFocus();

    // The design height is that of the client area alone, so the menu bar's height is added to
    // keep the terminal from losing those rows.
    resize(twipsToPixels(kClientWidthTwips, this),
           twipsToPixels(kClientHeightTwips, this) + menuBar()->sizeHint().height());
    Form_Load();
    showLineSignals();
}

// Creates a session, wires it to the window and appends its page to the first pane. It neither
// loads settings nor brings the tab into view; build and addSession do that afterwards. The plain
// pointer returned belongs to sessions_ and is valid until closeSession or the destructor removes
// the session.
PortSession* frmTerminal::makeSession(std::unique_ptr<SerialDevice> device) {
    PortSession::Parts parts;
    parts.device = std::move(device);
    parts.prompts = prompts_;
    parts.hotplug = hotplug_.get();
    parts.tick = tick_;
    parts.clock = clock_;
    parts.resolver = resolver_;
    parts.pageParent = panes_[0];
    sessions_.push_back(std::make_unique<PortSession>(std::move(parts)));
    // The vector may move its unique_ptrs when it grows, but the session itself stays where it is,
    // so the lambdas below can keep this pointer.
    PortSession* session = sessions_.back().get();
    // Hands on a hook that was set before this tab existed; setCloseLogHook reaches the sessions
    // that are already there.
    if (closeLog_) {
        session->setCloseLogHook(closeLog_);
    }
    addWindowViewEntries(session->viewMenu());
    // Tells a session which other tab has a device open, by that tab's name, or gives an empty
    // string. Paths match as written or after links are resolved, so a link to /dev/ttyUSB0 counts
    // as that device. A missing file has an empty canonical path, so an empty wanted is not
    // compared: otherwise two missing devices would look like the same one.
    session->setHolderOf([this, session](const QString& path) {
        const QString wanted = QFileInfo(path).canonicalFilePath();
        for (const auto& other : sessions_) {
            const SerialComponent& serial = other->Serial1();
            if (other.get() != session && serial.PortOpen() &&
                (serial.devicePath() == path ||
                 (!wanted.isEmpty() &&
                  QFileInfo(serial.devicePath()).canonicalFilePath() == wanted))) {
                return other->shortName();
            }
        }
        return QString();
    });
    connect(
        session, &PortSession::chromeChanged, this,
        [this, session](ChromePart part, const QString& key) { showChrome(*session, part, key); });
    // The timeline uses the part of the name before the first " · ": "A · B" gives "A", and a name
    // without the dot is used whole. renameInTimeline cuts the name in the same way, and the two
    // must agree or it would rename for no reason.
    const QString label = session->shortName().section(QStringLiteral(" · "), 0, 0);
    const int source = timeline_->addSource(label);
    timelineSources_.insert(session, source);
    timelineLabels_.insert(session, label);
    // The source number is captured once. A rename changes the label only, so bytes received later
    // still go to the same source.
    connect(session, &PortSession::received, timeline_,
            [this, source](const QByteArray& bytes) { timeline_->received(source, bytes); });
    panes_[0]->addTab(session->page(), QString());
    updateTabLabel(*session);
    syncTabCommands();
    return session;
}

// Both panes are made at the start and the second stays hidden until setSplit shows it. Other
// methods can therefore use panes_[1] without a null check and take its count or visibility as the
// sign of a split.
void frmTerminal::buildSessionArea() {
    sessionArea_ = new QSplitter(Qt::Horizontal, client_);
    sessionArea_->setObjectName(QStringLiteral("sessionArea"));
    sessionArea_->setChildrenCollapsible(false);
    for (int i = 0; i < 2; ++i) {
        auto* pane = new QTabWidget(sessionArea_);
        pane->setObjectName(i == 0 ? QStringLiteral("tabsFirst") : QStringLiteral("tabsSecond"));
        // One tab looks as the one-port window always did: no tab bar, no frame.
        pane->setDocumentMode(true);
        pane->setTabBarAutoHide(true);
        pane->setMovable(true);
        // sessions() reads the tabs in their order on the bar, so dragging one changes the port
        // order that is stored.
        connect(pane->tabBar(), &QTabBar::tabMoved, this, [this] { saveTabs(); });
        // Neither the pane nor its tab bar takes the keyboard focus; the handler below puts it
        // into the chosen session's view, so typing goes to the terminal.
        pane->setFocusPolicy(Qt::NoFocus);
        pane->tabBar()->setFocusPolicy(Qt::NoFocus);
        connect(pane, &QTabWidget::currentChanged, this, [this, pane](int index) {
            PortSession* session = sessionOfPage(pane->widget(index));
            // A pane that loses its last tab reports index -1, which has no page and so no
            // session.
            if (session == nullptr) {
                return;
            }
            // A tab chosen in the pane being used brings its session into view.
            const QWidget* focus = QApplication::focusWidget();
            // In a split, a tab change in the second pane while the focus is in the first does not
            // take over the menus. A change in the first pane does, wherever the focus is, and so
            // does any change when there is no split or nothing has the focus.
            if (focus == nullptr || pane->isAncestorOf(focus) || pane == panes_[0] ||
                !panes_[1]->isVisible()) {
                makeCurrent(session);
                if (QWidget* shown = session->views().shownWidget(); isVisible()) {
                    shown->setFocus();
                }
            }
        });
        panes_[i] = pane;
        sessionArea_->addWidget(pane);
    }
    panes_[1]->hide();
}

// Puts the split and timeline entries into one session's View menu. The three actions are made on
// the first call, belong to the window and are inserted again for later sessions, so a check mark
// set by setSplit shows in the View menu of whichever tab is in view.
void frmTerminal::addWindowViewEntries(QMenu* view) {
    if (mnuSplitSideBySide_ == nullptr) {
        mnuSplitSideBySide_ = new QAction(QStringLiteral("&Split Side by Side"), this);
        mnuSplitSideBySide_->setObjectName(QStringLiteral("mnuSplitSideBySide"));
        mnuSplitSideBySide_->setCheckable(true);
        mnuSplitSideBySide_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")));
        mnuSplitSideBySide_->setShortcutContext(Qt::WindowShortcut);
        connect(mnuSplitSideBySide_, &QAction::triggered, this,
                [this](bool on) { setSplit(on ? std::optional(Qt::Horizontal) : std::nullopt); });
        mnuTimeline_ = new QAction(QStringLiteral("Ti&meline"), this);
        mnuTimeline_->setObjectName(QStringLiteral("mnuTimeline"));
        mnuTimeline_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Y")));
        mnuTimeline_->setShortcutContext(Qt::WindowShortcut);
        connect(mnuTimeline_, &QAction::triggered, this, &frmTerminal::showTimeline);
        mnuSplitAbove_ = new QAction(QStringLiteral("Split One &Above the Other"), this);
        mnuSplitAbove_->setObjectName(QStringLiteral("mnuSplitAbove"));
        mnuSplitAbove_->setCheckable(true);
        mnuSplitAbove_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
        mnuSplitAbove_->setShortcutContext(Qt::WindowShortcut);
        connect(mnuSplitAbove_, &QAction::triggered, this,
                [this](bool on) { setSplit(on ? std::optional(Qt::Vertical) : std::nullopt); });
    }
    // Before the session's reconnect entry, which stays last.
    QAction* before = nullptr;
    for (QAction* entry : view->actions()) {
        if (entry->objectName() == QStringLiteral("ViewBarReconnect")) {
            before = entry;
        }
    }
    // Without a ViewBarReconnect entry before stays null; the separator then goes to the end, and
    // so do the entries, since insertActions appends when it is given null.
    QAction* bar = before != nullptr ? view->insertSeparator(before) : view->addSeparator();
    bar->setObjectName(QStringLiteral("ViewBarPorts"));
    view->insertActions(before, {mnuSplitSideBySide_, mnuSplitAbove_, mnuTimeline_});
}

// The order is that of the tabs, first pane and then second, while sessions_ keeps the order of
// creation. Saving the tabs needs the order the user sees.
std::vector<PortSession*> frmTerminal::sessions() const {
    std::vector<PortSession*> ordered;
    for (QTabWidget* pane : panes_) {
        for (int i = 0; i < pane->count(); ++i) {
            if (PortSession* session = sessionOfPage(pane->widget(i))) {
                ordered.push_back(session);
            }
        }
    }
    return ordered;
}

PortSession* frmTerminal::sessionOfPage(const QWidget* page) const {
    for (const auto& session : sessions_) {
        if (session->page() == page) {
            return session.get();
        }
    }
    return nullptr;
}

// Climbs from the widget through its parents until one is a session's page. parentWidget also
// crosses window borders, so a dialog whose parent lies in a page leads to that page's session. A
// null widget gives nullptr.
PortSession* frmTerminal::sessionOfWidget(const QWidget* widget) const {
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (PortSession* session = sessionOfPage(at)) {
            return session;
        }
    }
    return nullptr;
}

// The first pane is also the answer for a page that is in neither pane, so a caller that cannot be
// sure has to test indexOf, as updateTabLabel does.
QTabWidget* frmTerminal::paneOf(const PortSession& session) const {
    return panes_[1]->indexOf(session.page()) >= 0 ? panes_[1] : panes_[0];
}

// Adds a tab for the given port, or for the lowest number no tab uses when port is 0, and brings
// it into view. At kMostSessions it shows a message and returns nullptr, and nothing has been
// created by then.
PortSession* frmTerminal::addSession(int port) {
    if (static_cast<int>(sessions_.size()) >= kMostSessions) {
        prompts_->MsgBox(QStringLiteral("A window holds at most %1 port tabs; close one first.")
                             .arg(kMostSessions),
                         kMbOk | kMbExclamation, QString());
        return nullptr;
    }
    if (port == 0) {
        port = kFirstPort;
        const auto used = [this](int number) {
            for (const auto& session : sessions_) {
                if (session->Serial1().CommPort() == number) {
                    return true;
                }
            }
            return false;
        };
        // With the first two numbers taken the loop stops on the third. It does not go past
        // kLastPort, whether or not a tab uses that number.
        while (port < kLastPort && used(port)) {
            ++port;
        }
    }
    PortSession* session = makeSession(deviceFactory_());
    // The settings are loaded before showSession, so the shared widgets are filled from the port's
    // own values when the tab becomes current.
    session->load(port);
    // The tab in view so far now shares the window: its title says which it is.
    showChrome(*current_, ChromePart::Title, QString());
    updateTabLabel(*session);
    showSession(*session);
    saveTabs();
    return session;
}

// At the limit addSession has already told the user and gives nullptr, so no properties dialog
// follows.
void frmTerminal::newPortTab() {
    if (PortSession* session = addSession()) {
        session->showProperties();
    }
}

void frmTerminal::closePortTab() {
    closeSession(*current_);
}

// Returns true only when the tab is gone. False stands for the last tab, a session already
// closing, a user who declined, a refusal by closeForExit, or a close put off until a running
// transmission returns. In that last case closeWhenFree calls this method again later.
bool frmTerminal::closeSession(PortSession& session) {
    if (sessions_.size() <= 1 || session.closing()) {
        return false;
    }
    PortSession* goes = &session;
    // A tab in closePending_ has had its question answered, so it is not asked again: the call
    // gives up while the transmission still runs, and otherwise goes on to close the port.
    if (closePending_.contains(goes)) {
        if (session.transmitter().sending()) {
            return false;
        }
        closePending_.remove(goes);
    } else if (session.transferRunning()) {
        const QString question =
            QStringLiteral("A file transfer is running on %1. Stop it and close the tab?")
                .arg(session.shortName());
        if (prompts_->MsgBox(question, kMbOkCancel | kMbQuestion, QString()) != kAnswerOk) {
            return false;
        }
        if (session.protocolCommands().running()) {
            session.protocolCommands().transfer().cancel();
        }
        if (session.transmitter().sending()) {
            // The transmission's own wait is further down this call's stack: the tab closes
            // once it has returned.
            session.flags().sendCancelled = true;
            closePending_.insert(goes);
            closeWhenFree(goes);
            return false;
        }
    }
    if (!session.closeForExit(drainDeadlineMs_)) {
        return false;
    }
    QTabWidget* pane = paneOf(session);
    pane->removeTab(pane->indexOf(session.page()));
    if (current_ == goes) {
        current_ = nullptr;
        makeCurrent(sessionOfPage(panes_[0]->currentWidget()));
    }
    // A pane left empty ends the split.
    if (panes_[1]->count() == 0 && panes_[1]->isVisible()) {
        setSplit(std::nullopt);
    }
    timeline_->removeSource(timelineSources_.take(goes));
    timelineLabels_.remove(goes);
    // This destroys the session, and the reference passed in is invalid from here on. The steps
    // that need its address come first: taking its page out of the pane and its entries out of the
    // timeline maps, which use the pointer as their key.
    std::erase_if(sessions_, [goes](const auto& kept) { return kept.get() == goes; });
    syncTabCommands();
    saveTabs();
    showChrome(*current_, ChromePart::Title, QString());
    if (QWidget* shown = current_->views().shownWidget(); isVisible()) {
        shown->setFocus();
    }
    return true;
}

// Called for lamp, title and settings changes alike, so it compares with the label kept in
// timelineLabels_ and passes on real changes only. A session can report a change before
// makeSession has registered its source; then there is nothing to rename yet.
void frmTerminal::renameInTimeline(const PortSession& session) {
    const auto source = timelineSources_.constFind(&session);
    if (source == timelineSources_.constEnd()) {
        return;
    }
    const QString label = session.shortName().section(QStringLiteral(" · "), 0, 0);
    if (timelineLabels_.value(&session) != label) {
        timelineLabels_.insert(&session, label);
        timeline_->renameSource(*source, label);
    }
}

void frmTerminal::showTimeline() {
    // Collecting starts before the window is made, and nothing here ends it, so received lines go
    // on being gathered after the window is closed.
    timeline_->setCollecting(true);
    if (timelineWindow_.isNull()) {
        timelineWindow_ = new frmTimeline(*timeline_, *prompts_, this);
    }
    timelineWindow_->show();
    timelineWindow_->raise();
    timelineWindow_->activateWindow();
}

// Open and Close are enabled in turn from the log's real state, not from the click, so an open
// that was given up leaves the entries as they were.
void frmTerminal::syncTimelineLogEntries() {
    const bool open = timeline_->log().isOpen();
    mnuOpenTimelineLog_->setEnabled(!open);
    mnuCloseTimelineLog_->setEnabled(open);
}

void frmTerminal::saveTabs() {
    if (settingsReadOnly()) {
        return;
    }
    QList<int> ports;
    for (const PortSession* session : sessions()) {
        // One tab with such a device keeps the whole list from being written, so the list stored
        // earlier stays, for the other tabs too.
        const int port = session->Serial1().CommPort();
        // A device given for this run only is not the one the number opens next time.
        if (PortMap::hasRunDevice(port)) {
            return;
        }
        ports << port;
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    // A single tab is stored as an empty list, and restoreTabs then leaves the first tab on the
    // port it already has. With two or more tabs the ports are stored in tab order.
    saveTabPorts(*store, ports.size() > 1 ? ports : QList<int>());
    FailureTrap().attemptOrReport(*prompts_, [&] { saveSettings(*store); });
}

void frmTerminal::restoreTabs() {
    QList<int> ports;
    {
        // The list is read in full before tabs are added, because addSession calls saveTabs, which
        // stores the shorter list of the tabs open so far.
        const std::unique_ptr<QSettings> store = openSettingsStore();
        ports = savedTabPorts(*store);
    }
    // addSession makes the new tab current, so the first one is remembered here and shown again at
    // the end.
    PortSession* first = current_;
    // The first tab takes the first port kept, with that device's own settings.
    if (!ports.isEmpty() && first->Serial1().CommPort() != ports.first()) {
        first->load(ports.first());
    }
    for (const int port : ports) {
        // A port that already has a tab is skipped. For stored ports 3, 3, 5 the first tab loads
        // 3, both entries for 3 find it open, and one tab is added for 5.
        const bool open = std::any_of(sessions_.begin(), sessions_.end(), [port](const auto& s) {
            return s->Serial1().CommPort() == port;
        });
        // A null result means the tab limit is reached. Going on would show the same message again
        // for each port left.
        if (!open && addSession(port) == nullptr) {
            break;
        }
    }
    showSession(*first);
}

// Looks again every kCloseRetryMs until the transmission has ended, then lets closeSession finish.
// Waiting in a loop here would not help, because the transmission can only return once this call
// has left the stack.
void frmTerminal::closeWhenFree(PortSession* session) {
    QTimer::singleShot(kCloseRetryMs, this, [this, session] {
        // The tab may have gone since the timer was started, so the pointer is only compared with
        // the live sessions and is not followed until it is found among them.
        const bool known =
            std::any_of(sessions_.begin(), sessions_.end(),
                        [session](const auto& kept) { return kept.get() == session; });
        if (!known || !closePending_.contains(session)) {
            return;
        }
        if (session->transmitter().sending()) {
            closeWhenFree(session);
            return;
        }
        closeSession(*session);
    });
}

// Sets both the panes and the check marks for the wanted split; std::nullopt ends it. If the
// window is already split, a different orientation turns the splitter and the tabs stay in their
// panes. The session in view is the same before and after.
void frmTerminal::setSplit(std::optional<Qt::Orientation> split) {
    mnuSplitSideBySide_->setChecked(split == Qt::Horizontal);
    mnuSplitAbove_->setChecked(split == Qt::Vertical);
    // Pages moving between the panes do not change the session in view.
    PortSession* inView = current_;
    // Removing and adding pages would emit currentChanged and make other sessions current on the
    // way.
    const QSignalBlocker quietFirst(panes_[0]);
    const QSignalBlocker quietSecond(panes_[1]);
    // Runs on both ways out. Being declared after the blockers it is destroyed before them, so its
    // setCurrentWidget still happens with the panes' signals blocked.
    const auto keepInView = qScopeGuard([this, inView] {
        paneOf(*inView)->setCurrentWidget(inView->page());
        if (isVisible()) {
            inView->views().shownWidget()->setFocus();
        }
    });
    // A split asked for with a single tab ends up here as well, and the entry the click has just
    // checked is cleared again below.
    if (!split || sessions_.size() < 2) {
        // Every tab back in the first pane, in order.
        while (panes_[1]->count() > 0) {
            QWidget* page = panes_[1]->widget(0);
            // removeTab forgets text and icon, so both are read first and given to addTab. Tabs
            // join behind those of the first pane: A, C and B, D become A, C, B, D.
            const QString label = panes_[1]->tabText(0);
            const QIcon icon = panes_[1]->tabIcon(0);
            panes_[1]->removeTab(0);
            panes_[0]->addTab(page, icon, label);
        }
        panes_[1]->hide();
        panes_[1]->setTabBarAutoHide(true);
        panes_[0]->setTabBarAutoHide(true);
        mnuSplitSideBySide_->setChecked(false);
        mnuSplitAbove_->setChecked(false);
        return;
    }
    sessionArea_->setOrientation(*split);
    if (panes_[1]->count() == 0) {
        // The tab after the one in view goes to the second pane.
        int index = panes_[0]->indexOf(current_->page()) + 1;
        // The last tab has none after it, so the one before it goes instead. With three tabs and
        // index 1 in view, tab 2 moves; with index 2 in view, 3 is past the end and tab 1 moves.
        // At least two sessions exist here, so the first pane keeps one.
        if (index >= panes_[0]->count()) {
            index = panes_[0]->indexOf(current_->page()) - 1;
        }
        QWidget* page = panes_[0]->widget(index);
        const QString label = panes_[0]->tabText(index);
        const QIcon icon = panes_[0]->tabIcon(index);
        panes_[0]->removeTab(index);
        panes_[1]->addTab(page, icon, label);
    }
    // Split, each pane names its port, even with one tab.
    for (QTabWidget* pane : panes_) {
        pane->setTabBarAutoHide(false);
    }
    panes_[1]->show();
    const int half = (sessionArea_->orientation() == Qt::Horizontal ? sessionArea_->width()
                                                                    : sessionArea_->height()) /
                     2;
    sessionArea_->setSizes({half, half});
}

// setCurrentWidget emits nothing if the tab is already the pane's shown one, and in a split its
// handler may leave current_ alone, so makeCurrent is called as well. When the handler has already
// switched, that second call returns at once.
void frmTerminal::showSession(PortSession& session) {
    QTabWidget* pane = paneOf(session);
    pane->setCurrentWidget(session.page());
    makeCurrent(&session);
    if (isVisible()) {
        session.views().shownWidget()->setFocus();
    }
}

// Swaps the session's menus into the menu bar and refreshes the shared widgets. Null or the
// session already in view changes nothing, which lets the focus handler, the panes and showSession
// all call it for the same switch.
void frmTerminal::makeCurrent(PortSession* session) {
    if (session == nullptr || session == current_) {
        return;
    }
    current_ = session;
    // The Edit, Connection and View menus are the session's own; they take the places of the
    // last ones shown: Edit after File, Connection after PortSettings, View before Call.
    for (QAction* shown : std::as_const(sessionMenusShown_)) {
        // The action is only taken off the bar, not deleted, so the session can show its menu
        // again. closeSession switches sessions before it destroys the old one, which keeps these
        // stored pointers valid here.
        menuBar()->removeAction(shown);
    }
    sessionMenusShown_.clear();
    const QList<QMenu*> menus = session->menus();
    const auto before = [this](const char* name) {
        // The menu is found by the object name buildMenus gave it. A name changed there and not
        // here makes findChild return null, and this line would dereference it.
        return menuBar()->findChild<QMenu*>(QLatin1String(name))->menuAction();
    };
    // The places pair with menus() by position: Edit, Connection, View. menus() must give them in
    // this order and no more than three, since the loop indexes this array by its length.
    const QAction* places[] = {before("mnuPort"), before("mnuSerial"), before("mnuCall")};
    for (qsizetype i = 0; i < menus.size(); ++i) {
        QAction* shown = menus.at(i)->menuAction();
        menuBar()->insertAction(const_cast<QAction*>(places[i]), shown);
        sessionMenusShown_.append(shown);
    }
    showAllChrome();
}

// The limits are those closeSession and addSession check: one tab cannot be closed, and
// kMostSessions tabs leave no room for another. To be called whenever sessions_ has grown or
// shrunk.
void frmTerminal::syncTabCommands() {
    if (mnuClosePortTab_ != nullptr) {
        mnuClosePortTab_->setEnabled(sessions_.size() > 1);
        mnuNewPortTab_->setEnabled(static_cast<int>(sessions_.size()) < kMostSessions);
    }
}

void frmTerminal::updateTabLabel(PortSession& session) {
    QTabWidget* pane = paneOf(session);
    const int index = pane->indexOf(session.page());
    // A session can report a change after makeSession has connected it and before its page is in a
    // pane; there is no tab to label then.
    if (index < 0) {
        return;
    }
    const Lamp lamp = session.lamp();
    pane->setTabText(index, session.shortName());
    pane->setTabIcon(index, picture(lamp == Lamp::Connected      ? QStringLiteral("lamp_green")
                                    : lamp == Lamp::NotConnected ? QStringLiteral("lamp_red")
                                                                 : QStringLiteral("lamp_amber")));
    pane->setTabToolTip(index, session.title());
}

// Copies one part of a session's state into the window. chromeChanged leads here, and
// showAllChrome uses the same path, so a widget is updated in one place whether its session has
// changed or has just come into view. key matters for Command and Panel only.
void frmTerminal::showChrome(PortSession& session, ChromePart part, const QString& key) {
    // The tab itself shows the name, the lamp and the title, so these parts are brought up to date
    // for a tab in the background as well; the shared widgets below are not.
    if (part == ChromePart::Lamp || part == ChromePart::Title ||
        (part == ChromePart::Panel && key == kPanelSettings)) {
        updateTabLabel(session);
        renameInTimeline(session);
    }
    if (&session != current_) {
        return;
    }
    switch (part) {
        case ChromePart::Command: {
            const bool enabled = session.isCommandEnabled(key);
            // The maps give null for an unknown key, so a command without an entry or button here
            // is passed over.
            if (QAction* entry = pairMenuEntries_.value(key)) {
                entry->setEnabled(enabled);
            }
            if (QAction* button = pairButtons_.value(key)) {
                button->setEnabled(enabled);
            }
            break;
        }
        case ChromePart::Panel:
            if (PanelLabel* panel = panels_.value(key)) {
                panel->setPanelText(session.panelText(key));
            }
            break;
        case ChromePart::Title:
            // With several tabs the title names the one in view even while its port is closed.
            setWindowTitle(sessions_.size() > 1 && !session.Serial1().PortOpen()
                               ? windowTitleFor(session.caption(), true, session.shortName())
                               : session.title());
            break;
        case ChromePart::Lamp: {
            const Lamp lamp = session.lamp();
            if (lamp == Lamp::Waiting) {
                imgWaiting_->setToolTip(session.waitingTip());
            }
            (lamp == Lamp::Connected      ? imgConnected_
             : lamp == Lamp::NotConnected ? imgNotConnected_
                                          : imgWaiting_)
                ->raise();
            break;
        }
        case ChromePart::PortOpenCheck:
            mnuOpen_->setChecked(session.portOpenChecked());
            break;
        case ChromePart::DtrCheck:
            mnuDTREnable_->setChecked(session.dtrChecked());
            break;
        case ChromePart::ProtocolEntries: {
            const bool usable = session.protocolEntriesUsable();
            mnuSendProtocol_->setEnabled(usable);
            mnuReceiveProtocol_->setEnabled(usable);
            break;
        }
        case ChromePart::ZmodemAutoStart:
            mnuZmodemAutoStart_->setChecked(session.protocolCommands().autoStart());
            break;
        case ChromePart::LineSignals:
            showLineSignals();
            break;
    }
}

// Fills the shared widgets from the session in view after a switch. Commands and panels are taken
// from the key maps, so new ones are covered by registering them. The other parts are listed by
// hand: a new ChromePart has to be added here as well, or it keeps showing the previous tab's
// state.
void frmTerminal::showAllChrome() {
    PortSession& session = *current_;
    for (auto it = pairMenuEntries_.cbegin(); it != pairMenuEntries_.cend(); ++it) {
        showChrome(session, ChromePart::Command, it.key());
    }
    for (auto it = panels_.cbegin(); it != panels_.cend(); ++it) {
        showChrome(session, ChromePart::Panel, it.key());
    }
    for (const ChromePart part :
         {ChromePart::Title, ChromePart::Lamp, ChromePart::PortOpenCheck, ChromePart::DtrCheck,
          ChromePart::ProtocolEntries, ChromePart::ZmodemAutoStart, ChromePart::LineSignals}) {
        showChrome(session, part, QString());
    }
}

void frmTerminal::setCloseLogHook(std::function<void()> closeLog) {
    closeLog_ = std::move(closeLog);
    for (const auto& session : sessions_) {
        session->setCloseLogHook(closeLog_);
    }
}

void frmTerminal::showLineSignals() {
    // Can be called before buildStatusBar has made the row and while the destructor has cleared
    // current_.
    if (lineSignals_ == nullptr || current_ == nullptr) {
        return;
    }
    const SerialComponent& serial = current_->Serial1();
    // Takes the open state together with the output lines and the modem lines, so the row is
    // computed from one reading of the port.
    lineSignals_->showSignals(lineSignalsFor(serial.PortOpen(), serial.DTREnable(),
                                             serial.RTSEnable(), serial.modemLines()));
}

QAction* frmTerminal::addEntry(QMenu* menu, const QString& name, const QString& caption) {
    QAction* entry = menu->addAction(caption);
    entry->setObjectName(name);
    return entry;
}

void frmTerminal::addSeparator(QMenu* menu, const QString& name) {
    menu->addSeparator()->setObjectName(name);
}

void frmTerminal::buildMenus() {
    QMenuBar* bar = menuBar();
    const auto addMenu = [bar](const QString& name, const QString& caption) {
        QMenu* menu = bar->addMenu(caption);
        // The menu and its bar action carry the same name; makeCurrent finds the menus by it.
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        return menu;
    };
    const auto run = [this](QAction* entry, void (frmTerminal::*command)()) {
        connect(entry, &QAction::triggered, this, command);
    };
    // The session in view runs the command.
    const auto act = [this](QAction* entry, void (PortSession::*command)()) {
        // session() is called at the click, not when the menus are built, so one entry serves
        // whichever tab is in view at that time.
        connect(entry, &QAction::triggered, this, [this, command] { (session().*command)(); });
    };

    QMenu* file = addMenu(QStringLiteral("mnuFile"), QStringLiteral("&File"));
    QAction* openLog =
        addEntry(file, QStringLiteral("mnuOpenLog"), QStringLiteral("&Open Log File..."));
    act(openLog, &PortSession::openLogFile);
    QAction* closeLog =
        addEntry(file, QStringLiteral("mnuCloseLog"), QStringLiteral("&Close Log File"));
    act(closeLog, &PortSession::closeLogFile);
    addSeparator(file, QStringLiteral("M3"));
    QAction* sendText =
        addEntry(file, QStringLiteral("mnuSendText"), QStringLiteral("&Transmit Text File..."));
    act(sendText, &PortSession::transmitTextFile);
    mnuSendProtocol_ = addEntry(file, QStringLiteral("mnuSendProtocol"),
                                QStringLiteral("Send File (XMODEM / YMODEM / ZMODEM)..."));
    act(mnuSendProtocol_, &PortSession::sendProtocolFile);
    mnuReceiveProtocol_ = addEntry(file, QStringLiteral("mnuReceiveProtocol"),
                                   QStringLiteral("Receive File (XMODEM / YMODEM / ZMODEM)..."));
    act(mnuReceiveProtocol_, &PortSession::receiveProtocolFile);
    mnuZmodemAutoStart_ =
        addEntry(file, QStringLiteral("mnuZmodemAutoStart"), QStringLiteral("ZMODEM Auto-Start"));
    mnuZmodemAutoStart_->setCheckable(true);
    // The new check state is itself the request and is passed on, unlike Port Open and DTREnable,
    // where the mark is first put back to the session's state.
    connect(mnuZmodemAutoStart_, &QAction::triggered, this,
            [this](bool on) { current_->setZmodemAutoStart(on); });
    addSeparator(file, QStringLiteral("BarTabs"));
    mnuNewPortTab_ =
        addEntry(file, QStringLiteral("mnuNewPortTab"), QStringLiteral("&New Port Tab..."));
    mnuNewPortTab_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    mnuNewPortTab_->setShortcutContext(Qt::WindowShortcut);
    run(mnuNewPortTab_, &frmTerminal::newPortTab);
    mnuClosePortTab_ =
        addEntry(file, QStringLiteral("mnuClosePortTab"), QStringLiteral("Close Port Ta&b"));
    mnuClosePortTab_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    mnuClosePortTab_->setShortcutContext(Qt::WindowShortcut);
    run(mnuClosePortTab_, &frmTerminal::closePortTab);
    mnuOpenTimelineLog_ = addEntry(file, QStringLiteral("mnuOpenTimelineLog"),
                                   QStringLiteral("Open Time&line Log..."));
    connect(mnuOpenTimelineLog_, &QAction::triggered, this, [this] { timeline_->log().open(); });
    mnuCloseTimelineLog_ = addEntry(file, QStringLiteral("mnuCloseTimelineLog"),
                                    QStringLiteral("Close Timeline Lo&g"));
    connect(mnuCloseTimelineLog_, &QAction::triggered, this, [this] { timeline_->log().close(); });
    connect(timeline_, &Timeline::logChanged, this, &frmTerminal::syncTimelineLogEntries);
    // Called once by hand, as logChanged has not been emitted for the state the log starts in.
    syncTimelineLogEntries();
    addSeparator(file, QStringLiteral("Bar2"));
    run(addEntry(file, QStringLiteral("mnuFileExit"), QStringLiteral("E&xit")),
        &frmTerminal::mnuFileExit_Click);

    QMenu* port = addMenu(QStringLiteral("mnuPort"), QStringLiteral("&PortSettings"));
    mnuOpen_ = addEntry(port, QStringLiteral("mnuOpen"), QStringLiteral("Port &Open"));
    mnuOpen_->setCheckable(true);
    run(mnuOpen_, &frmTerminal::mnuOpen_Click);
    addSeparator(port, QStringLiteral("MBar1"));
    QAction* properties =
        addEntry(port, QStringLiteral("mnuProperties"), QStringLiteral("Properties..."));
    act(properties, &PortSession::showProperties);

    QMenu* serial = addMenu(QStringLiteral("mnuSerial"), QStringLiteral("&Serial"));
    act(addEntry(serial, QStringLiteral("mnuInputLen"), QStringLiteral("&InputLen...")),
        &PortSession::editInputLen);
    act(addEntry(serial, QStringLiteral("mnuRThreshold"), QStringLiteral("&RThreshold...")),
        &PortSession::editRThreshold);
    act(addEntry(serial, QStringLiteral("mnuSThreshold"), QStringLiteral("&SThreshold...")),
        &PortSession::editSThreshold);
    act(addEntry(serial, QStringLiteral("mnuParRep"), QStringLiteral("P&arityReplace...")),
        &PortSession::editParityReplace);
    mnuDTREnable_ = addEntry(serial, QStringLiteral("mnuDTREnable"), QStringLiteral("&DTREnable"));
    mnuDTREnable_->setCheckable(true);
    connect(mnuDTREnable_, &QAction::triggered, this, [this] {
        // The click toggled the check mark by itself; it shows what DTREnable is set to.
        mnuDTREnable_->setChecked(current_->dtrChecked());
        current_->toggleDTREnable();
    });
    addSeparator(serial, QStringLiteral("Bar3"));
    act(addEntry(serial, QStringLiteral("mnuHCD"), QStringLiteral("&CDHolding...")),
        &PortSession::showCDHolding);
    act(addEntry(serial, QStringLiteral("mnuHCTS"), QStringLiteral("CTSH&olding...")),
        &PortSession::showCTSHolding);
    act(addEntry(serial, QStringLiteral("mnuHDSR"), QStringLiteral("DSRHo&lding...")),
        &PortSession::showDSRHolding);

    QMenu* call = addMenu(QStringLiteral("mnuCall"), QStringLiteral("&Call"));
    QAction* dial =
        addEntry(call, QStringLiteral("mnuDial"), QStringLiteral("&Dial Phone Number..."));
    act(dial, &PortSession::dialPhoneNumber);
    QAction* hangUp = addEntry(call, QStringLiteral("mnuHangUp"), QStringLiteral("&Hang Up Phone"));
    act(hangUp, &PortSession::hangUpPhone);

    // Entries of a card reader that was never built: present, and doing nothing.
    QMenu* mmc = addMenu(QStringLiteral("mnuMMC"), QStringLiteral("&MMC"));
    addEntry(mmc, QStringLiteral("mnuMMCinfo"), QStringLiteral("&Info"));
    addEntry(mmc, QStringLiteral("mnuMMCdir"), QStringLiteral("&Dir"));
    addEntry(mmc, QStringLiteral("mnuMMCread"), QStringLiteral("&Read"));
    addEntry(mmc, QStringLiteral("mnuMMCsend"), QStringLiteral("&SendData"));
    addEntry(mmc, QStringLiteral("mnuMMCerase"), QStringLiteral("&Erase"));

    // The menu-bar item itself is the command.
    QAction* about = bar->addAction(QStringLiteral("&About"));
    about->setObjectName(QStringLiteral("mnuAbout"));
    run(about, &frmTerminal::showAbout);

    QMenu* help = addMenu(QStringLiteral("mnuHelp"), QStringLiteral("&Help"));
    QAction* guide = addEntry(help, QStringLiteral("mnuUserGuide"), QStringLiteral("&User Guide"));
    guide->setShortcut(QKeySequence(QKeySequence::HelpContents));
    guide->setShortcutContext(Qt::WindowShortcut);
    run(guide, &frmTerminal::showUserGuide);
    run(addEntry(help, QStringLiteral("mnuKeyboardShortcuts"),
                 QStringLiteral("&Keyboard Shortcuts")),
        &frmTerminal::showKeyboardShortcuts);

    // The menu bar from the keyboard in every view: F10 (unless the VT view is told it goes
    // to the device) and Ctrl+Shift+M always.
    const auto openBar = [this](const QString& name, const QString& keys) {
        auto* key = new QAction(this);
        key->setObjectName(name);
        key->setShortcut(QKeySequence(keys));
        key->setShortcutContext(Qt::WindowShortcut);
        // The action is added to the window itself and appears in no menu. appendShortcuts cannot
        // find it, which is why showKeyboardShortcuts writes the line for these keys by hand.
        addAction(key);
        connect(key, &QAction::triggered, this, &frmTerminal::openMenuBar);
    };
    openBar(QStringLiteral("keyMenuBarF10"), QStringLiteral("F10"));
    // A narrow window folds the last menus behind the bar's own button: it says what it is.
    if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"))) {
        more->setAccessibleName(QStringLiteral("More menus"));
        more->setToolTip(QStringLiteral("More menus"));
    }
    openBar(QStringLiteral("keyMenuBar"), QStringLiteral("Ctrl+Shift+M"));

    // The commands that have both a menu entry and a toolbar button, under one key. A button
    // triggers the entry found here, and showChrome enables or disables the two together. A new
    // button must use a key listed here, or a click on it does nothing.
    pairMenuEntries_ = {{kCmdOpenLogFile, openLog},   {kCmdCloseLogFile, closeLog},
                        {kCmdDialPhoneNumber, dial},  {kCmdHangUpPhone, hangUp},
                        {kCmdProperties, properties}, {kCmdTransmitTextFile, sendText}};
}

// Adds a toolbar button for a command. The key is stored three times: in the action's data, where
// actionTriggered reads it back, as the widget's object name, and in pairButtons_ for showChrome.
void frmTerminal::addButton(const QString& key, const QString& pictureName, const QString& tooltip,
                            const QString& description) {
    auto* button = new QAction(picture(pictureName), QString(), tbrToolBar_);
    button->setToolTip(tooltip);
    button->setData(key);
    tbrToolBar_->addAction(button);
    // The tool button is created when the action is added to the toolbar, so asking for it earlier
    // would give null.
    QWidget* shown = tbrToolBar_->widgetForAction(button);
    shown->setObjectName(key);
    // A picture-only button: a screen reader says the tooltip without its dots.
    QString name = tooltip;
    // remove changes the string it is called on, so it works on the copy and the tooltip keeps its
    // dots.
    shown->setAccessibleName(name.remove(QStringLiteral("...")));
    shown->setAccessibleDescription(description);
    pairButtons_.insert(key, button);
}

void frmTerminal::buildToolBar() {
    tbrToolBar_ = new QToolBar(client_);
    tbrToolBar_->setObjectName(QStringLiteral("tbrToolBar"));
    tbrToolBar_->setMovable(false);
    tbrToolBar_->setFloatable(false);
    tbrToolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbrToolBar_->setIconSize(QSize(kToolBarPictureSize, kToolBarPictureSize));
    // Form_Resize reads this height back and starts the terminal area right below it.
    tbrToolBar_->setFixedHeight(twipsToPixels(kToolBarHeightTwips, this));

    tbrToolBar_->addSeparator();
    addButton(kCmdOpenLogFile, QStringLiteral("open_log"), QStringLiteral("Open Log File..."),
              QStringLiteral("Choose a file that receives everything received from now on"));
    addButton(kCmdCloseLogFile, QStringLiteral("close_log"), QStringLiteral("Close Log File"),
              QStringLiteral("Stop writing received text to the log file"));
    tbrToolBar_->addSeparator();
    addButton(kCmdDialPhoneNumber, QStringLiteral("dial"), QStringLiteral("Dial Phone Number..."),
              QStringLiteral("Have the modem dial a number"));
    addButton(kCmdHangUpPhone, QStringLiteral("hang_up"), QStringLiteral("Hang Up Phone"),
              QStringLiteral("Have the modem hang up, then close the port"));
    tbrToolBar_->addSeparator();
    addButton(kCmdProperties, QStringLiteral("properties"), QStringLiteral("Properties..."),
              QStringLiteral("Choose the port, its device, speed, framing, flow control and echo"));
    tbrToolBar_->addSeparator();
    addButton(kCmdTransmitTextFile, QStringLiteral("transmit"),
              QStringLiteral("Transmit Text File..."),
              QStringLiteral("Send the bytes of a file out of the port"));
    connect(tbrToolBar_, &QToolBar::actionTriggered, this,
            [this](QAction* button) { tbrToolBar_ButtonClick(button->data().toString()); });

    const int lampSize = twipsToPixels(kIndicatorSizeTwips, this);
    // A plain child of the toolbar, not one of its items, so the toolbar's layout leaves it alone.
    // Its height position is set once here, and Form_Resize moves it sideways as the window's
    // width changes.
    Frame1_ = new QWidget(tbrToolBar_);
    Frame1_->setObjectName(QStringLiteral("Frame1"));
    Frame1_->setGeometry(0, twipsToPixels(kIndicatorTopTwips, this), lampSize, lampSize);
    const auto makeLamp = [this, lampSize](const QString& name, const QString& pictureName,
                                           const QString& spoken) {
        auto* lamp = new QLabel(Frame1_);
        lamp->setObjectName(name);
        // Each lamp is seen only in its own state, so it says that state.
        lamp->setAccessibleName(spoken);
        lamp->setAccessibleDescription(kLampTooltip);
        lamp->setGeometry(0, 0, lampSize, lampSize);
        lamp->setScaledContents(true);
        lamp->setPixmap(picture(pictureName).pixmap(QSize(lampSize, lampSize)));
        lamp->setToolTip(kLampTooltip);
        // A QLabel has no signal for a plain click, so eventFilter puts one together from the
        // mouse events.
        lamp->installEventFilter(this);
        return lamp;
    };
    // Made in this order, the red lamp lies above the green one, both above the amber one.
    imgWaiting_ = makeLamp(QStringLiteral("imgWaiting"), QStringLiteral("lamp_amber"),
                           QStringLiteral("Waiting for the device to return, click to stop"));
    imgConnected_ = makeLamp(QStringLiteral("imgConnected"), QStringLiteral("lamp_green"),
                             QStringLiteral("Port open, click to close"));
    imgNotConnected_ = makeLamp(QStringLiteral("imgNotConnected"), QStringLiteral("lamp_red"),
                                QStringLiteral("Port closed, click to open"));
    // Keeps the lamps above the tool buttons, which a narrow window can bring to the same place.
    Frame1_->raise();
}

void frmTerminal::buildStatusBar() {
    sbrStatus_ = new QStatusBar(client_);
    sbrStatus_->setObjectName(QStringLiteral("sbrStatus"));
    sbrStatus_->setFixedHeight(twipsToPixels(kStatusBarHeightTwips, this));
    struct Panel {
        QString key;
        QString text;
        QString tooltip;
        int minimumTwips;
        int stretch;
        // The widest text the panel shows in full, whatever the font; empty: none.
        QString widest;
    };
    // The settings panel alone has a stretch factor, so it takes the width the other two leave.
    // Its minimum of 0 lets it shrink when the window is narrow.
    const Panel panels[] = {
        {kPanelStatus, kStatusPanelStart, QStringLiteral("Communications Port Status"),
         kStatusPanelMinTwips, 0, QString()},
        {kPanelSettings, kSettingsPanelStart, QStringLiteral("Communications Port Settings"), 0, 1,
         QString()},
        {kPanelConnectTime, QString(), QStringLiteral("Connect Time"), kConnectTimePanelMinTwips, 0,
         connectTimeText(0)},
    };
    for (const Panel& panel : panels) {
        // The Status panel gives way first: its long texts (a path, an address) shorten.
        auto* label =
            new PanelLabel(panel.text, panel.tooltip, panel.key == kPanelStatus, sbrStatus_);
        label->setObjectName(panel.key);
        // A screen reader reads a panel's text as its name; the tooltip says which panel.
        label->setAccessibleDescription(panel.tooltip);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        int minimum = twipsToPixels(panel.minimumTwips, this);
        if (!panel.widest.isEmpty()) {
            // The clock's digits are wider in today's fonts than the width allowed for them.
            label->setText(panel.widest);
            minimum = std::max(minimum, label->sizeHint().width());
            label->setText(panel.text);
        }
        label->setMinimumWidth(minimum);
        sbrStatus_->addWidget(label, panel.stretch);
        panels_.insert(panel.key, label);
    }
    lineSignals_ = new LineSignalRow(sbrStatus_);
    // Permanent widgets stand at the right end of a status bar and are not covered by temporary
    // messages.
    sbrStatus_->addPermanentWidget(lineSignals_);
    connect(lineSignals_, &LineSignalRow::dtrClicked, this,
            [this] { current_->toggleDTREnable(); });
    connect(lineSignals_, &LineSignalRow::rtsClicked, this, [this] { current_->toggleRTS(); });
}

// Names the application, centres the window, reports unreadable settings and then loads the
// current session. build calls it last, since it needs the window's size and a session in
// current_.
void frmTerminal::Form_Load() {
    FailureTrap trap;
    trap.attempt([] { QCoreApplication::setApplicationName(kAppTitle); });
    trap.attempt([this] {
        const QScreen* shownOn = screen();
        if (shownOn == nullptr) {
            return;
        }
        const QRect area = shownOn->geometry();
        const QSize outer = frameGeometry().size();
        // Half the spare room goes to each side, counted from the screen's own corner. A window
        // 480 wide on a screen 1920 wide gets x = 720; on a second screen that starts at 1920 it
        // gets 2640.
        move(area.x() + (area.width() - outer.width()) / 2,
             area.y() + (area.height() - outer.height()) / 2);
    });
    {
        // The store exists for this check alone and is destroyed at the end of the block, before
        // the session loads. A problem is reported and the start goes on.
        const std::unique_ptr<QSettings> store = openSettingsStore();
        if (const QString unread = settingsReadProblem(*store); !unread.isEmpty()) {
            reportFailure(frmTerminal::prompts(), Failure(unread));
        }
    }
    current_->load();
}

// The heights come from the widgets, which were given fixed ones when they were built, so
// terminalLayoutFor works in pixels throughout.
void frmTerminal::Form_Resize() {
    const TerminalLayout layout = terminalLayoutFor(client_->size(), tbrToolBar_->height(),
                                                    sbrStatus_->height(), Frame1_->width());
    tbrToolBar_->setGeometry(layout.toolBar);
    sessionArea_->setGeometry(layout.terminalArea);
    sbrStatus_->setGeometry(layout.statusBar);
    Frame1_->move(layout.indicatorLeft, Frame1_->y());
}

// Waits for output still to be sent, closes the ports and ends the program. cancel is set when the
// user chooses to stay, and the method then returns with the ports open. Otherwise endProgram_ is
// called, which by default does not come back.
void frmTerminal::Form_Unload(bool& cancel) {
    const std::vector<PortSession*> all = sessions();
    // One wait and one question for every port with output still to go.
    const auto drained = [&all] {
        return std::all_of(all.begin(), all.end(),
                           [](const PortSession* session) { return session->drained(); });
    };
    // Marked before events are pumped below: closeSession refuses a session that is closing, so a
    // tab cannot disappear while all still holds its pointer.
    for (PortSession* session : all) {
        session->setClosing(true);
    }
    // Retry waits for another drainDeadlineMs_. Ignore gives up on the remaining output and goes
    // on to close. Abort, or any answer other than these two, takes the closing marks back and
    // stays.
    while (!pumpEventsUntil(drained, drainDeadlineMs_)) {
        const int answer =
            prompts().MsgBox(kDataCannotBeSent, kMbAbortRetryIgnore | kMbQuestion, QString());
        if (answer == kAnswerIgnore) {
            break;
        }
        if (answer != kAnswerRetry) {
            // The program goes on with the ports as they were.
            for (PortSession* session : all) {
                session->setClosing(false);
            }
            cancel = true;
            return;
        }
    }
    for (PortSession* session : all) {
        // Drained or given up on above: no second question.
        session->closeWithoutAsking();
    }
    // Closed by hand because the default endProgram_ runs no destructors that could do it.
    if (timeline_->log().isOpen()) {
        timeline_->log().close();
    }
    endProgram_();
}

// The same ending as Form_Unload without waiting for output and without a question, so it cannot
// be cancelled: ports first, then the timeline log, then endProgram_.
void frmTerminal::endWithoutAsking() {
    for (PortSession* session : sessions()) {
        session->closeWithoutAsking();
    }
    if (timeline_->log().isOpen()) {
        timeline_->log().close();
    }
    endProgram_();
}

void frmTerminal::closeEvent(QCloseEvent* event) {
    bool cancel = false;
    Form_Unload(cancel);
    if (cancel) {
        event->ignore();
    } else {
        // Reached only when endProgram_ is set to something that returns; the default ends the
        // process inside Form_Unload.
        event->accept();
    }
}

void frmTerminal::mnuFileExit_Click() {
    // Nobody reads the cancel flag afterwards: after Abort the program simply goes on.
    bool scratch = false;
    Form_Unload(scratch);
}

// Serves two kinds of watched object. A resize of client_ triggers the layout and is then passed
// on as usual. The mouse presses, double clicks and releases of the lamps end here with true, so
// the toolbar below does not get them; their other events go on.
bool frmTerminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        Form_Resize();
    } else if (watched == imgConnected_ || watched == imgNotConnected_ || watched == imgWaiting_) {
        // A click is a press and a release on the lamp. The second press of a double click
        // comes as a double-click event and starts no click, so a double click toggles once
        // (a second toggle would pulse DTR, which resets many boards).
        // Only a mouse event may be read as one: the lamps get paint and show events too.
        const auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse != nullptr) {
            // A press with another button clears the mark, so the release that follows it starts
            // nothing.
            lampPressed_ = mouse->button() == Qt::LeftButton ? watched : nullptr;
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && mouse != nullptr) {
            const auto* lamp = static_cast<QWidget*>(watched);
            // Qt sends the release to the widget that got the press, even if the pointer has left
            // it. The test against rect therefore lets the user drag off the lamp to give up the
            // click.
            const bool click = lampPressed_ != nullptr && mouse->button() == Qt::LeftButton &&
                               lamp->rect().contains(mouse->position().toPoint());
            // Cleared before the command runs. In a double click the events are press, release,
            // double click, release: the first release toggles the port, and the second finds no
            // mark, because the double-click event does not set one.
            lampPressed_ = nullptr;
            if (click) {
                current_->portOpenCommand();
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmTerminal::tbrToolBar_ButtonClick(const QString& key) {
    // A key that matches exactly runs what its menu entry runs; any other does nothing.
    if (QAction* entry = pairMenuEntries_.value(key)) {
        entry->trigger();
    }
}

void frmTerminal::mnuOpen_Click() {
    // The click toggled the check mark by itself; only Port Open decides it.
    mnuOpen_->setChecked(current_->portOpenChecked());
    current_->portOpenCommand();
}

// This and the forwarding methods below act on the session in view at the time of the call and
// touch no widget themselves. Code that means one particular tab has to call that session
// directly.
void frmTerminal::setCommandEnabled(const QString& key, bool enabled) {
    current_->setCommandEnabled(key, enabled);
}

// Reads the menu entry, so it tells what the window shows now. A key without an entry counts as
// disabled.
bool frmTerminal::isCommandEnabled(const QString& key) const {
    const QAction* entry = pairMenuEntries_.value(key);
    return entry != nullptr && entry->isEnabled();
}

void frmTerminal::setPanelText(const QString& key, const QString& text) {
    current_->setPanelText(key, text);
}

// Reads the label in the status bar, not the session; an unknown key gives an empty string.
QString frmTerminal::panelText(const QString& key) const {
    const PanelLabel* panel = panels_.value(key);
    return panel != nullptr ? panel->text() : QString();
}

void frmTerminal::setCaption(const QString& caption) {
    current_->setCaption(caption);
}

void frmTerminal::raiseLamp(Lamp lamp) {
    current_->raiseLamp(lamp);
}

void frmTerminal::setPortOpenChecked(bool checked) {
    current_->setPortOpenChecked(checked);
}

void frmTerminal::setDtrChecked(bool checked) {
    current_->setDtrChecked(checked);
}

// Which box this is depends on the tab in view, so the reference should not be kept across a
// switch or a closed tab.
TextBox& frmTerminal::terminalArea() {
    return current_->terminalArea();
}

void frmTerminal::togglePortOpen() {
    current_->togglePortOpen();
}

void frmTerminal::StartConnectTimer() {
    current_->StartConnectTimer();
}

void frmTerminal::StopConnectTimer() {
    current_->StopConnectTimer();
}

void frmTerminal::syncPortIndicators() {
    current_->syncPortIndicators();
}

void frmTerminal::enableStatusReset() {
    current_->enableStatusReset();
}

// The log methods here concern the log of the session in view; the timeline's log is a separate
// one, reached through timeline_.
bool frmTerminal::logOpen() const {
    return current_->logOpen();
}

void frmTerminal::writeLog(const QString& chunk) {
    current_->writeLog(chunk);
}

void frmTerminal::holdLog() {
    current_->holdLog();
}

void frmTerminal::flushLog() {
    current_->flushLog();
}

void frmTerminal::bytesReceived(const QByteArray& bytes) {
    current_->bytesReceived(bytes);
}

void frmTerminal::openLogAt(const QString& path) {
    current_->openLogAt(path);
}

void frmTerminal::openMenuBar() {
    const QList<QAction*> entries = menuBar()->actions();
    if (!entries.isEmpty()) {
        menuBar()->setFocus(Qt::MenuBarFocusReason);
        // The first entry is File in every tab, because makeCurrent inserts the session's menus
        // behind it.
        menuBar()->setActiveAction(entries.first());
    }
}

void frmTerminal::showUserGuide() {
    const QString guide = installedUserGuide(QCoreApplication::applicationDirPath());
    if (guide.isEmpty()) {
        prompts().MsgBox(QStringLiteral("The user guide is not installed: it is looked for in "
                                        "/usr/share/doc/lumarc and beside the program."),
                         kMbOk | kMbExclamation, QString());
        return;
    }
    // Handed to the desktop, which opens it in its own program; nothing here waits for it.
    if (!urlOpener_(QUrl::fromLocalFile(guide))) {
        prompts().MsgBox(QStringLiteral("The user guide %1 could not be opened: the desktop has "
                                        "no program for it.")
                             .arg(quotedValue(guide)),
                         kMbOk | kMbExclamation, QString());
    }
}

void frmTerminal::showKeyboardShortcuts() {
    QStringList lines;
    // Walks the menus on the bar at this moment, so the Edit, Connection and View lines are those
    // of the tab in view. About is a plain entry without a menu and is passed over. A tab
    // character separates the name from its keys in each line.
    for (const QAction* top : menuBar()->actions()) {
        if (top->menu() != nullptr) {
            appendShortcuts(*top->menu(), QString(top->text()).remove(QLatin1Char('&')), lines);
        }
    }
    lines << QStringLiteral(
                 "Menu bar\tF10 (in the VT view unless F10 goes to the device), "
                 "Ctrl+Shift+M")
          << QStringLiteral(
                 "Menu access keys\tAlt+letter (in the VT view Alt+letter goes to the "
                 "device)");
    prompts().MsgBox(QStringLiteral("Keyboard shortcuts\n\n") + lines.join(QLatin1Char('\n')),
                     kMbOk | kMbInformation, QStringLiteral("Keyboard Shortcuts"));
}

void frmTerminal::showAbout() {
    // Modeless, one instance: the main window stays usable.
    frmAbout::showAbout(this)->setPrompts(prompts());
}

}  // namespace lumarc
