#include "session/PortSession.h"

#include "common/AppTitle.h"
#include "common/EventPump.h"
#include "common/FailureTrap.h"
#include "common/SettingsStore.h"
#include "config/DeviceSettings.h"
#include "config/LineControlCommands.h"
#include "config/frmProperties.h"
#include "modem/ModemCalls.h"
#include "receive/AutoReconnect.h"
#include "receive/CommEventHandler.h"
#include "serial/PortMap.h"
#include "serial/SerialDevice.h"
#include "serial/hotplug/HotplugSource.h"
#include "session/SharedTick.h"
#include "terminal/KeyPath.h"
#include "terminal/TerminalArea.h"
#include "terminal/TerminalRules.h"
#include "terminal/views/TerminalViews.h"
#include "terminal/views/ViewRules.h"
#include "transfer/CaptureLog.h"
#include "transfer/TextFileTransmitter.h"
#include "transfer/protocols/ProtocolCommands.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

namespace lumarc {
namespace {

constexpr int kStatusResetMs = 2000;

// A saved value of section "Properties" as text, the device's own where it has one. An INI value
// holding commas that was written by hand without quotes comes back as a list; it is the same
// text.
QString savedValue(QSettings& store, const QString& key, const QString& device) {
    const QVariant value = savedValueFor(store, kPropertiesSection, key, device);
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

}  // namespace

PortSession::PortSession(Parts parts)
    : prompts_(parts.prompts),
      clock_(parts.clock ? std::move(parts.clock)
                         : Clock([] { return QDateTime::currentDateTime(); })),
      tick_(parts.tick),
      hotplug_(parts.hotplug) {
    if (tick_ == nullptr) {
        ownTick_ = std::make_unique<SharedTick>();
        tick_ = ownTick_.get();
    }
    connect(tick_, &SharedTick::tick, this, [this] {
        if (tick_->running(this)) {
            Timer1_Timer();
        }
    });
    serial1_ =
        std::make_unique<SerialComponent>(std::move(parts.device), std::move(parts.resolver));
    page_ = new QWidget(parts.pageParent);
    page_->setObjectName(QStringLiteral("portPage"));
    page_->installEventFilter(this);
    statusReset_ = new QTimer(page_);
    statusReset_->setObjectName(QStringLiteral("Timer2"));
    statusReset_->setInterval(kStatusResetMs);
    statusReset_->setSingleShot(true);
    connect(statusReset_, &QTimer::timeout, this, &PortSession::Timer2_Timer);

    commEvents_ = std::make_unique<CommEventHandler>(*this, *serial1_);
    connect(serial1_.get(), &SerialComponent::OnComm, commEvents_.get(), &CommEventHandler::OnComm);
    connect(serial1_.get(), &SerialComponent::deviceProgress, this,
            [this](const QString& text) { setPanelText(kPanelStatus, kStatusPrefix + text); });
    connect(serial1_.get(), &SerialComponent::lineSignalsChanged, this,
            [this] { Q_EMIT chromeChanged(ChromePart::LineSignals, QString()); });
    captureLog_ = std::make_unique<CaptureLog>(*this, *prompts_, openLog_);
    transmitter_ = std::make_unique<TextFileTransmitter>(*this, *serial1_, openLog_);
    modemCalls_ = std::make_unique<ModemCalls>(*this, *serial1_);
    lineControl_ = std::make_unique<LineControlCommands>(*serial1_, *this);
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
    closeLog_ = [this] { closeLogFile(); };

    openLog_.defaultExt = QStringLiteral("LOG");
    openLog_.title = QStringLiteral("Open Communications Log File");
    openLog_.filter = QStringLiteral("Log File (*.log)|*.log;");

    txtTerm_ = new TerminalArea(page_);
    // A theme changed while running gives the Text view a new background; its blue follows.
    txtTerm_->installEventFilter(this);
    txtTerm_->setKeyPressHandler([this](int& keyAscii) { txtTerm_KeyPress(keyAscii); });
    txtTerm_->setTextHandler([this](const QString& text) { return txtTerm_TextTyped(text); },
                             [this] { return keyPath_->sendsKeys(); });
    txtTerm_->setAccessibleName(QStringLiteral("Terminal"));
    txtTerm_->setAccessibleDescription(
        QStringLiteral("Received text; what is typed here is sent to the port while it is open"));
    views_ = std::make_unique<TerminalViews>(page_, *txtTerm_, *keyPath_, *serial1_, *captureLog_,
                                             *this);
    views_->makeMenu(page_);
    // A wait for a vanished device and its return leave a mark in the shown view.
    connect(reconnect_.get(), &AutoReconnect::waitingBegan, views_.get(),
            &TerminalViews::markWaiting);
    connect(reconnect_.get(), &AutoReconnect::reconnected, views_.get(),
            &TerminalViews::markReconnected);
    protocols_ = std::make_unique<ProtocolCommands>(*this, *serial1_, *commEvents_);
    connect(protocols_.get(), &ProtocolCommands::runningChanged, this,
            &PortSession::syncProtocolEntries);

    caption_ = QStringLiteral("%1 Ver %2.%3")
                   .arg(kAppTitle)
                   .arg(LUMARC_VERSION_MAJOR)
                   .arg(LUMARC_VERSION_MINOR);
    panels_ = {{kPanelStatus, kStatusPanelStart}, {kPanelSettings, kSettingsPanelStart}};
    // The commands that need a log, an open port or a call start disabled.
    PortSession::setCommandEnabled(kCmdCloseLogFile, false);
    PortSession::setCommandEnabled(kCmdHangUpPhone, false);
    PortSession::setCommandEnabled(kCmdTransmitTextFile, false);
}

PortSession::~PortSession() {
    tick_->leave(this);
    // The subsystems go first (in reverse order of making), then the widgets they used.
    protocols_.reset();
    views_.reset();
    keyPath_.reset();
    reconnect_.reset();
    lineControl_.reset();
    modemCalls_.reset();
    transmitter_.reset();
    captureLog_.reset();
    commEvents_.reset();
    delete page_;
}

QString PortSession::deviceKey() const {
    return deviceKeyOfPort(*serial1_);
}

void PortSession::deviceChanged() {
    views_->setDeviceKey(deviceKey());
    announceTitle();
}

QMenu* PortSession::viewMenu() const {
    return views_->menu();
}

QList<QMenu*> PortSession::menus() const {
    return {views_->editMenu(), views_->connectionMenu(), views_->menu()};
}

void PortSession::load(std::optional<int> port) {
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
    trap.attempt([this] { PortSession::raiseLamp(Lamp::NotConnected); });

    [&] {
        const std::unique_ptr<QSettings> store = openSettingsStore();
        const QString commPort = savedValue(*store, kSavedCommPort, QString());
        std::optional<int> chosenPort = port;
        if (!port && !commPort.isEmpty()) {
            FailureTrap().attempt([&] { chosenPort = commPortFromSaved(commPort); });
        }
        // The device the number leads to decides whose values are read.
        const QString device = deviceKeyOfPort(*serial1_, chosenPort);
        views_->setDeviceKey(device);
        const auto read = [&](const QString& key) { return savedValue(*store, key, device); };
        const QString settings = read(kSavedSettings);
        if (!settings.isEmpty()) {
            trap.attempt([&] { serial1_->setSettings(settings); });
            if (trap.failed()) {
                trap.report(prompts());
                return;
            }
        }
        // No checkpoint here: a refused port number is reported only by the flow control's.
        if (port) {
            trap.attempt([&] { serial1_->setCommPort(*port); });
        } else if (!commPort.isEmpty()) {
            trap.attempt([&] { serial1_->setCommPort(commPortFromSaved(commPort)); });
        }
        const QString handshaking = read(kSavedHandshaking);
        if (!handshaking.isEmpty()) {
            trap.attempt([&] { serial1_->setHandshaking(handshakingFromSaved(handshaking)); });
            if (trap.failed()) {
                trap.report(prompts());
                return;
            }
        }
        if (const std::optional<bool> echo = echoFromSaved(read(kSavedEcho))) {
            flags_.echoOn = *echo;
        }
    }();
    views_->load();
    // The mark shows the component's DTREnable from the start (DTR is raised on open).
    PortSession::setDtrChecked(serial1_->DTREnable());
    buildReconnectEntry();
    syncProtocolEntries();
    Q_EMIT chromeChanged(ChromePart::ZmodemAutoStart, QString());
}

void PortSession::buildReconnectEntry() {
    if (mnuReconnect_ != nullptr) {
        return;
    }
    // Reconnecting acts on the port: it goes last in the Connection menu.
    QMenu* connection = views_->connectionMenu();
    connection->addSeparator()->setObjectName(QStringLiteral("ViewBarReconnect"));
    mnuReconnect_ = connection->addAction(QStringLiteral("&Reconnect automatically"));
    mnuReconnect_->setObjectName(QStringLiteral("mnuReconnect"));
    mnuReconnect_->setCheckable(true);
    const std::unique_ptr<QSettings> store = openSettingsStore();
    const QVariant saved =
        store->value(kReconnectSection + QLatin1Char('/') + kSavedReconnectAutomatically);
    const bool on = !saved.isValid() || saved.toString() != kSavedFalse;
    reconnect_->setEnabled(on);
    mnuReconnect_->setChecked(on);
    connect(mnuReconnect_, &QAction::triggered, this, &PortSession::toggleReconnect);
}

void PortSession::toggleReconnect(bool on) {
    reconnect_->setEnabled(on);
    if (settingsReadOnly()) {
        return;
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->setValue(kReconnectSection + QLatin1Char('/') + kSavedReconnectAutomatically,
                    on ? kSavedTrue : kSavedFalse);
    FailureTrap().attemptOrReport(prompts(), [&] { saveSettings(*store); });
}

int PortSession::addWatcher(Watcher watcher) {
    return commEvents_->addReceivedWatch(std::move(watcher));
}

void PortSession::removeWatcher(int number) {
    commEvents_->removeReceivedWatch(number);
}

bool PortSession::drained() const {
    return !serial1_->PortOpen() || serial1_->OutBufferCount() == 0;
}

bool PortSession::closeForExit(int drainDeadlineMs) {
    const QScopedValueRollback inClose(closing_, true);
    if (serial1_->PortOpen()) {
        closedByUser_ = true;
        while (!pumpEventsUntil([this] { return drained(); }, drainDeadlineMs)) {
            const int answer =
                prompts().MsgBox(kDataCannotBeSent, kMbAbortRetryIgnore | kMbQuestion, QString());
            if (answer == kAnswerIgnore) {
                break;
            }
            if (answer != kAnswerRetry) {
                // The session goes on with the port as it was.
                closedByUser_ = false;
                return false;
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
    return true;
}

void PortSession::closeWithoutAsking() {
    closedByUser_ = true;
    reconnect_->cancel();
    if (serial1_->PortOpen()) {
        serial1_->setPortOpen(false);
    }
    if (logOpen()) {
        closeLog_();
    }
}

bool PortSession::transferRunning() const {
    return protocols_->running() || transmitter_->sending();
}

bool PortSession::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_ && event->type() == QEvent::Resize) {
        views_->setGeometry(page_->rect());
    } else if (watched == txtTerm_ && event->type() == QEvent::PaletteChange) {
        // Setting the colour changes the palette again; then it is already the one wanted.
        const QColor wanted = textViewColourFor(txtTerm_->palette().color(QPalette::Base));
        if (txtTerm_->textColor() != wanted) {
            txtTerm_->setTextColor(wanted);
        }
    }
    return QObject::eventFilter(watched, event);
}

void PortSession::txtTerm_KeyPress(int& keyAscii) {
    if (!keyPath_->sendsKeys()) {
        return;
    }
    // A refused write is shown rather than left to escape the key handler.
    keyPath_->send(keyAscii == '\r' ? lineEndBytes(keyPath_->enterSends())
                                    : QByteArray(1, static_cast<char>(keyAscii)));
    // While waiting for the device nothing is shown as if it were sent.
    if (flags_.echoOn && !reconnect_->waiting()) {
        return;
    }
    txtTerm_->setSelStart(txtTerm_->length());
    keyAscii = 0;
}

QString PortSession::txtTerm_TextTyped(const QString& text) {
    const QByteArray bytes = typedBytesOf(text, keyPath_->enterSends());
    keyPath_->send(bytes);
    if (flags_.echoOn && !reconnect_->waiting()) {
        return echoTextOf(bytes);
    }
    txtTerm_->setSelStart(txtTerm_->length());
    return QString();
}

void PortSession::portOpenCommand() {
    if (reconnect_->waiting()) {
        reconnect_->cancel();
        return;
    }
    togglePortOpen();
}

void PortSession::togglePortOpen() {
    // Anything that opens the port itself (a dial) ends a wait first.
    reconnect_->cancel();
    closedByUser_ = serial1_->PortOpen();
    FailureTrap().attemptOrReport(prompts(), [this] {
        if (serial1_->PortOpen()) {
            serial1_->setPortOpen(false);
            return;
        }
        try {
            serial1_->setPortOpen(true);
        } catch (const Failure& failure) {
            // Another tab of this window holds the device: say which.
            QString path;
            FailureTrap().attempt([&] { path = serial1_->pathToOpen(); });
            const QString holder = holderOf_ && !path.isEmpty() ? holderOf_(path) : QString();
            if (holder.isEmpty()) {
                throw;
            }
            throw Failure(failure.number(),
                          failure.text() + QStringLiteral(" (open in the tab %1)").arg(holder));
        }
    });
    syncPortIndicators();
}

void PortSession::syncPortIndicators() {
    const bool open = serial1_->PortOpen();
    setPortOpenChecked(open);
    setCommandEnabled(kCmdTransmitTextFile, open);
    syncProtocolEntries();
    setCommandEnabled(kCmdDialPhoneNumber, true);
    setCommandEnabled(kCmdHangUpPhone, open);
    raiseLamp(open ? Lamp::Connected : reconnect_->waiting() ? Lamp::Waiting : Lamp::NotConnected);
    Q_EMIT chromeChanged(ChromePart::Title, QString());
    setPanelText(kPanelSettings, open ? kSettingsPrefix + serial1_->Settings() : kSettingsPrefix);
    views_->syncPortState(open);
    if (open) {
        StartConnectTimer();
    } else {
        StopConnectTimer();
    }
}

void PortSession::StartConnectTimer() {
    connectStart_ = clock_();
    tick_->join(this);
    views_->portOpened();
}

void PortSession::StopConnectTimer() {
    tick_->leave(this);
    setPanelText(kPanelConnectTime, QString());
}

void PortSession::Timer1_Timer() {
    setPanelText(kPanelConnectTime, connectTimeText(connectStart_.msecsTo(clock_())));
}

void PortSession::Timer2_Timer() {
    // Timer2 is single-shot: it has already stopped itself. While waiting for a vanished
    // device the panel goes back to saying so.
    setPanelText(kPanelStatus, reconnect_->waiting() ? kStatusPrefix + reconnect_->waitingStatus()
                                                     : kStatusPrefix);
}

void PortSession::enableStatusReset() {
    statusReset_->start();
}

void PortSession::setCommandEnabled(const QString& key, bool enabled) {
    commands_.insert(key, enabled);
    Q_EMIT chromeChanged(ChromePart::Command, key);
}

bool PortSession::isCommandEnabled(const QString& key) const {
    return commands_.value(key, true);
}

void PortSession::setPanelText(const QString& key, const QString& text) {
    QString& kept = panels_[key];
    if (kept == text) {
        return;
    }
    kept = text;
    Q_EMIT chromeChanged(ChromePart::Panel, key);
}

QString PortSession::panelText(const QString& key) const {
    return panels_.value(key);
}

void PortSession::setCaption(const QString& caption) {
    caption_ = caption;
    Q_EMIT chromeChanged(ChromePart::Title, QString());
}

QString PortSession::title() const {
    return windowTitleFor(caption_, serial1_->PortOpen(), serial1_->devicePath());
}

QString PortSession::shortName() const {
    QString device = serial1_->devicePath();
    if (device.isEmpty()) {
        device = PortMap::storedDevice(serial1_->CommPort());
    }
    const QString name = device.isEmpty() ? QStringLiteral("COM%1").arg(serial1_->CommPort())
                         : device.contains(QStringLiteral("://")) ? device
                                                                  : QFileInfo(device).fileName();
    return name + QStringLiteral(" · ") + serial1_->Settings().section(QLatin1Char(','), 0, 0);
}

void PortSession::raiseLamp(Lamp lamp) {
    lamp_ = lamp;
    Q_EMIT chromeChanged(ChromePart::Lamp, QString());
}

QString PortSession::waitingTip() const {
    // The Status panel is narrow at the window's first size; the amber lamp's tip always names
    // the awaited device in full.
    return reconnect_->waitingStatus() + QStringLiteral("; click to stop waiting");
}

void PortSession::setPortOpenChecked(bool checked) {
    portOpenChecked_ = checked;
    Q_EMIT chromeChanged(ChromePart::PortOpenCheck, QString());
    // The properties dialog reopens the port through here, perhaps on another device.
    Q_EMIT chromeChanged(ChromePart::Title, QString());
}

void PortSession::setDtrChecked(bool checked) {
    dtrChecked_ = checked;
    Q_EMIT chromeChanged(ChromePart::DtrCheck, QString());
}

TextBox& PortSession::terminalArea() {
    return *txtTerm_;
}

QWidget* PortSession::dialogParent() {
    return page_->window();
}

bool PortSession::logOpen() const {
    return captureLog_->LogFileNumber() != 0;
}

void PortSession::writeLog(const QString& chunk) {
    // In the raw format the log has the received bytes already.
    captureLog_->writeShown(chunk);
}

void PortSession::holdLog() {
    captureLog_->hold();
}

void PortSession::flushLog() {
    captureLog_->flush();
}

void PortSession::bytesReceived(const QByteArray& bytes) {
    // The raw sinks: the views that take bytes, the raw log, the timeline.
    views_->received(bytes);
    captureLog_->writeReceived(bytes);
    Q_EMIT received(bytes);
}

void PortSession::openLogFile() {
    captureLog_->openLog();
}

void PortSession::openLogAt(const QString& path) {
    captureLog_->openLogAt(path);
}

void PortSession::closeLogFile() {
    captureLog_->closeLog();
}

void PortSession::transmitTextFile() {
    transmitter_->TransmitTextFile();
}

void PortSession::sendProtocolFile() {
    protocols_->SendFile();
}

void PortSession::receiveProtocolFile() {
    protocols_->ReceiveFile();
}

void PortSession::setZmodemAutoStart(bool on) {
    protocols_->setAutoStart(on);
    Q_EMIT chromeChanged(ChromePart::ZmodemAutoStart, QString());
}

bool PortSession::protocolEntriesUsable() const {
    return serial1_->PortOpen() && !protocols_->running();
}

void PortSession::syncProtocolEntries() {
    if (!protocols_) {
        return;
    }
    Q_EMIT chromeChanged(ChromePart::ProtocolEntries, QString());
}

void PortSession::dialPhoneNumber() {
    modemCalls_->DialPhoneNumber();
}

void PortSession::hangUpPhone() {
    reconnect_->cancel();
    closedByUser_ = true;
    modemCalls_->HangUpPhone();
}

void PortSession::showProperties() {
    // Modal: the window takes no input until the dialog is unloaded.
    const int portBefore = serial1_->CommPort();
    const QString deviceBefore = PortMap::storedDevice(portBefore);
    frmProperties dialog(*serial1_, *this, dialogParent(), hotplug_);
    if (holderOf_) {
        dialog.setHolderOf(holderOf_);
    }
    dialog.exec();
    // A wait for the old device ends when the port now names another one.
    if (reconnect_->waiting() &&
        (serial1_->CommPort() != portBefore || PortMap::storedDevice(portBefore) != deviceBefore)) {
        reconnect_->cancel();
    } else if (reconnect_->waiting()) {
        // The return opens with the settings chosen; the panel says so meanwhile.
        setPanelText(kPanelSettings, kSettingsPrefix + serial1_->Settings());
    }
    // The tab's name, the title and whose View choices are kept follow a new device or speed.
    deviceChanged();
}

void PortSession::announceTitle() {
    Q_EMIT chromeChanged(ChromePart::Title, QString());
}

void PortSession::editInputLen() {
    lineControl_->InputLen();
}

void PortSession::editRThreshold() {
    lineControl_->RThreshold();
}

void PortSession::editSThreshold() {
    lineControl_->SThreshold();
}

void PortSession::editParityReplace() {
    lineControl_->ParityReplace();
}

void PortSession::toggleDTREnable() {
    lineControl_->DTREnable();
}

void PortSession::toggleRTS() {
    FailureTrap().attemptOrReport(prompts(),
                                  [this] { serial1_->setRTSEnable(!serial1_->RTSEnable()); });
}

void PortSession::showCDHolding() {
    lineControl_->CDHolding();
}

void PortSession::showCTSHolding() {
    lineControl_->CTSHolding();
}

void PortSession::showDSRHolding() {
    lineControl_->DSRHolding();
}

}  // namespace lumarc
