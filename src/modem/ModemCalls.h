#pragma once
// Dial and hang-up through Hayes commands on the serial line. ModemCalls owns only the number
// last entered (DialNumber); the port, the command pairs, the panels and the clock belong to the
// main window and the serial component it is given.

#include <QString>

namespace lumarc {

class SerialComponent;
class TerminalHost;

// What the dial prompt offers every time, never the number dialled before.
inline const QString kDialNumberDefault = QStringLiteral("1-800-");
inline const QString kDialPrompt = QStringLiteral("Enter Phone Number:");
inline const QString kDialTitle = QStringLiteral("Dial Number");
inline const QString kDialCommand = QStringLiteral("ATDT");
inline const QString kDialLineEnd = QStringLiteral("\r\n");
// Sent without a line end, unlike the dial command.
inline const QString kHangUpCommand = QStringLiteral("ATH");
// How long a hang-up lets queued output leave before it closes the port, since closing
// discards whatever is still queued.
inline constexpr int kHangUpDrainMs = 1000;
inline const QString kHangUpNotSent = QStringLiteral(
    "The hang-up command ATH could not be sent before the port closed: the output is held "
    "(check the flow control and the modem's CTS line).");

// The whole dial command for a number, sent exactly as typed.
QString dialCommandFor(const QString& number);

class ModemCalls {
  public:
    ModemCalls(TerminalHost& host, SerialComponent& serial);

    // Asks for a number, opens a closed port through the window's Port Open, and sends the dial
    // command. Reports nothing itself: Port Open reports its own failure, later failures are
    // dropped.
    void DialPhoneNumber();
    // Sends "ATH", pulses DTR (restoring its setting), lets the output leave and closes the
    // port, reports at most the most recent failure once (none when the device vanished, which
    // the device-gone message tells), and puts the window into the not-connected state in any
    // case.
    void HangUpPhone();

    QString DialNumber() const { return dialNumber_; }
    // Tests shorten the wait for held output.
    void setDrainDeadline(int ms) { drainDeadlineMs_ = ms; }

  private:
    // Pumps events (not user input) until the output has left or the deadline passed; true
    // when nothing is left to send.
    bool waitForOutputToLeave();

    TerminalHost& host_;
    SerialComponent& serial_;
    QString dialNumber_;
    int drainDeadlineMs_ = kHangUpDrainMs;
};

}  // namespace lumarc
