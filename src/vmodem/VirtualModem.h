#pragma once
// A virtual Hayes-style modem with a tiny line service on the far end of its "calls". Pure logic:
// it owns no file descriptor and no timer. It is handed the bytes the terminal sent and the
// present time, and returns the bytes the modem sends back, so it runs exactly the same under a
// pseudo-terminal, inside the program, or in a test with a made-up clock.
//
// Command mode
//   A command line starts with "AT" (any case; leading spaces skipped) and runs on CR. LF and
//   other control characters are ignored; BS or DEL erases the last character. Text that does
//   not start with AT is ignored, as real modems do. Spaces between commands are ignored.
//   Echo (E1, default): each kept character is echoed as it arrives, CR as CR, an erase as
//   BS SP BS (nothing when the line is already empty).
//   Commands, several per line (ATE0V1Q0):
//     E0/E1 echo, V0/V1 numeric/verbal results, Q0/Q1 results on/off, H/H0/H1 hang up (on hook),
//     Z and &F restore the defaults and hang up, I/I0 identification, L0..3 and M0..2 accepted,
//     O/O0 back online to a held call, A answer (the service picks up), D/DT/DP<number> dial
//     (the rest of the line is the number: digits, * # , W T P space - ( ) .).
//   Results with V1 are framed CR LF <code> CR LF, with V0 <digit> CR: OK 0, CONNECT 1,
//   NO CARRIER 3, ERROR 4, BUSY 7. An unknown command, a number without digits, a dial or ATA
//   while a call is up, and ATO without one give ERROR.
//   Dialling the busy number (compared by its digits only; "5550000" unless set) gives BUSY; any
//   other number connects after the connect delay with "CONNECT <speed>" and the banner. A byte
//   other than LF typed while a call is being set up abandons it with NO CARRIER.
//
// Online mode
//   The service echoes what is typed (BS erases), and on CR answers the line: "help", "time",
//   "echo <text>", "bye" (ends the call: "Goodbye." then NO CARRIER); anything else comes back
//   as "You said: <line>". Replies end with CR LF.
//   "+++" with a guard time of silence before and after (and each "+" within the guard time of
//   the one before) returns to command mode with OK and the call held; ATO goes back online,
//   ATH hangs up with OK. Pluses that turn out not to be an escape are passed on as data.
//
// hangUp() is the terminal dropping DTR or closing its port: the call ends silently, the command
// line is forgotten; E/V/Q keep their values, as a real modem keeps them.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace lumarc {

inline constexpr char kDefaultBusyNumber[] = "5550000";
inline constexpr int kDefaultConnectSpeed = 19200;
inline constexpr qint64 kDefaultGuardTimeMs = 1000;
inline const QString kVirtualModemIdentification = QStringLiteral("Lumarc virtual modem 1.0");
inline const QString kVirtualModemBanner =
    QStringLiteral("Welcome to the Lumarc virtual modem service. Type help.");

struct VirtualModemOptions {
    QByteArray busyNumber = kDefaultBusyNumber;  // only its digits count
    int connectSpeed = kDefaultConnectSpeed;     // shown in "CONNECT <speed>"
    qint64 connectDelayMs = 0;                   // from the dial (or ATA) to the result
    qint64 guardTimeMs = kDefaultGuardTimeMs;    // of the +++ escape
    std::function<QDateTime()> wallClock;        // for "time"; empty: the system clock
};

class VirtualModem {
  public:
    explicit VirtualModem(VirtualModemOptions options = {});

    // Bytes from the terminal at time nowMs (a monotonic clock, never going back); returns what
    // the modem sends in answer, including anything that fell due before nowMs.
    QByteArray receive(const QByteArray& fromTerminal, qint64 nowMs);
    // Time-driven output (a delayed result, the end of a +++ guard time) due at nowMs.
    QByteArray tick(qint64 nowMs);
    // The earliest time tick() may have something to do, or nothing when it has not.
    std::optional<qint64> nextDeadline() const;
    // DTR dropped or the terminal closed its port: the call ends, nothing is sent.
    void hangUp();

    // A call is up (in online mode or held in command mode).
    bool online() const { return callUp_; }
    // Bytes go to the service rather than to the command interpreter.
    bool inDataMode() const { return callUp_ && dataMode_; }
    bool echo() const { return echo_; }
    bool verbose() const { return verbose_; }

    const VirtualModemOptions& options() const { return options_; }
    // The speed later CONNECT results show (a modem built into a port reports the port's).
    void setConnectSpeed(int speed) { options_.connectSpeed = speed; }

  private:
    enum class Result { Ok, Connect, NoCarrier, Error, Busy };
    enum class Call { None, Dialling, Answering };

    void advance(qint64 nowMs, QByteArray& out);
    void commandByte(char byte, qint64 nowMs, QByteArray& out);
    void runCommandLine(const QByteArray& line, qint64 nowMs, QByteArray& out);
    void dataByte(char byte, qint64 nowMs, QByteArray& out);
    void serviceByte(char byte, QByteArray& out);
    void serviceLine(const QByteArray& line, QByteArray& out);
    void flushPendingPluses(QByteArray& out);
    void startCall(Call kind, bool busy, qint64 nowMs, QByteArray& out);
    void completeCall(QByteArray& out);
    void endCall();
    void resetSettings();
    void result(Result code, QByteArray& out) const;
    void infoText(const QString& text, QByteArray& out) const;
    QDateTime wallTime() const;

    VirtualModemOptions options_;
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;

    QByteArray commandLine_;
    bool commandOverflow_ = false;

    Call pendingCall_ = Call::None;
    bool pendingBusy_ = false;
    qint64 callDueMs_ = 0;

    bool callUp_ = false;
    bool dataMode_ = false;
    QByteArray serviceLine_;
    qint64 lastDataMs_ = 0;  // time of the last byte in data mode (or of entering it)
    int pendingPluses_ = 0;
    qint64 lastPlusMs_ = 0;
};

// The digits (and * #) of a dial string, the part that tells numbers apart.
QByteArray dialDigits(const QByteArray& dialString);
// Whether every character of a dial string is one a modem accepts.
bool isValidDialString(const QByteArray& dialString);

}  // namespace lumarc
