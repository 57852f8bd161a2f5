#include "terminal/frmTerminal.h"

#include "about/frmAbout.h"
#include "common/AppTitle.h"
#include "common/EventPump.h"
#include "common/FailureTrap.h"
#include "common/ProgramFlags.h"
#include "common/QtPrompts.h"
#include "common/SettingsStore.h"
#include "common/Twips.h"
#include "config/LineControlCommands.h"
#include "config/frmProperties.h"
#include "modem/ModemCalls.h"
#include "receive/AutoReconnect.h"
#include "receive/CommEventHandler.h"
#include "serial/PortMap.h"
#include "serial/SerialDevice.h"
#include "serial/SystemSerialDevice.h"
#include "serial/hotplug/HotplugWatcher.h"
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
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <cstdio>
#include <cstdlib>

// The pictures live in this static library, so they must be registered by hand.
static void registerTerminalPictures() {
    Q_INIT_RESOURCE(terminal);
}

namespace lumarc {
namespace {

// Design sizes, in twips.
constexpr int kClientWidthTwips = 7155;
constexpr int kClientHeightTwips = 4935;
constexpr int kToolBarHeightTwips = 390;
constexpr int kStatusBarHeightTwips = 315;
constexpr int kIndicatorSizeTwips = 240;
constexpr int kIndicatorTopTwips = 75;
constexpr int kStatusPanelMinTwips = 1440;
constexpr int kConnectTimePanelMinTwips = 705;
constexpr int kToolBarPictureSize = 16;

constexpr int kConnectClockMs = 1000;
constexpr int kStatusResetMs = 2000;

const QString kLampTooltip = QStringLiteral("Toggles Port");
const QString kPictures = QStringLiteral(":/terminal/pictures/");

QIcon picture(const QString& name) {
    return QIcon(kPictures + name + QStringLiteral(".svg"));
}

// A saved value as text. An INI value holding commas that was written by hand without quotes
// comes back as a list; it is the same text.
QString savedValue(QSettings& store, const QString& key) {
    const QVariant value = store.value(key, QString());
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

void exitAtOnce() {
    // Nothing is buffered that matters (the log is written straight to the system), and no
    // interrupted handler may resume: leave without unwinding.
    std::fflush(nullptr);
#ifdef LUMARC_SANITIZE
    // _Exit skips the leak checker's exit hook; in the sanitizer build it runs here instead.
    __lsan_do_leak_check();
#endif
    std::_Exit(EXIT_SUCCESS);
}

}  // namespace

frmTerminal::frmTerminal()
    : ownedPrompts_(std::make_unique<QtPrompts>(this)), prompts_(ownedPrompts_.get()) {
    build(makeSystemSerialDevice(), {}, {});
}

frmTerminal::frmTerminal(std::unique_ptr<SerialDevice> device, Prompts& prompts, Clock clock,
                         PortResolver resolver)
    : prompts_(&prompts) {
    build(std::move(device), std::move(clock), std::move(resolver));
}

frmTerminal::~frmTerminal() = default;

void frmTerminal::build(std::unique_ptr<SerialDevice> device, Clock clock, PortResolver resolver) {
    registerTerminalPictures();
    setObjectName(QStringLiteral("frmTerminal"));
    clock_ = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
    serial1_ = std::make_unique<SerialComponent>(std::move(device), std::move(resolver));
    commEvents_ = std::make_unique<CommEventHandler>(*this, *serial1_);
    connect(serial1_.get(), &SerialComponent::OnComm, commEvents_.get(), &CommEventHandler::OnComm);
    connect(serial1_.get(), &SerialComponent::deviceProgress, this,
            [this](const QString& text) { setPanelText(kPanelStatus, kStatusPrefix + text); });
    captureLog_ = std::make_unique<CaptureLog>(*this, *prompts_, openLog_);
    transmitter_ = std::make_unique<TextFileTransmitter>(*this, *serial1_, openLog_);
    modemCalls_ = std::make_unique<ModemCalls>(*this, *serial1_);
    lineControl_ = std::make_unique<LineControlCommands>(*serial1_, *this);
    hotplug_ = std::make_unique<HotplugWatcher>();
    reconnect_ = std::make_unique<AutoReconnect>(*this, *serial1_, *hotplug_);
    commEvents_->setDeviceGoneHandler(
        [this] { return !closedByUser_ && reconnect_->deviceGone(); });
    keyPath_ = std::make_unique<KeyPath>(*serial1_, *prompts_);
    // Nothing typed while waiting for a vanished device is sent or kept for later.
    keyPath_->setHold([this] { return reconnect_->waiting(); },
                      [this] {
                          setPanelText(
                              kPanelStatus,
                              kStatusPrefix + notSentWhileWaitingText(reconnect_->waitingPath()));
                          enableStatusReset();
                      });
    protocols_ = std::make_unique<ProtocolCommands>(*this, *serial1_, *commEvents_);
    connect(protocols_.get(), &ProtocolCommands::runningChanged, this,
            &frmTerminal::syncProtocolEntries);
    endProgram_ = exitAtOnce;
    closeLog_ = [this] { closeLogFile(); };

    openLog_.defaultExt = QStringLiteral("LOG");
    openLog_.title = QStringLiteral("Open Communications Log File");
    openLog_.filter = QStringLiteral("Log File (*.log)|*.log;");

    frmTerminal::setCaption(QStringLiteral("%1 Ver %2.%3")
                                .arg(kAppTitle)
                                .arg(LUMARC_VERSION_MAJOR)
                                .arg(LUMARC_VERSION_MINOR));
    setWindowIcon(picture(QStringLiteral("lumarc")));

    client_ = new QWidget(this);
    setCentralWidget(client_);
    client_->installEventFilter(this);

    buildMenus();
    buildToolBar();
    txtTerm_ = new TerminalArea(client_);
    // A theme changed while running gives the Text view a new background; its blue follows.
    txtTerm_->installEventFilter(this);
    txtTerm_->setKeyPressHandler([this](int& keyAscii) { txtTerm_KeyPress(keyAscii); });
    txtTerm_->setTextHandler([this](const QString& text) { return txtTerm_TextTyped(text); },
                             [this] { return keyPath_->sendsKeys(); });
    txtTerm_->setAccessibleName(QStringLiteral("Terminal"));
    txtTerm_->setAccessibleDescription(
        QStringLiteral("Received text; what is typed here is sent to the port while it is open"));
    // The terminal area is where the user types from the first moment.
    txtTerm_->setFocus();
    buildStatusBar();
    buildTimers();
    views_ = std::make_unique<TerminalViews>(client_, *txtTerm_, *keyPath_, *serial1_, *this);
    views_->addMenu(menuBar(),
                    menuBar()->findChild<QMenu*>(QStringLiteral("mnuCall"))->menuAction());

    // The commands that need a log, an open port or a call start disabled. Called by name: no
    // override can be reached while the window is being built.
    frmTerminal::setCommandEnabled(kCmdCloseLogFile, false);
    frmTerminal::setCommandEnabled(kCmdHangUpPhone, false);
    frmTerminal::setCommandEnabled(kCmdTransmitTextFile, false);
    syncProtocolEntries();
    mnuZmodemAutoStart_->setChecked(protocols_->autoStart());

    resize(twipsToPixels(kClientWidthTwips, this),
           twipsToPixels(kClientHeightTwips, this) + menuBar()->sizeHint().height());
    Form_Load();
    views_->load();
    // The mark shows the component's DTREnable from the start (DTR is raised on open).
    frmTerminal::setDtrChecked(serial1_->DTREnable());
    buildViewMenu();
    showLineSignals();
}

void frmTerminal::buildViewMenu() {
    // The views made the View menu; reconnecting goes last in it.
    QMenu* view = menuBar()->findChild<QMenu*>(QStringLiteral("mnuView"));
    addSeparator(view, QStringLiteral("ViewBarReconnect"));
    mnuReconnect_ =
        addEntry(view, QStringLiteral("mnuReconnect"), QStringLiteral("&Reconnect automatically"));
    mnuReconnect_->setCheckable(true);
    const std::unique_ptr<QSettings> store = openSettingsStore();
    const QVariant saved =
        store->value(kReconnectSection + QLatin1Char('/') + kSavedReconnectAutomatically);
    const bool on = !saved.isValid() || saved.toString() != kSavedFalse;
    reconnect_->setEnabled(on);
    mnuReconnect_->setChecked(on);
    connect(mnuReconnect_, &QAction::triggered, this, &frmTerminal::toggleReconnect);
}

void frmTerminal::toggleReconnect() {
    const bool on = mnuReconnect_->isChecked();
    reconnect_->setEnabled(on);
    if (settingsReadOnly()) {
        return;
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->setValue(kReconnectSection + QLatin1Char('/') + kSavedReconnectAutomatically,
                    on ? kSavedTrue : kSavedFalse);
    FailureTrap().attemptOrReport(prompts(), [&] { saveSettings(*store); });
}

void frmTerminal::showLineSignals() {
    lineSignals_->showSignals(lineSignalsFor(serial1_->PortOpen(), serial1_->DTREnable(),
                                             serial1_->RTSEnable(), serial1_->modemLines()));
}

void frmTerminal::toggleRTS() {
    FailureTrap().attemptOrReport(prompts(),
                                  [this] { serial1_->setRTSEnable(!serial1_->RTSEnable()); });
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
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        return menu;
    };
    const auto run = [this](QAction* entry, void (frmTerminal::*command)()) {
        connect(entry, &QAction::triggered, this, command);
    };

    QMenu* file = addMenu(QStringLiteral("mnuFile"), QStringLiteral("&File"));
    QAction* openLog =
        addEntry(file, QStringLiteral("mnuOpenLog"), QStringLiteral("&Open Log File..."));
    run(openLog, &frmTerminal::openLogFile);
    QAction* closeLog =
        addEntry(file, QStringLiteral("mnuCloseLog"), QStringLiteral("&Close Log File"));
    run(closeLog, &frmTerminal::closeLogFile);
    addSeparator(file, QStringLiteral("M3"));
    QAction* sendText =
        addEntry(file, QStringLiteral("mnuSendText"), QStringLiteral("&Transmit Text File..."));
    run(sendText, &frmTerminal::transmitTextFile);
    mnuSendProtocol_ = addEntry(file, QStringLiteral("mnuSendProtocol"),
                                QStringLiteral("Send File (XMODEM / YMODEM / ZMODEM)..."));
    run(mnuSendProtocol_, &frmTerminal::sendProtocolFile);
    mnuReceiveProtocol_ = addEntry(file, QStringLiteral("mnuReceiveProtocol"),
                                   QStringLiteral("Receive File (XMODEM / YMODEM / ZMODEM)..."));
    run(mnuReceiveProtocol_, &frmTerminal::receiveProtocolFile);
    mnuZmodemAutoStart_ =
        addEntry(file, QStringLiteral("mnuZmodemAutoStart"), QStringLiteral("ZMODEM Auto-Start"));
    mnuZmodemAutoStart_->setCheckable(true);
    run(mnuZmodemAutoStart_, &frmTerminal::toggleZmodemAutoStart);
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
    run(properties, &frmTerminal::showProperties);

    QMenu* serial = addMenu(QStringLiteral("mnuSerial"), QStringLiteral("&Serial"));
    run(addEntry(serial, QStringLiteral("mnuInputLen"), QStringLiteral("&InputLen...")),
        &frmTerminal::editInputLen);
    run(addEntry(serial, QStringLiteral("mnuRThreshold"), QStringLiteral("&RThreshold...")),
        &frmTerminal::editRThreshold);
    run(addEntry(serial, QStringLiteral("mnuSThreshold"), QStringLiteral("&SThreshold...")),
        &frmTerminal::editSThreshold);
    run(addEntry(serial, QStringLiteral("mnuParRep"), QStringLiteral("P&arityReplace...")),
        &frmTerminal::editParityReplace);
    mnuDTREnable_ = addEntry(serial, QStringLiteral("mnuDTREnable"), QStringLiteral("&DTREnable"));
    mnuDTREnable_->setCheckable(true);
    run(mnuDTREnable_, &frmTerminal::toggleDTREnable);
    addSeparator(serial, QStringLiteral("Bar3"));
    run(addEntry(serial, QStringLiteral("mnuHCD"), QStringLiteral("&CDHolding...")),
        &frmTerminal::showCDHolding);
    run(addEntry(serial, QStringLiteral("mnuHCTS"), QStringLiteral("CTSH&olding...")),
        &frmTerminal::showCTSHolding);
    run(addEntry(serial, QStringLiteral("mnuHDSR"), QStringLiteral("DSRHo&lding...")),
        &frmTerminal::showDSRHolding);

    QMenu* call = addMenu(QStringLiteral("mnuCall"), QStringLiteral("&Call"));
    QAction* dial =
        addEntry(call, QStringLiteral("mnuDial"), QStringLiteral("&Dial Phone Number..."));
    run(dial, &frmTerminal::dialPhoneNumber);
    QAction* hangUp = addEntry(call, QStringLiteral("mnuHangUp"), QStringLiteral("&Hang Up Phone"));
    run(hangUp, &frmTerminal::hangUpPhone);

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

    pairMenuEntries_ = {{kCmdOpenLogFile, openLog},   {kCmdCloseLogFile, closeLog},
                        {kCmdDialPhoneNumber, dial},  {kCmdHangUpPhone, hangUp},
                        {kCmdProperties, properties}, {kCmdTransmitTextFile, sendText}};
}

void frmTerminal::addButton(const QString& key, const QString& pictureName, const QString& tooltip,
                            const QString& description) {
    auto* button = new QAction(picture(pictureName), QString(), tbrToolBar_);
    button->setToolTip(tooltip);
    button->setData(key);
    tbrToolBar_->addAction(button);
    QWidget* shown = tbrToolBar_->widgetForAction(button);
    shown->setObjectName(key);
    // A picture-only button: a screen reader says the tooltip without its dots.
    QString name = tooltip;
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
    const Panel panels[] = {
        {kPanelStatus, QStringLiteral("Status:"), QStringLiteral("Communications Port Status"),
         kStatusPanelMinTwips, 0, QString()},
        {kPanelSettings, QStringLiteral("Settings:"),
         QStringLiteral("Communications Port Settings"), 0, 1, QString()},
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
    sbrStatus_->addPermanentWidget(lineSignals_);
    connect(serial1_.get(), &SerialComponent::lineSignalsChanged, this,
            &frmTerminal::showLineSignals);
    connect(lineSignals_, &LineSignalRow::dtrClicked, this, [this] { lineControl_->DTREnable(); });
    connect(lineSignals_, &LineSignalRow::rtsClicked, this, &frmTerminal::toggleRTS);
}

void frmTerminal::buildTimers() {
    connectClock_ = new QTimer(this);
    connectClock_->setObjectName(QStringLiteral("Timer1"));
    connectClock_->setInterval(kConnectClockMs);
    connect(connectClock_, &QTimer::timeout, this, &frmTerminal::Timer1_Timer);
    statusReset_ = new QTimer(this);
    statusReset_->setObjectName(QStringLiteral("Timer2"));
    statusReset_->setInterval(kStatusResetMs);
    statusReset_->setSingleShot(true);
    connect(statusReset_, &QTimer::timeout, this, &frmTerminal::Timer2_Timer);
}

void frmTerminal::Form_Load() {
    FailureTrap trap;
    trap.attempt([this] {
        txtTerm_->setSelStart(0);
        txtTerm_->setSelLength(txtTerm_->length());
        txtTerm_->setSelText(QString());
    });
    // The blue stays readable under a dark theme.
    trap.attempt([this] {
        txtTerm_->setTextColor(textViewColourFor(txtTerm_->palette().color(QPalette::Base)));
    });
    trap.attempt([] { QCoreApplication::setApplicationName(kAppTitle); });
    trap.attempt([this] { frmTerminal::raiseLamp(Lamp::NotConnected); });
    trap.attempt([this] {
        const QScreen* shownOn = screen();
        if (shownOn == nullptr) {
            return;
        }
        const QRect area = shownOn->geometry();
        const QSize outer = frameGeometry().size();
        move(area.x() + (area.width() - outer.width()) / 2,
             area.y() + (area.height() - outer.height()) / 2);
    });

    const std::unique_ptr<QSettings> store = openSettingsStore();
    if (const QString unread = settingsReadProblem(*store); !unread.isEmpty()) {
        reportFailure(frmTerminal::prompts(), Failure(unread));
    }
    store->beginGroup(kPropertiesSection);

    const QString settings = savedValue(*store, kSavedSettings);
    if (!settings.isEmpty()) {
        trap.attempt([&] { serial1_->setSettings(settings); });
        if (trap.failed()) {
            trap.report(prompts());
            return;
        }
    }
    // No checkpoint here: a refused port number is reported only by the flow control's.
    const QString commPort = savedValue(*store, kSavedCommPort);
    if (!commPort.isEmpty()) {
        trap.attempt([&] { serial1_->setCommPort(commPortFromSaved(commPort)); });
    }
    const QString handshaking = savedValue(*store, kSavedHandshaking);
    if (!handshaking.isEmpty()) {
        trap.attempt([&] { serial1_->setHandshaking(handshakingFromSaved(handshaking)); });
        if (trap.failed()) {
            trap.report(prompts());
            return;
        }
    }
    if (const std::optional<bool> echo = echoFromSaved(savedValue(*store, kSavedEcho))) {
        EchoOn = *echo;
    }
}

void frmTerminal::Form_Resize() {
    const TerminalLayout layout = terminalLayoutFor(client_->size(), tbrToolBar_->height(),
                                                    sbrStatus_->height(), Frame1_->width());
    tbrToolBar_->setGeometry(layout.toolBar);
    txtTerm_->setGeometry(layout.terminalArea);
    if (views_) {
        views_->setGeometry(layout.terminalArea);
    }
    sbrStatus_->setGeometry(layout.statusBar);
    Frame1_->move(layout.indicatorLeft, Frame1_->y());
}

void frmTerminal::Form_Unload(bool& cancel) {
    if (serial1_->PortOpen()) {
        closedByUser_ = true;
        const auto drained = [this] { return serial1_->OutBufferCount() == 0; };
        while (!pumpEventsUntil(drained, drainDeadlineMs_)) {
            const int answer =
                prompts().MsgBox(kDataCannotBeSent, kMbAbortRetryIgnore | kMbQuestion, QString());
            if (answer == kAnswerIgnore) {
                break;
            }
            if (answer != kAnswerRetry) {
                // The program goes on with the port as it was.
                closedByUser_ = false;
                cancel = true;
                return;
            }
        }
        if (serial1_->PortOpen()) {
            serial1_->setPortOpen(false);
        }
    }
    reconnect_->cancel();
    if (logOpen()) {
        closeLog_();
    }
    endProgram_();
}

void frmTerminal::endWithoutAsking() {
    closedByUser_ = true;
    reconnect_->cancel();
    if (serial1_->PortOpen()) {
        serial1_->setPortOpen(false);
    }
    if (logOpen()) {
        closeLog_();
    }
    endProgram_();
}

void frmTerminal::closeEvent(QCloseEvent* event) {
    bool cancel = false;
    Form_Unload(cancel);
    if (cancel) {
        event->ignore();
    } else {
        event->accept();
    }
}

void frmTerminal::mnuFileExit_Click() {
    // Nobody reads the cancel flag afterwards: after Abort the program simply goes on.
    bool scratch = false;
    Form_Unload(scratch);
}

bool frmTerminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        Form_Resize();
    } else if (watched == txtTerm_ && event->type() == QEvent::PaletteChange) {
        // Setting the colour changes the palette again; then it is already the one wanted.
        const QColor wanted = textViewColourFor(txtTerm_->palette().color(QPalette::Base));
        if (txtTerm_->textColor() != wanted) {
            txtTerm_->setTextColor(wanted);
        }
    } else if (watched == imgConnected_ || watched == imgNotConnected_ || watched == imgWaiting_) {
        // A click is a press and a release on the lamp. The second press of a double click
        // comes as a double-click event and starts no click, so a double click toggles once
        // (a second toggle would pulse DTR, which resets many boards).
        // Only a mouse event may be read as one: the lamps get paint and show events too.
        const auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse != nullptr) {
            lampPressed_ = mouse->button() == Qt::LeftButton ? watched : nullptr;
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && mouse != nullptr) {
            const auto* lamp = static_cast<QWidget*>(watched);
            const bool click = lampPressed_ != nullptr && mouse->button() == Qt::LeftButton &&
                               lamp->rect().contains(mouse->position().toPoint());
            lampPressed_ = nullptr;
            if (click) {
                portOpenCommand();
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

void frmTerminal::txtTerm_KeyPress(int& keyAscii) {
    if (!keyPath_->sendsKeys()) {
        return;
    }
    // A refused write is shown rather than left to escape the key handler.
    keyPath_->send(keyAscii == '\r' ? lineEndBytes(keyPath_->enterSends())
                                    : QByteArray(1, static_cast<char>(keyAscii)));
    // While waiting for the device nothing is shown as if it were sent.
    if (EchoOn && !reconnect_->waiting()) {
        return;
    }
    txtTerm_->setSelStart(txtTerm_->length());
    keyAscii = 0;
}

QString frmTerminal::txtTerm_TextTyped(const QString& text) {
    const QByteArray bytes = typedBytesOf(text, keyPath_->enterSends());
    keyPath_->send(bytes);
    if (EchoOn && !reconnect_->waiting()) {
        return echoTextOf(bytes);
    }
    txtTerm_->setSelStart(txtTerm_->length());
    return QString();
}

void frmTerminal::mnuOpen_Click() {
    // The click toggled the check mark by itself; only Port Open decides it.
    mnuOpen_->setChecked(portOpenChecked_);
    portOpenCommand();
}

void frmTerminal::portOpenCommand() {
    if (reconnect_->waiting()) {
        reconnect_->cancel();
        return;
    }
    togglePortOpen();
}

void frmTerminal::togglePortOpen() {
    // Anything that opens the port itself (a dial) ends a wait first.
    reconnect_->cancel();
    closedByUser_ = serial1_->PortOpen();
    FailureTrap().attemptOrReport(prompts(),
                                  [this] { serial1_->setPortOpen(!serial1_->PortOpen()); });
    syncPortIndicators();
}

void frmTerminal::syncPortIndicators() {
    const bool open = serial1_->PortOpen();
    setPortOpenChecked(open);
    setCommandEnabled(kCmdTransmitTextFile, open);
    syncProtocolEntries();
    setCommandEnabled(kCmdDialPhoneNumber, true);
    setCommandEnabled(kCmdHangUpPhone, open);
    raiseLamp(open ? Lamp::Connected : reconnect_->waiting() ? Lamp::Waiting : Lamp::NotConnected);
    updateTitle();
    setPanelText(kPanelSettings, open ? kSettingsPrefix + serial1_->Settings() : kSettingsPrefix);
    if (views_) {
        views_->syncPortState(open);
    }
    if (open) {
        StartConnectTimer();
    } else {
        StopConnectTimer();
    }
}

void frmTerminal::StartConnectTimer() {
    connectStart_ = clock_();
    connectClock_->start();
    if (views_) {
        views_->portOpened();
    }
}

void frmTerminal::StopConnectTimer() {
    connectClock_->stop();
    setPanelText(kPanelConnectTime, QString());
}

void frmTerminal::Timer1_Timer() {
    setPanelText(kPanelConnectTime, connectTimeText(connectStart_.msecsTo(clock_())));
}

void frmTerminal::Timer2_Timer() {
    // Timer2 is single-shot: it has already stopped itself. While waiting for a vanished
    // device the panel goes back to saying so.
    setPanelText(kPanelStatus, reconnect_->waiting() ? kStatusPrefix + reconnect_->waitingStatus()
                                                     : kStatusPrefix);
}

void frmTerminal::enableStatusReset() {
    statusReset_->start();
}

void frmTerminal::setCommandEnabled(const QString& key, bool enabled) {
    if (QAction* entry = pairMenuEntries_.value(key)) {
        entry->setEnabled(enabled);
    }
    if (QAction* button = pairButtons_.value(key)) {
        button->setEnabled(enabled);
    }
}

bool frmTerminal::isCommandEnabled(const QString& key) const {
    const QAction* entry = pairMenuEntries_.value(key);
    return entry != nullptr && entry->isEnabled();
}

void frmTerminal::setPanelText(const QString& key, const QString& text) {
    if (PanelLabel* panel = panels_.value(key)) {
        panel->setPanelText(text);
    }
}

QString frmTerminal::panelText(const QString& key) const {
    const PanelLabel* panel = panels_.value(key);
    return panel != nullptr ? panel->text() : QString();
}

void frmTerminal::setCaption(const QString& caption) {
    caption_ = caption;
    updateTitle();
}

void frmTerminal::updateTitle() {
    setWindowTitle(windowTitleFor(caption_, serial1_->PortOpen(), serial1_->devicePath()));
}

void frmTerminal::raiseLamp(Lamp lamp) {
    if (lamp == Lamp::Waiting && reconnect_) {
        // The Status panel is narrow at the window's first size; the amber lamp's tip always
        // names the awaited device in full.
        imgWaiting_->setToolTip(reconnect_->waitingStatus() +
                                QStringLiteral("; click to stop waiting"));
    }
    (lamp == Lamp::Connected      ? imgConnected_
     : lamp == Lamp::NotConnected ? imgNotConnected_
                                  : imgWaiting_)
        ->raise();
}

void frmTerminal::setPortOpenChecked(bool checked) {
    portOpenChecked_ = checked;
    mnuOpen_->setChecked(checked);
    // The properties dialog reopens the port through here, perhaps on another device.
    updateTitle();
}

void frmTerminal::setDtrChecked(bool checked) {
    dtrChecked_ = checked;
    mnuDTREnable_->setChecked(checked);
}

TextBox& frmTerminal::terminalArea() {
    return *txtTerm_;
}

bool frmTerminal::logOpen() const {
    return captureLog_->LogFileNumber() != 0;
}

void frmTerminal::writeLog(const QString& chunk) {
    // In the raw format the log has the received bytes already.
    if (views_->logFormat() == LogFormat::AsShown) {
        captureLog_->write(views_->logTextOf(chunk));
    }
}

void frmTerminal::holdLog() {
    captureLog_->hold();
}

void frmTerminal::flushLog() {
    captureLog_->flush();
}

void frmTerminal::bytesReceived(const QByteArray& bytes) {
    views_->received(bytes);
    if (views_->logFormat() == LogFormat::Raw && logOpen()) {
        captureLog_->writeRaw(views_->logBytesOf(bytes));
    }
}

// Commands of the other subsystems; each is one call into the subsystem that owns it.
void frmTerminal::openLogFile() {
    captureLog_->openLog();
}

void frmTerminal::openLogAt(const QString& path) {
    captureLog_->openLogAt(path);
}

void frmTerminal::closeLogFile() {
    captureLog_->closeLog();
}

void frmTerminal::transmitTextFile() {
    transmitter_->TransmitTextFile();
}

void frmTerminal::sendProtocolFile() {
    protocols_->SendFile();
}

void frmTerminal::receiveProtocolFile() {
    protocols_->ReceiveFile();
}

void frmTerminal::toggleZmodemAutoStart() {
    protocols_->setAutoStart(mnuZmodemAutoStart_->isChecked());
}

void frmTerminal::syncProtocolEntries() {
    if (mnuSendProtocol_ == nullptr || !protocols_) {
        return;
    }
    const bool usable = serial1_->PortOpen() && !protocols_->running();
    mnuSendProtocol_->setEnabled(usable);
    mnuReceiveProtocol_->setEnabled(usable);
}

void frmTerminal::dialPhoneNumber() {
    modemCalls_->DialPhoneNumber();
}

void frmTerminal::hangUpPhone() {
    reconnect_->cancel();
    closedByUser_ = true;
    modemCalls_->HangUpPhone();
}

void frmTerminal::showProperties() {
    // Modal: the main window takes no input until the dialog is unloaded.
    const int portBefore = serial1_->CommPort();
    const QString deviceBefore = PortMap::storedDevice(portBefore);
    frmProperties dialog(*serial1_, *this, this, hotplug_.get());
    dialog.exec();
    // A wait for the old device ends when the port now names another one.
    if (reconnect_->waiting() &&
        (serial1_->CommPort() != portBefore || PortMap::storedDevice(portBefore) != deviceBefore)) {
        reconnect_->cancel();
    } else if (reconnect_->waiting()) {
        // The return opens with the settings chosen; the panel says so meanwhile.
        setPanelText(kPanelSettings, kSettingsPrefix + serial1_->Settings());
    }
}

void frmTerminal::editInputLen() {
    lineControl_->InputLen();
}

void frmTerminal::editRThreshold() {
    lineControl_->RThreshold();
}

void frmTerminal::editSThreshold() {
    lineControl_->SThreshold();
}

void frmTerminal::editParityReplace() {
    lineControl_->ParityReplace();
}

void frmTerminal::toggleDTREnable() {
    // The click toggled the check mark by itself; it shows what DTREnable is set to.
    mnuDTREnable_->setChecked(dtrChecked_);
    lineControl_->DTREnable();
}

void frmTerminal::showCDHolding() {
    lineControl_->CDHolding();
}

void frmTerminal::showCTSHolding() {
    lineControl_->CTSHolding();
}

void frmTerminal::showDSRHolding() {
    lineControl_->DSRHolding();
}

void frmTerminal::showAbout() {
    // Modeless, one instance: the main window stays usable.
    frmAbout::showAbout(this)->setPrompts(prompts());
}

}  // namespace lumarc
