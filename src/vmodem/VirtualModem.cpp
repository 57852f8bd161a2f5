/*
 * Turns bytes from a terminal into the replies of a modem and of the text service it connects to.
 * receive() and tick() first let advance() settle whatever has fallen due; receive() then sends
 * each byte to commandByte() or dataByte(), depending on inDataMode(). A CR in command mode runs
 * the line through runCommandLine(), which may start a call; online, bytes pass the plus-escape
 * check and reach serviceByte() and serviceLine(). Replies are appended to one buffer in the order
 * they arise. Times come from the caller and must not go back, since the call delay and the guard
 * times are differences between them.
 */
#include "vmodem/VirtualModem.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace lumarc {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBackspace = 8;
constexpr char kDelete = 127;
constexpr char kPlus = '+';
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
const QByteArray kEraseEcho = QByteArrayLiteral("\b \b");

// Longer command lines are refused with ERROR; the characters past the limit are not kept.
constexpr int kMaxCommandLine = 255;
// A service line this long is answered as if CR had been typed, so memory stays bounded.
constexpr int kMaxServiceLine = 1024;

const QString kEchoWord = QStringLiteral("echo");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The unsigned cast matters where char is signed: 0xE9 would otherwise be -23, fall below 0x20 and
// be dropped as a control character.
bool isControl(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20 || value == static_cast<unsigned char>(kDelete);
}

bool isErase(char byte) {
    return byte == kBackspace || byte == kDelete;
}

char upper(char byte) {
    return (byte >= 'a' && byte <= 'z') ? char(byte - 'a' + 'A') : byte;
}

const QStringList& helpLines() {
    static const QStringList lines = {
        QStringLiteral("Commands:"),
        QStringLiteral("  help         this list"),
        QStringLiteral("  time         the current date and time"),
        QStringLiteral("  echo <text>  sends <text> back"),
        QStringLiteral("  bye          ends the call"),
        QStringLiteral("Anything else is repeated back to you."),
    };
    return lines;
}

}  // namespace

// Punctuation and dial modifiers drop out, so "T555-0000" and "5550000" give the same digits and
// compare equal.
QByteArray dialDigits(const QByteArray& dialString) {
    QByteArray digits;
    for (char c : dialString) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') {
            digits += c;
        }
    }
    return digits;
}

// An empty string passes, as does one with modifiers only, so a caller that needs a number must
// also check that dialDigits() is not empty.
bool isValidDialString(const QByteArray& dialString) {
    static const QByteArray allowed = QByteArrayLiteral("0123456789*#,WTP -().");
    return std::all_of(dialString.begin(), dialString.end(),
                       [](char c) { return allowed.contains(upper(c)); });
}

VirtualModem::VirtualModem(VirtualModemOptions options) : options_(std::move(options)) {}

QByteArray VirtualModem::receive(const QByteArray& fromTerminal, qint64 nowMs) {
    QByteArray out;
    // Overdue events come before the new bytes. A call that was due by now is connected first, so
    // these bytes go to the service and do not abandon the call.
    advance(nowMs, out);
    for (char byte : fromTerminal) {
        // The mode is looked up again for each byte because a byte can change it. With no connect
        // delay, the CR of a dial command goes online at once and the rest of the same block is
        // already data.
        if (inDataMode()) {
            dataByte(byte, nowMs, out);
        } else {
            commandByte(byte, nowMs, out);
        }
    }
    return out;
}

QByteArray VirtualModem::tick(qint64 nowMs) {
    QByteArray out;
    advance(nowMs, out);
    return out;
}

// The two waits do not overlap: dialling and answering are refused while a call is up, and pluses
// count only in data mode. The time returned may already have passed.
std::optional<qint64> VirtualModem::nextDeadline() const {
    std::optional<qint64> deadline;
    if (pendingCall_ != Call::None) {
        deadline = callDueMs_;
    }
    if (inDataMode() && pendingPluses_ > 0) {
        const qint64 guardEnd = lastPlusMs_ + options_.guardTimeMs;
        deadline = deadline ? std::min(*deadline, guardEnd) : guardEnd;
    }
    return deadline;
}

