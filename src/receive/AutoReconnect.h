#pragma once
// "Reconnect automatically": when the open port's device vanishes, the port waits for it to
// return instead of asking the user, and reopens it when it does.
//
// Owns the waiting state. While waiting the port is closed, the lamp is amber, the Status panel
// says what is awaited, the connect clock is stopped, and everything received and the log stay
// as they are. Only the hot-plug source wakes the wait (and a few retries right after one of
// its reports, or right after the vanishing, while a device node settles); nothing polls. A
// path that is not in the file system (a network device) is retried on a slowing timer instead
// (1, 2, 4 … 30 s), and the Status panel shows why the last try failed.
// The return reopens the same path with the same settings, flow control, DTR and RTS, and only
// when what is there is the device that was opened (DeviceIdentity, read at each open); another
// device at the path is not taken, and the Status panel says what it is.

#include "serial/hotplug/DeviceIdentity.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace lumarc {

class HotplugSource;
class SerialComponent;
class TerminalHost;

inline const QString kReconnected = QStringLiteral("Reconnected");

// "Waiting for PATH to return", the Status panel's text while waiting (without its prefix);
// with the cause of the last failed try after it when there is one.
QString waitingText(const QString& path, const QString& lastCause = QString());
// The Status panel's text when typed output is refused while waiting (without its prefix).
QString notSentWhileWaitingText(const QString& path);

class AutoReconnect : public QObject {
    Q_OBJECT
  public:
    AutoReconnect(TerminalHost& host, SerialComponent& serial, HotplugSource& hotplug,
                  QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    // Turning it off while waiting ends the wait (the port stays closed).
    void setEnabled(bool on);

    bool waiting() const { return waiting_; }
    QString waitingPath() const { return path_; }
    // What the Status panel says while waiting (without its prefix): the path, and why the
    // last try failed.
    QString waitingStatus() const { return waitingText(path_, lastCause_); }

    // The port's device has gone (the port is already closed). Returns true when the wait
    // began; false when there is nothing to wait for, so the caller tells the user as before:
    // reconnecting is off, the port never was open (a network port that could not connect is
    // a failed open), or the device was a pseudo-terminal.
    bool deviceGone();
    // Ends the wait and shows the closed state (Port Open while waiting).
    void cancel();
    // How a path's device is told (the system's by default).
    void setIdentityReader(IdentityReader reader) { identityOf_ = std::move(reader); }

  Q_SIGNALS:
    // The wait for the vanished device at path began (the Status panel already says so).
    void waitingBegan(const QString& path);
    // The port is open again after a wait.
    void reconnected();

  private:
    void tryReturn();
    void stopWaiting();
    void scheduleRetries();
    // Records why the last try failed and shows it in the Status panel.
    void showLastCause(const QString& cause);
    // The next try at a network port, a while later than the last (up to a cap).
    void retryRemoteLater();
    // The port is open again: the wait ends and the window says so.
    void announceReturn();

    TerminalHost& host_;
    SerialComponent& serial_;
    HotplugSource& hotplug_;
    bool enabled_ = true;
    bool waiting_ = false;
    bool inFileSystem_ = true;
    QString path_;
    QTimer retry_;
    int retriesLeft_ = 0;
    // A network port was reopened and is still connecting; it counts as back once connected.
    bool confirming_ = false;
    int remoteRetryMs_ = 0;
    // Why the last reopen failed (a network port's cause, another device at the path); empty
    // before the first.
    QString lastCause_;
    IdentityReader identityOf_;
    // The device as it was when the port opened on it.
    DeviceIdentity opened_;
};

}  // namespace lumarc
