#pragma once
// What the subsystems need of the main window. frmTerminal implements it and hands it to them,
// so each subsystem is tested with a small stand-in for the window.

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

// Waiting: the port's device vanished and the port waits for it to return.
enum class Lamp { Connected, NotConnected, Waiting };

class TerminalHost {
  public:
    virtual ~TerminalHost() = default;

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
    // (the window's other views show them).
    virtual void bytesReceived(const QByteArray& /*bytes*/) {}

    virtual Prompts& prompts() = 0;
    // Parent for dialogs; may be null in tests.
    virtual QWidget* dialogParent() = 0;
};

}  // namespace lumarc
