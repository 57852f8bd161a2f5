#pragma once
// The OnComm handler of the main window: every event of Serial1 comes here. Received bytes go
// to the received-text filter, line-state changes to the Status panel (reset 2 s later), and
// communication errors to the Status panel, a beep and a prompt that can close the port.
//
// One error prompt at a time: the line poll goes on inside the prompt's event loop, so errors
// that come while it is open only update the Status panel (and beep at most once a second).
// Received data that comes while a receive is still being handled (the log's Retry/Cancel
// question is open) is left in the component's buffer, which then stops reading the port, so
// the data waits in the kernel and behind flow control and memory stays flat; it is taken in
// when that receive is done. Over a run of receive events (Serial1's inReceiveRun) the log
// gathers the chunks and is written once when the run ends, before control returns to the
// event loop.

#include "receive/ReceivedText.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace lumarc {

class SerialComponent;
class TerminalHost;

inline const QString kErrorPromptTitle = QStringLiteral("Click Cancel to quit, OK to ignore.");
// The vanished device's message: the port is already closed, so there is nothing to choose.
inline const QString kDeviceGoneTitle = QStringLiteral("Device gone: port closed");
inline const QString kDeviceGoneStatus = QStringLiteral("Device gone");

// What one event code means for the display: at most one of the two texts is set.
struct CommEventTexts {
    QString eventMessage;  // a line-state change
    QString errorMessage;  // a communication error
};

// Pure classification of a CommEvent code; send and receive give neither text, and every code
// that names nothing else is the error "Unknown error or event". devicePath names the device in
// the text of a device that went away.
CommEventTexts commEventTexts(int code, const QString& devicePath = QString());
// The error text for a device that went away while the port was open.
QString deviceGoneText(const QString& devicePath);

class CommEventHandler : public QObject {
    Q_OBJECT
  public:
    // Uses host's prompts, terminal area and capture log; serial is Serial1.
    CommEventHandler(TerminalHost& host, SerialComponent& serial, QObject* parent = nullptr);

    // Handles an event with the given code as if Serial1 had raised it.
    void handleEvent(int code);
    // Asked first when the device has gone; returning true means it took over (a reconnect
    // wait) and no message is shown.
    void setDeviceGoneHandler(std::function<bool()> handler) {
        deviceGoneHandler_ = std::move(handler);
    }

    // While set, sees every event first and returns true for one it has taken over (a file
    // transfer takes the received bytes and a vanished device). Empty: none.
    using EventTap = std::function<bool(int code)>;
    void setEventTap(EventTap tap) { eventTap_ = std::move(tap); }
    // The watchers see each received chunk, in the order added, before the views, the logs and
    // the received-text path do (a watch for a transfer the far end starts; later scripts and
    // triggers). A watcher must not wait: what it answers, it answers from the event loop.
    using ReceivedWatch = std::function<void(const QByteArray& chunk)>;
    // Returns the watcher's number for removeReceivedWatch.
    int addReceivedWatch(ReceivedWatch watch);
    void removeReceivedWatch(int number);

  public Q_SLOTS:
    // Connected to Serial1's OnComm: reads CommEvent once and handles it.
    void OnComm();

  private:
    void receive();
    // Writes what the log gathered over a run of receive events.
    void receiveRunEnded();
    void showError(const QString& errorMessage);
    void deviceGone();
    // A device whose connection was never made: its open failed.
    void openFailed();

    TerminalHost& host_;
    SerialComponent& serial_;
    std::function<bool()> deviceGoneHandler_;
    EventTap eventTap_;
    std::vector<std::pair<int, ReceivedWatch>> watchers_;
    int lastWatcher_ = 0;
    // What the received-text filter carries from chunk to chunk.
    ReceivedTextState receivedText_;
    bool errorPromptOpen_ = false;
    QElapsedTimer lastBeep_;
    bool receiving_ = false;
    // A receive event came while receiving_ and its data was left waiting.
    bool receiveHeldBack_ = false;
};

}  // namespace lumarc