// E, V and Q are left alone, unlike Z and &F, which also call resetSettings().
void VirtualModem::hangUp() {
    endCall();
    commandLine_.clear();
    commandOverflow_ = false;
}

void VirtualModem::advance(qint64 nowMs, QByteArray& out) {
    if (pendingCall_ != Call::None && nowMs >= callDueMs_) {
        completeCall(out);
    }
    // With a guard time of 1000 and the last data at 5000, pluses at 6000, 6100 and 6200 make an
    // escape that is reported at 7200. Had only the first two come, the wait would end at 7100 and
    // both would go to the service as data.
    if (inDataMode() && pendingPluses_ > 0 && nowMs - lastPlusMs_ >= options_.guardTimeMs) {
        if (pendingPluses_ == 3) {
            // Silence after the third plus: the escape. The call stays up, held.
            pendingPluses_ = 0;
            dataMode_ = false;
            commandLine_.clear();
            commandOverflow_ = false;
            result(Result::Ok, out);
        } else {
            // Too slow for an escape: they were data after all.
            flushPendingPluses(out);
        }
    }
}

void VirtualModem::commandByte(char byte, qint64 nowMs, QByteArray& out) {
    if (pendingCall_ != Call::None) {
        // A key pressed while the call is being set up abandons it, as on a real modem; the LF
        // that follows a CR-terminated dial command is not a key press.
        if (byte != kLf) {
            // The byte that abandons the call is used up here and does not begin the next command
            // line.
            pendingCall_ = Call::None;
            result(Result::NoCarrier, out);
        }
        return;
    }
    if (byte == kCr) {
        if (echo_) {
            out += kCr;
        }
        // The line is taken out and the buffer reset before anything runs, so the next byte starts
        // a fresh line whichever result follows.
        const QByteArray line = commandLine_;
        const bool overflow = commandOverflow_;
        commandLine_.clear();
        commandOverflow_ = false;
        if (overflow) {
            result(Result::Error, out);
        } else {
            runCommandLine(line, nowMs, out);
        }
        return;
    }
    if (isErase(byte)) {
        if (!commandLine_.isEmpty()) {
            commandLine_.chop(1);
            if (echo_) {
                out += kEraseEcho;
            }
        }
        return;
    }
    if (isControl(byte)) {
        return;
    }
    if (commandLine_.size() < kMaxCommandLine) {
        commandLine_ += byte;
    } else {
        commandOverflow_ = true;
    }
    if (echo_) {
        out += byte;
    }
}

