#pragma once
// What the subsystems of one port need of the program around them, in two halves: the session's
// own (PortSession implements it) and the window's chrome, which the session keeps and the window
// shows for the session in view. Each subsystem is tested with a small stand-in for both.

#include <QByteArray>
#include <QString>

class QWidget;

namespace lumarc {

class Prompts;
class TextBox;

// Toolbar keys of the six command pairs.
inline const QString kCmdOpenLogFile = QStringLiteral("OpenLogFile");
inline const QString kCmdCloseLogFile = QStringLiteral("CloseLogFile");
inline const QString kCmdDialPhoneNumber = QStringLiteral("DialPhoneNumber");
inline const QString kCmdHangUpPhone = QStringLiteral("HangUpPhone");
inline const QString kCmdProperties = QStringLiteral("Properties");
inline const QString kCmdTransmitTextFile = QStringLiteral("TransmitTextFile");

// Status panel keys.
inline const QString kPanelStatus = QStringLiteral("Status");
inline const QString kPanelSettings = QStringLiteral("Settings");
inline const QString kPanelConnectTime = QStringLiteral("ConnectTime");

inline const QString kStatusPrefix = QStringLiteral("Status: ");
inline const QString kSettingsPrefix = QStringLiteral("Settings: ");
// What the Status and Settings panels say before anything has set them.
inline const QString kStatusPanelStart = QStringLiteral("Status:");
inline const QString kSettingsPanelStart = QStringLiteral("Settings:");

// Waiting: the port's device vanished and the port waits for it to return.
enum class Lamp { Connected, NotConnected, Waiting };

// The flags of one port session: each tab has its own.
struct SessionFlags {
    // Typed characters also appear locally. False when the session starts.
    bool echoOn = false;
    // Set false when a file transmission starts sending; true by its Cancel and when it ends.
    bool sendCancelled = false;
};

// The window's chrome as the subsystems of one port see it: the command pairs, the panels,
// the caption, the lamp and the check marks. A port session keeps its own copy of each and the
// window shows the copy of the session in view.
class WindowChrome {
  public:
    virtual ~WindowChrome() = default;

    // Sets both halves of a command pair, menu entry first.
    virtual void setCommandEnabled(const QString& key, bool enabled) = 0;
    virtual bool isCommandEnabled(const QString& key) const = 0;
    virtual void setPanelText(const QString& key, const QString& text) = 0;
    virtual QString panelText(const QString& key) const = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void raiseLamp(Lamp lamp) = 0;
    // Check marks of "Port &Open" and "&DTREnable".
    virtual void setPortOpenChecked(bool checked) = 0;
    virtual void setDtrChecked(bool checked) = 0;
};

// The port session's own half: its terminal area, port toggle, clock, log, received bytes,
// prompts and dialog parent.
class SessionHost {
  public:
    virtual ~SessionHost() = default;

    virtual TextBox& terminalArea() = 0;

    // Port Open: toggles the port, reports a failure, brings indicators in line.
    virtual void togglePortOpen() = 0;
    virtual void StartConnectTimer() = 0;
    virtual void StopConnectTimer() = 0;
    // Brings the check mark, the command pairs, the lamp, the Settings panel and the clock in
    // line with the port as it is now (what Port Open does after its switch).
    virtual void syncPortIndicators() = 0;
    // Enables Timer2, which puts the Status panel back to "Status: " 2 s later.
    virtual void enableStatusReset() = 0;

    // The capture log as the receive path sees it.
    virtual bool logOpen() const = 0;
    // The log-write step: writes the filtered chunk (one byte per character), with the
    // Retry/Cancel prompt on a failed write.
    virtual void writeLog(const QString& chunk) = 0;
    // From holdLog() to flushLog() the log may keep what it is handed (writeLog, and the raw
    // format's bytesReceived) in memory; flushLog() writes it, with the prompt as above, and
    // ends the hold. The receive path holds over a run of receive events and flushes before
    // control returns to the event loop, so a run costs one write and whatever was shown is
    // in the log.
    virtual void holdLog() {}
    virtual void flushLog() {}

    // The bytes of a receive event as they came, before the received-text filter sees them
    // (the session's other views show them).
    virtual void bytesReceived(const QByteArray& /*bytes*/) {}

    virtual SessionFlags& flags() = 0;
    virtual Prompts& prompts() = 0;
    // Parent for dialogs; may be null in tests.
    virtual QWidget* dialogParent() = 0;
};

// What a subsystem of one port works through: both halves.
class TerminalHost : public WindowChrome, public SessionHost {};

}  // namespace lumarc
