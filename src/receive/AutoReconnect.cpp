#include "receive/AutoReconnect.h"

#include "common/FailureTrap.h"
#include "common/TerminalHost.h"
#include "serial/SerialComponent.h"
#include "serial/hotplug/HotplugSource.h"

#include <QFileInfo>

#include <algorithm>

namespace lumarc {
namespace {

// A new device node may be refused for a moment (udev still setting its group, a driver
// still starting): so many tries this far apart after each report.
constexpr int kSettleRetries = 4;
constexpr int kSettleRetryMs = 500;
// A device outside the file system is retried from this interval, doubling to the cap.
constexpr int kRemoteFirstRetryMs = 1000;
constexpr int kRemoteRetryCapMs = 30000;
// While a reopened network port connects, it is looked at this often.
constexpr int kConfirmCheckMs = 100;

}  // namespace

QString waitingText(const QString& path, const QString& lastCause) {
    const QString waiting = QStringLiteral("Waiting for %1 to return").arg(path);
    return lastCause.isEmpty() ? waiting
                               : QStringLiteral("%1; last try: %2").arg(waiting, lastCause);
}

QString notSentWhileWaitingText(const QString& path) {
    return QStringLiteral("Not sent: waiting for %1 to return").arg(path);
}

AutoReconnect::AutoReconnect(TerminalHost& host, SerialComponent& serial, HotplugSource& hotplug,
                             QObject* parent)
    : QObject(parent),
      host_(host),
      serial_(serial),
      hotplug_(hotplug),
      identityOf_([](const QString& path) { return systemDeviceIdentity(path); }) {
    retry_.setSingleShot(true);
    connect(&serial_, &SerialComponent::portOpened, this, [this] {
        // A return keeps the identity it was compared with; any other open learns it anew.
        if (!waiting_) {
            const QString path = serial_.devicePath();
            opened_ = path.startsWith(QLatin1Char('/')) ? identityOf_(path) : DeviceIdentity{};
        }
    });
    connect(&retry_, &QTimer::timeout, this, &AutoReconnect::tryReturn);
    connect(&hotplug_, &HotplugSource::devicesChanged, this, [this] {
        if (waiting_ && inFileSystem_) {
            retriesLeft_ = kSettleRetries;
            tryReturn();
        }
    });
}

void AutoReconnect::setEnabled(bool on) {
    enabled_ = on;
    if (!on && waiting_) {
        cancel();
    }
}

bool AutoReconnect::deviceGone() {
    const QString path = serial_.devicePath();
    if (!enabled_ || path.isEmpty() || serial_.PortOpen()) {
        return false;
    }
    if (waiting_ && confirming_) {
        // The reopened network port could not connect: wait on, a while longer each time.
        confirming_ = false;
        // Before the indicators: the waiting lamp's tip says why too.
        lastCause_ = serial_.deviceFailureCause();
        host_.syncPortIndicators();
        host_.setPanelText(kPanelSettings, kSettingsPrefix + serial_.Settings());
        host_.setPanelText(kPanelStatus, kStatusPrefix + waitingStatus());
        retryRemoteLater();
        return true;
    }
    // A port that never was open has nothing to return to: its open failed. A vanished
    // pseudo-terminal does not return: its number goes to the next program that asks.
    if (serial_.deviceNeverConnected() || opened_.kind == DeviceIdentity::Kind::PseudoTerminal) {
        return false;
    }
    waiting_ = true;
    path_ = path;
    lastCause_.clear();
    inFileSystem_ = path.startsWith(QLatin1Char('/'));
    hotplug_.watchPath(inFileSystem_ ? path : QString());
    // The closed state first (check mark, commands, clock), then what differs while waiting.
    host_.syncPortIndicators();
    host_.raiseLamp(Lamp::Waiting);
    host_.setPanelText(kPanelSettings, kSettingsPrefix + serial_.Settings());
    host_.setPanelText(kPanelStatus, kStatusPrefix + waitingText(path_));
    if (inFileSystem_) {
        // The node may still be there, or already back (a quick reset).
        retriesLeft_ = kSettleRetries;
        scheduleRetries();
    } else {
        remoteRetryMs_ = kRemoteFirstRetryMs;
        retry_.start(remoteRetryMs_);
    }
    Q_EMIT waitingBegan(path_);
    return true;
}

void AutoReconnect::cancel() {
    if (!waiting_) {
        return;
    }
    if (confirming_) {
        // Still connecting: the attempt is given up with the wait.
        FailureTrap trap;
        trap.attempt([this] { serial_.setPortOpen(false); });
    }
    stopWaiting();
    host_.syncPortIndicators();
    host_.setPanelText(kPanelStatus, kStatusPrefix);
}

void AutoReconnect::stopWaiting() {
    waiting_ = false;
    confirming_ = false;
    retry_.stop();
    retriesLeft_ = 0;
    hotplug_.watchPath(QString());
}

void AutoReconnect::showLastCause(const QString& cause) {
    lastCause_ = cause;
    host_.setPanelText(kPanelStatus, kStatusPrefix + waitingStatus());
}

void AutoReconnect::retryRemoteLater() {
    remoteRetryMs_ = std::min(remoteRetryMs_ * 2, kRemoteRetryCapMs);
    retry_.start(remoteRetryMs_);
}

void AutoReconnect::scheduleRetries() {
    if (retriesLeft_ > 0) {
        --retriesLeft_;
        retry_.start(kSettleRetryMs);
    }
}

void AutoReconnect::tryReturn() {
    if (!waiting_) {
        return;
    }
    if (serial_.PortOpen()) {
        if (confirming_) {
            // A connection that failed is not back: its going-away event is on the way.
            if (serial_.deviceConnecting() || !serial_.deviceFailure().isEmpty()) {
                retry_.start(kConfirmCheckMs);
            } else {
                announceReturn();
            }
            return;
        }
        // Opened another way meanwhile; the window already shows it.
        stopWaiting();
        return;
    }
    if (inFileSystem_ && !QFileInfo::exists(path_)) {
        retry_.stop();
        return;
    }
    if (inFileSystem_) {
        const DeviceIdentity now = identityOf_(path_);
        if (!sameDevice(opened_, now)) {
            // Not taken; a settling device may still become readable as itself.
            showLastCause(QStringLiteral("%1 is there instead, not taken").arg(identityText(now)));
            host_.raiseLamp(Lamp::Waiting);
            scheduleRetries();
            return;
        }
    }
    FailureTrap trap;
    trap.attempt([this] { serial_.reopenDevice(); });
    if (trap.failed()) {
        if (inFileSystem_) {
            scheduleRetries();
        } else {
            showLastCause(trap.current().text());
            retryRemoteLater();
        }
        return;
    }
    if (serial_.deviceConnecting()) {
        // Open, but not back until the connection is made; a refusal comes as the device
        // going away again.
        confirming_ = true;
        retry_.start(kConfirmCheckMs);
        return;
    }
    announceReturn();
}

void AutoReconnect::announceReturn() {
    stopWaiting();
    host_.syncPortIndicators();
    host_.setPanelText(kPanelStatus, kStatusPrefix + kReconnected);
    host_.enableStatusReset();
    Q_EMIT reconnected();
}

}  // namespace lumarc