// Runs the commands from left to right and stops at the first bad one; settings changed before it
// stay changed. A line that gets through sends a single OK at the end, and so does a bare "AT". O,
// A and D return with their own result, so nothing after them on the line is run as a command.
void VirtualModem::runCommandLine(const QByteArray& line, qint64 nowMs, QByteArray& out) {
    qsizetype i = 0;
    while (i < line.size() && line[i] == ' ') {
        ++i;
    }
    if (line.size() - i < 2 || upper(line[i]) != 'A' || upper(line[i + 1]) != 'T') {
        return;  // not a command: ignored
    }
    i += 2;

    // An optional single-digit argument; -1 when absent, -2 when above the largest allowed.
    auto argument = [&](int largest) {
        if (i < line.size() && line[i] >= '0' && line[i] <= '9') {
            const int value = line[i++] - '0';
            return value <= largest ? value : -2;
        }
        return -1;
    };

    while (i < line.size()) {
        const char command = upper(line[i++]);
        int value = -1;
        switch (command) {
            case ' ':
                continue;
            case 'E':
            case 'V':
            case 'Q':
                value = argument(1);
                if (value == -2) {
                    return result(Result::Error, out);
                }
                (command == 'E' ? echo_ : command == 'V' ? verbose_ : quiet_) = (value == 1);
                break;
            case 'H':
                value = argument(1);
                if (value == -2) {
                    return result(Result::Error, out);
                }
                // H and H0 end the call; H1 is accepted and leaves it as it is.
                if (value != 1) {
                    endCall();
                }
                break;
            case 'Z':
                if (argument(1) == -2) {
                    return result(Result::Error, out);
                }
                endCall();
                resetSettings();
                break;
            case '&':
                if (i >= line.size() || upper(line[i]) != 'F') {
                    return result(Result::Error, out);
                }
                ++i;
                if (argument(0) == -2) {
                    return result(Result::Error, out);
                }
                endCall();
                resetSettings();
                break;
            case 'I':
                if (argument(0) == -2) {
                    return result(Result::Error, out);
                }
                infoText(kVirtualModemIdentification, out);
                break;
            case 'L':
            case 'M':
                // Speaker volume and mode: there is no speaker, but setup strings use them.
                if (argument(command == 'L' ? 3 : 2) == -2) {
                    return result(Result::Error, out);
                }
                break;
            case 'O':
                if (argument(0) == -2 || !callUp_) {
                    return result(Result::Error, out);
                }
                dataMode_ = true;
                // The silence required before an escape is counted afresh from going back online,
                // not from the last byte before the call was held.
                lastDataMs_ = nowMs;
                return result(Result::Connect, out);
            case 'A':
                if (callUp_) {
                    return result(Result::Error, out);
                }
                return startCall(Call::Answering, false, nowMs, out);
            case 'D': {
                // The rest of the line belongs to the number, including the T or P. "ATDT555-0000"
                // leaves "T555-0000", whose digits match the default busy number, while "ATDT" has
                // no digits and gives ERROR.
                const QByteArray number = line.mid(i);
                if (callUp_ || !isValidDialString(number) || dialDigits(number).isEmpty()) {
                    return result(Result::Error, out);
                }
                const bool busy = dialDigits(number) == dialDigits(options_.busyNumber);
                return startCall(Call::Dialling, busy, nowMs, out);
            }
            default:
                return result(Result::Error, out);
        }
    }
    result(Result::Ok, out);
}

// Holds back pluses that may be the start of an escape and passes everything else to the service.
// A first plus is held only after a full guard time without data; a fourth plus, or any other
// byte, shows that the held ones were data, so they are delivered ahead of it to keep the order.
void VirtualModem::dataByte(char byte, qint64 nowMs, QByteArray& out) {
    if (byte == kPlus) {
        if (pendingPluses_ == 0) {
            if (nowMs - lastDataMs_ >= options_.guardTimeMs) {
                pendingPluses_ = 1;
                lastPlusMs_ = nowMs;
            } else {
                serviceByte(byte, out);
            }
        } else if (pendingPluses_ < 3) {
            ++pendingPluses_;
            lastPlusMs_ = nowMs;
        } else {
            flushPendingPluses(out);
            serviceByte(byte, out);
        }
    } else {
        flushPendingPluses(out);
        if (inDataMode()) {
            serviceByte(byte, out);
        }
    }
    lastDataMs_ = nowMs;
}

void VirtualModem::flushPendingPluses(QByteArray& out) {
    // The count is cleared before the pluses are delivered, so they are not left pending and sent
    // twice.
    const int count = pendingPluses_;
    pendingPluses_ = 0;
    for (int k = 0; k < count; ++k) {
        serviceByte(kPlus, out);
    }
}

void VirtualModem::serviceByte(char byte, QByteArray& out) {
    if (byte == kCr) {
        out += kLineEnd;
        // exchange() empties the buffer before the line is answered. The next byte then starts a
        // new line, and endCall() can clear the buffer during "bye" without touching the line in
        // hand.
        serviceLine(std::exchange(serviceLine_, {}), out);
        return;
    }
    if (isErase(byte)) {
        if (!serviceLine_.isEmpty()) {
            serviceLine_.chop(1);
            out += kEraseEcho;
        }
        return;
    }
    if (isControl(byte)) {
        return;
    }
    serviceLine_ += byte;
    out += byte;
    if (serviceLine_.size() >= kMaxServiceLine) {
        out += kLineEnd;
        serviceLine(std::exchange(serviceLine_, {}), out);
    }
}

void VirtualModem::serviceLine(const QByteArray& line, QByteArray& out) {
    // Latin-1 maps each byte to one character and back, so bytes above 127 return as they were
    // typed.
    const QString text = QString::fromLatin1(line);
    const QString trimmed = text.trimmed();
    const QString word = trimmed.section(QLatin1Char(' '), 0, 0).toLower();
    auto reply = [&out](const QString& replyText) { out += replyText.toLatin1() + kLineEnd; };

    if (trimmed.isEmpty()) {
        return;
    }
    if (trimmed.compare(QLatin1String("help"), Qt::CaseInsensitive) == 0) {
        for (const QString& helpLine : helpLines()) {
            reply(helpLine);
        }
    } else if (trimmed.compare(QLatin1String("time"), Qt::CaseInsensitive) == 0) {
        reply(QStringLiteral("The time is ") + wallTime().toString(kTimeFormat));
    } else if (word == kEchoWord) {
        // Everything after "echo " exactly as typed, inner and trailing spaces included.
        qsizetype wordStart = 0;
        // The loop ends inside the text, because a line of nothing but spaces has already
        // returned.
        while (text[wordStart].isSpace()) {
            ++wordStart;
        }
        // For "  echo  hi" the word starts at 2, so the reply starts at 2 + 4 + 1 = 7 and keeps
        // the second space. A bare "echo" gives an empty line.
        reply(text.mid(wordStart + kEchoWord.size() + 1));
    } else if (trimmed.compare(QLatin1String("bye"), Qt::CaseInsensitive) == 0) {
        reply(QStringLiteral("Goodbye."));
        endCall();
        result(Result::NoCarrier, out);
    } else {
        reply(QStringLiteral("You said: ") + text);
    }
}

void VirtualModem::startCall(Call kind, bool busy, qint64 nowMs, QByteArray& out) {
    pendingCall_ = kind;
    pendingBusy_ = busy;
    callDueMs_ = nowMs + options_.connectDelayMs;
    // Without a delay the result belongs to the same answer as the command, and no tick() is
    // needed.
    if (options_.connectDelayMs <= 0) {
        completeCall(out);
    }
}

void VirtualModem::completeCall(QByteArray& out) {
    pendingCall_ = Call::None;
    if (pendingBusy_) {
        result(Result::Busy, out);
        return;
    }
    callUp_ = true;
    dataMode_ = true;
    serviceLine_.clear();
    pendingPluses_ = 0;
    // The due time is used and not the present one, so a late tick() does not lengthen the silence
    // needed before an escape.
    lastDataMs_ = callDueMs_;
    result(Result::Connect, out);
    out += kVirtualModemBanner.toLatin1() + kLineEnd;
}

// Sends nothing itself; a caller that wants NO CARRIER or OK reported adds it afterwards.
void VirtualModem::endCall() {
    pendingCall_ = Call::None;
    callUp_ = false;
    dataMode_ = false;
    serviceLine_.clear();
    pendingPluses_ = 0;
}

void VirtualModem::resetSettings() {
    echo_ = true;
    verbose_ = true;
    quiet_ = false;
}

void VirtualModem::result(Result code, QByteArray& out) const {
    if (quiet_) {
        return;
    }
    struct Form {
        const char* verbal;
        char digit;
    };
    // Indexed by the value of Result, so the entries must keep the order of that enum. The digits
    // have gaps and cannot be computed from it.
    static constexpr Form forms[] = {
        {"OK", '0'}, {"CONNECT", '1'}, {"NO CARRIER", '3'}, {"ERROR", '4'}, {"BUSY", '7'},
    };
    const Form& form = forms[static_cast<int>(code)];
    if (!verbose_) {
        out += form.digit;
        out += kCr;
        return;
    }
    QByteArray text = form.verbal;
    if (code == Result::Connect) {
        text += ' ' + QByteArray::number(options_.connectSpeed);
    }
    out += kLineEnd + text + kLineEnd;
}

// Not subject to Q1, which silences result codes only. With V0 just the leading line end is left
// out.
void VirtualModem::infoText(const QString& text, QByteArray& out) const {
    if (verbose_) {
        out += kLineEnd;
    }
    out += text.toLatin1() + kLineEnd;
}

QDateTime VirtualModem::wallTime() const {
    return options_.wallClock ? options_.wallClock() : QDateTime::currentDateTime();
}

}  // namespace lumarc
