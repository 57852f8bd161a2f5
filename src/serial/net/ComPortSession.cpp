/*
 * Turns the byte stream of a Telnet link into serial data and com port control, and builds the
 * requests that go the other way. receive() runs a state machine that passes option commands to
 * onOption() and finished sub-negotiations through onSubnegotiation() to onComPortAnswer(). The
 * request methods return bytes for the caller to send; those built through awaited() also leave an
 * entry in awaited_, which a matching answer later removes. What the answers change is kept as
 * flags, counters and texts that the caller collects after receive(). start() comes first, and
 * settings belong after the server has agreed to the com port option.
 */
#include "serial/net/ComPortSession.h"

#include <QtEndian>

#include <cstring>

namespace lumarc {

using namespace telnet;

namespace {

const char kSignatureText[] = "Lumarc";

// These words stand in the same refusal sentence as those from answerText(), so both lists have to
// use the same spelling.
QString parityName(Parity parity) {
    switch (parity) {
        case Parity::None:
            return QStringLiteral("none");
        case Parity::Even:
            return QStringLiteral("even");
        case Parity::Odd:
            return QStringLiteral("odd");
        case Parity::Mark:
            return QStringLiteral("mark");
        case Parity::Space:
            return QStringLiteral("space");
    }
    return {};
}

// Wire codes for the parity request; odd is 2 and even is 3, unlike the order in parityName().
// answerText() reads them back through an array in code order, so the two must change together.
quint8 parityCode(Parity parity) {
    switch (parity) {
        case Parity::None:
            return 1;
        case Parity::Odd:
            return 2;
        case Parity::Even:
            return 3;
        case Parity::Mark:
            return 4;
        case Parity::Space:
            return 5;
    }
    // Reached only by a value outside the enum, which then counts as no parity.
    return 1;
}

// The codes are labels, not counts: 1.5 stop bits travels as 3, while 2 stop bits travels as 2.
quint8 stopCode(StopBits stop) {
    switch (stop) {
        case StopBits::One:
            return 1;
        case StopBits::Two:
            return 2;
        case StopBits::OneAndHalf:
            return 3;
    }
    return 1;
}

// How the server's answer reads in a refusal text.
QString answerText(quint8 command, const QByteArray& value) {
    // A missing byte reads as 0, so an empty parity answer comes out as "code 0" instead of
    // reading past the end.
    const auto byte = [&](int i) { return value.size() > i ? quint8(value[i]) : quint8(0); };
    switch (command) {
        case comport::kSetBaudRate:
            // A speed is four bytes, high byte first: 00 00 25 80 reads as 9600. The length check
            // also keeps qFromBigEndian() inside the array.
            return value.size() == 4 ? QString::number(qFromBigEndian<quint32>(value.constData()))
                                     : QStringLiteral("nothing usable");
        case comport::kSetDataSize:
            return QString::number(byte(0));
        case comport::kSetParity: {
            // Indexed by the code minus 1, so code 3 gives "even"; the range check below guards
            // the access.
            static const char* const names[] = {"none", "odd", "even", "mark", "space"};
            const quint8 code = byte(0);
            return code >= 1 && code <= 5 ? QLatin1String(names[code - 1])
                                          : QStringLiteral("code %1").arg(code);
        }
        case comport::kSetStopSize:
            return byte(0) == 1   ? QStringLiteral("1")
                   : byte(0) == 2 ? QStringLiteral("2")
                   : byte(0) == 3 ? QStringLiteral("1.5")
                                  : QStringLiteral("code %1").arg(byte(0));
        case comport::kSetControl:
            return byte(0) == comport::kControlNoFlow     ? QStringLiteral("none")
                   : byte(0) == comport::kControlXonXoff  ? QStringLiteral("Xon/Xoff")
                   : byte(0) == comport::kControlHardware ? QStringLiteral("RTS")
                                                          : QStringLiteral("code %1").arg(byte(0));
        default:
            return QStringLiteral("something else");
    }
}

// SET-CONTROL values about outbound flow control (the rest switch lines or inbound flow).
bool isFlowAnswer(const QByteArray& value) {
    // An answer that is not exactly one byte becomes 0xFF, which lies outside both ranges. Codes
    // 17 to 19 count although requestSettings() does not ask for them: a server reporting one has
    // chosen something else, and that has to settle the request as a refusal.
    const quint8 code = value.size() == 1 ? quint8(value[0]) : quint8(0xFF);
    return code <= comport::kControlHardware || (code >= 17 && code <= 19);
}

}  // namespace

ComPortSession::ComPortSession(QString deviceName, bool ignoreSetControl)
    : deviceName_(std::move(deviceName)), ignoreSetControl_(ignoreSetControl) {}

// Options we perform when the server asks with DO. onOption() declines the others, so an option
// added to start() for our side belongs here too.
bool ComPortSession::wantUs(quint8 option) {
    return option == kBinary || option == kComPort;
}

// Options the server may perform after its WILL. The set differs from wantUs(): the com port
// option runs on our side only, and we do not promise to suppress go-ahead ourselves.
bool ComPortSession::wantHim(quint8 option) {
    return option == kBinary || option == kSuppressGoAhead;
}

// An option command is three bytes, so WILL for option 44 goes out as FF FB 2C.
void ComPortSession::send(QByteArray& reply, quint8 verb, quint8 option) const {
    reply.append(char(kIac));
    reply.append(char(verb));
    reply.append(char(option));
}

// Yields twelve bytes, four commands of three. Marking the options WantYes lets onOption() take
// the server's agreement as the end of the exchange; from No it would answer once more.
QByteArray ComPortSession::start() {
    QByteArray out;
    for (const quint8 option : {kComPort, kBinary}) {
        us_[option] = OptionState::WantYes;
        send(out, kWill, option);
    }
    for (const quint8 option : {kBinary, kSuppressGoAhead}) {
        him_[option] = OptionState::WantYes;
        send(out, kDo, option);
    }
    return out;
}

// Copies the runs between special bytes in one piece. Outside binary mode 41 FF 0D becomes 41 FF
// FF 0D 00; in binary mode the 0D stays alone. The mode is the one in force for our direction at
// this moment, so bytes have to be escaped when they are sent, not when they are queued.
void ComPortSession::escape(const char* bytes, qsizetype size, QByteArray& out) const {
    const bool binary = us_[kBinary] == OptionState::Yes;
    // The slack of a sixteenth plus 4 is an estimate; with more escapes the array simply grows.
    out.reserve(out.size() + size + size / 16 + 4);
    const char* end = bytes + size;
    const char* at = bytes;
    while (at < end) {
        const char* stop = at;
        while (stop < end && quint8(*stop) != kIac && (binary || *stop != '\r')) {
            ++stop;
        }
        out.append(at, stop - at);
        if (stop == end) {
            break;
        }
        if (quint8(*stop) == kIac) {
            out.append(char(kIac));
            out.append(char(kIac));
        } else {
            out.append('\r');
            out.append('\0');
        }
        at = stop + 1;
    }
}

// The stream may be cut at any point: parse_, verb_, subOption_ and sub_ carry an unfinished
// command into the next call. A branch that uses continue has moved at itself or wants the same
// byte read again in a new state; one that uses break leaves it to the increment at the bottom.
void ComPortSession::receive(const char* bytes, qsizetype size, QByteArray& data,
                             QByteArray& reply) {
    const char* end = bytes + size;
    const char* at = bytes;
    while (at < end && protocolError_.isEmpty()) {
        const quint8 byte = quint8(*at);
        switch (parse_) {
            case Parse::Cr:
                parse_ = Parse::Data;
                // The CR is already in data, so a NUL after it is only padding: 0D 00 41 gives 0D
                // 41. Another byte is left in place and read as ordinary data, so 0D 0A stays 0D
                // 0A.
                if (byte == 0) {
                    ++at;
                    continue;
                }
                [[fallthrough]];
            case Parse::Data: {
                // The common case: a run of plain data up to the next IAC (or CR outside
                // binary mode) goes across in one piece.
                const bool binary = him_[kBinary] == OptionState::Yes;
                const char* stop = at;
                if (binary) {
                    // In binary mode a CR is plain data, so only an IAC can end the run.
                    const void* iac = std::memchr(at, kIac, size_t(end - at));
                    stop = iac ? static_cast<const char*>(iac) : end;
                } else {
                    while (stop < end && quint8(*stop) != kIac && *stop != '\r') {
                        ++stop;
                    }
                }
                data.append(at, stop - at);
                at = stop;
                if (at < end) {
                    if (quint8(*at) == kIac) {
                        parse_ = Parse::Iac;
                    } else {
                        // The CR is delivered at once, so a line end that closes a packet does not
                        // wait for the next one.
                        data.append('\r');
                        parse_ = Parse::Cr;
                    }
                    ++at;
                }
                continue;
            }
            case Parse::Iac:
                if (byte == kIac) {
                    data.append(char(kIac));
                    parse_ = Parse::Data;
                } else if (byte >= kWill) {
                    // WILL, WONT, DO and DONT are 251 to 254. The branch above has taken 255, so
                    // the comparison needs no upper bound.
                    verb_ = byte;
                    parse_ = Parse::Verb;
                } else if (byte == kSb) {
                    parse_ = Parse::SubOption;
                } else {
                    // NOP, go-ahead, a stray SE and the other commands carry nothing for a
                    // serial line.
                    parse_ = Parse::Data;
                }
                break;
            case Parse::Verb:
                parse_ = Parse::Data;
                onOption(verb_, byte, reply);
                break;
            case Parse::SubOption:
                subOption_ = byte;
                sub_.clear();
                parse_ = Parse::Sub;
                break;
            case Parse::Sub:
            case Parse::SubIac:
                // After an IAC, SE ends the sub-negotiation, while a second IAC stands for one
                // 0xFF and goes on to the append below.
                if (parse_ == Parse::SubIac) {
                    if (byte == kSe) {
                        parse_ = Parse::Data;
                        onSubnegotiation(reply);
                        sub_.clear();
                        break;
                    }
                    if (byte != kIac) {
                        // A command inside a sub-negotiation ends it unfinished; the command
                        // itself is read as one.
                        sub_.clear();
                        parse_ = Parse::Iac;
                        // Skips the increment at the bottom, so the Iac state reads this same
                        // byte: FF FB here starts a WILL.
                        continue;
                    }
                    parse_ = Parse::Sub;
                } else if (byte == kIac) {
                    parse_ = Parse::SubIac;
                    break;
                }
                // Tested before the append, so 256 bytes fit and the next one ends the session.
                // Doubled 0xFF counts once, and the option byte is not included.
                if (sub_.size() >= kMaxSubnegotiation) {
                    protocolError_ = QStringLiteral(
                                         "the server sent a Telnet sub-negotiation longer than "
                                         "%1 bytes (is it a Telnet server?)")
                                         .arg(kMaxSubnegotiation);
                    sub_.clear();
                    return;
                }
                sub_.append(char(byte));
                break;
        }
        ++at;
    }
}

// DO and DONT speak about our side, WILL and WONT about the server's, so the verb picks both the
// state table and the verbs to answer with. Agreement to something we asked for gets no reply,
// which keeps the two ends from acknowledging each other without end.
void ComPortSession::onOption(quint8 verb, quint8 option, QByteArray& reply) {
    const bool aboutUs = verb == kDo || verb == kDont;
    const bool positive = verb == kDo || verb == kWill;
    OptionState& state = aboutUs ? us_[option] : him_[option];
    const bool wanted = aboutUs ? wantUs(option) : wantHim(option);
    const quint8 agree = aboutUs ? kWill : kDo;
    const quint8 decline = aboutUs ? kWont : kDont;

    if (positive) {
        switch (state) {
            case OptionState::Yes:
                return;
            case OptionState::WantYes:
                state = OptionState::Yes;
                break;
            case OptionState::No:
                if (wanted) {
                    state = OptionState::Yes;
                    send(reply, agree, option);
                } else if (!refusedOnce_[option]) {
                    // A DO for option 1 draws WONT 1 the first time and nothing after that.
                    refusedOnce_[option] = true;
                    send(reply, decline, option);
                }
                return;
        }
    } else {
        const OptionState was = state;
        state = OptionState::No;
        // Only giving up an option that was in force needs confirming. From WantYes this is the
        // server declining our request, and from No nothing changes.
        if (was == OptionState::Yes) {
            send(reply, decline, option);
        }
        // Also reached when the server withdraws the option after agreeing to it.
        if (aboutUs && option == kComPort) {
            comPortRefused_ = true;
        }
    }
}

// subOption_ holds the option and sub_ what followed it. For FF FA 2C 65 00 00 25 80 FF F0, sub_
// is 65 00 00 25 80: command 101, then a speed of 9600.
void ComPortSession::onSubnegotiation(QByteArray& reply) {
    if (subOption_ != kComPort || sub_.isEmpty()) {
        return;
    }
    const quint8 code = quint8(sub_[0]);
    const QByteArray value = sub_.mid(1);
    if (code == comport::kSignature) {
        // The server asks who we are; answered once.
        if (value.isEmpty() && !signatureSent_) {
            signatureSent_ = true;
            reply.append(command(comport::kSignature, QByteArray(kSignatureText)));
        }
        return;
    }
    // Codes below 100 are the client's own and mean nothing from the server. Taking off the offset
    // turns 101 into 1, the code the request was stored under.
    if (code < comport::kServerOffset) {
        return;
    }
    onComPortAnswer(quint8(code - comport::kServerOffset), value, reply);
}

// Notifications are dealt with in the switch and return from there. What gets past it is an answer
// to a request and is matched against awaited_.
void ComPortSession::onComPortAnswer(quint8 code, const QByteArray& value, QByteArray& /*reply*/) {
    const auto byte0 = [&] { return value.isEmpty() ? quint8(0) : quint8(value[0]); };
    switch (code) {
        case comport::kNotifyLineState: {
            if (value.size() != 1) {
                return;
            }
            // Several error bits may come together and are counted separately: 0x0C adds one
            // framing and one parity error.
            const quint8 bits = byte0();
            if (bits & 0x10) {
                ++counters_.brk;
            }
            if (bits & 0x08) {
                ++counters_.frame;
            }
            if (bits & 0x04) {
                ++counters_.parity;
            }
            if (bits & 0x02) {
                ++counters_.overrun;
            }
            statusChanged_ = statusChanged_ || (bits & 0x1E) != 0;
            return;
        }
        case comport::kNotifyModemState: {
            if (value.size() != 1) {
                return;
            }
            // The high four bits are the present levels, the low four tell which lines changed:
            // 0x11 means CTS is on and has just changed, so its counter goes up by 1.
            const quint8 bits = byte0();
            ModemLines lines;
            lines.cd = bits & 0x80;
            lines.ri = bits & 0x40;
            lines.dsr = bits & 0x20;
            lines.cts = bits & 0x10;
            counters_.cd += (bits & 0x08) ? 1 : 0;
            counters_.ri += (bits & 0x04) ? 1 : 0;
            counters_.dsr += (bits & 0x02) ? 1 : 0;
            counters_.cts += (bits & 0x01) ? 1 : 0;
            // A change bit is news even when the levels equal the stored ones: a line that went
            // off and on again between two notices shows only in the low bits.
            if (!modemLines_ || *modemLines_ != lines || (bits & 0x0F)) {
                statusChanged_ = true;
            }
            modemLines_ = lines;
            return;
        }
        case comport::kFlowControlSuspend:
        case comport::kFlowControlResume: {
            const bool suspend = code == comport::kFlowControlSuspend;
            // Compared before suspended_ is overwritten, so a repeated suspend is not news. A
            // resume has to raise the flag, because the caller releases held output when it sees a
            // status change.
            statusChanged_ = statusChanged_ || suspend != suspended_;
            suspended_ = suspend;
            return;
        }
        default:
            break;
    }
    if (code == comport::kSetControl && !isFlowAnswer(value)) {
        // DTR, RTS and break answers are not checked: a line the server cannot switch (a
        // pty's) is no more an error here than on a local port.
        return;
    }
    // A server may answer several quick requests with its latest value only: an answer equal
    // to a later request settles the earlier ones as well.
    qsizetype first = -1;
    qsizetype match = -1;
    // first becomes the oldest request with this code, match the oldest one that also has this
    // value. With speeds 9600 and 19200 waiting at positions 0 and 1, an answer of 19200 gives
    // first 0 and match 1.
    for (qsizetype i = 0; i < qsizetype(awaited_.size()); ++i) {
        if (awaited_[size_t(i)].command != code) {
            continue;
        }
        if (first < 0) {
            first = i;
        }
        if (awaited_[size_t(i)].value == value) {
            match = i;
            break;
        }
    }
    // Nothing waits under this code, as with answers to a purge or a mask request.
    if (first < 0) {
        return;
    }
    // Counts refusals too, since they also show that the server is responding.
    ++answers_;
    if (match >= 0) {
        // Removes the entries with this code up to the match and keeps the others in order: 9600
        // and 19200 both go, while a data size waiting between them stays.
        std::deque<Awaited> kept;
        for (qsizetype i = 0; i < qsizetype(awaited_.size()); ++i) {
            if (awaited_[size_t(i)].command != code || i > match) {
                kept.push_back(std::move(awaited_[size_t(i)]));
            }
        }
        awaited_.swap(kept);
        return;
    }
    // With no equal value the answer is charged to the oldest request of its kind. The entry is
    // copied because erase() destroys it.
    const Awaited refused = awaited_[size_t(first)];
    awaited_.erase(awaited_.begin() + first);
    if (!refused.what.isEmpty()) {
        const QString answer = answerText(code, value);
        refusals_.append(
            code == comport::kSetBaudRate
                ? QStringLiteral("The speed %1 is not supported by %2 (the server set %3).")
                      .arg(refused.wanted, deviceName_, answer)
                : QStringLiteral("The %1 %2 is not supported by %3 (the server set %4).")
                      .arg(refused.what, refused.wanted, deviceName_, answer));
    }
}

// Doubles 0xFF inside the value, or the receiver would take it for the start of a command. The
// modem mask 0xFF goes out as FF FA 2C 0B FF FF FF F0.
QByteArray ComPortSession::command(quint8 code, const QByteArray& value) const {
    QByteArray out;
    out.append(char(kIac));
    out.append(char(kSb));
    out.append(char(kComPort));
    out.append(char(code));
    for (const char c : value) {
        out.append(c);
        if (quint8(c) == kIac) {
            out.append(c);
        }
    }
    out.append(char(kIac));
    out.append(char(kSe));
    return out;
}

// Records the value a good answer must repeat and returns the request. The caller has to send it,
// or awaitingAnswers() stays true.
QByteArray ComPortSession::awaited(quint8 code, const QByteArray& value, const QString& what,
                                   const QString& wanted) {
    // With ignoreSetControl_ the flow request is still sent, but its answer finds no entry and is
    // dropped.
    if (!(ignoreSetControl_ && code == comport::kSetControl)) {
        awaited_.push_back({code, value, what, wanted});
    }
    return command(code, value);
}

// The requests are queued in the order they are sent, which onComPortAnswer() relies on when it
// blames the oldest one.
QByteArray ComPortSession::requestSettings(const LineSettings& settings, Handshaking handshaking) {
    QByteArray speed(4, '\0');
    qToBigEndian<quint32>(quint32(settings.speed), speed.data());
    QByteArray out = awaited(comport::kSetBaudRate, speed, QStringLiteral("speed"),
                             QString::number(settings.speed));
    out += awaited(comport::kSetDataSize, QByteArray(1, char(settings.dataBits)),
                   QStringLiteral("data size"), QString::number(settings.dataBits));
    out += awaited(comport::kSetParity, QByteArray(1, char(parityCode(settings.parity))),
                   QStringLiteral("parity"), parityName(settings.parity));
    const QByteArray stop(1, char(stopCode(settings.stopBits)));
    // The wanted value is worded from its own wire code, so both halves of a refusal read alike,
    // such as 1.5 against 2.
    out += awaited(comport::kSetStopSize, stop, QStringLiteral("stop bits"),
                   answerText(comport::kSetStopSize, stop));
    // Whatever is neither Xon/Xoff nor none becomes hardware flow control; NetSerialDevice turns
    // XonRts away before it gets here.
    const quint8 code = handshaking == Handshaking::XonXoff ? comport::kControlXonXoff
                        : handshaking == Handshaking::None  ? comport::kControlNoFlow
                                                            : comport::kControlHardware;
    const QByteArray flow(1, char(code));
    out += awaited(comport::kSetControl, flow, QStringLiteral("flow control"),
                   answerText(comport::kSetControl, flow));
    return out;
}

QByteArray ComPortSession::requestNotifications() {
    // Not awaited: servers differ in whether they answer these.
    return command(comport::kSetLineStateMask, QByteArray(1, char(comport::kLineStateErrors))) +
           command(comport::kSetModemStateMask, QByteArray(1, char(comport::kModemStateAll)));
}

// DTR, RTS and break requests bypass awaited(): onComPortAnswer() drops their answers, so an entry
// for one would never be settled.
QByteArray ComPortSession::requestDtr(bool on) {
    return command(comport::kSetControl,
                   QByteArray(1, char(on ? comport::kControlDtrOn : comport::kControlDtrOff)));
}

QByteArray ComPortSession::requestRts(bool on) {
    return command(comport::kSetControl,
                   QByteArray(1, char(on ? comport::kControlRtsOn : comport::kControlRtsOff)));
}

QByteArray ComPortSession::requestBreak(bool on) {
    return command(comport::kSetControl,
                   QByteArray(1, char(on ? comport::kControlBreakOn : comport::kControlBreakOff)));
}

QByteArray ComPortSession::requestPurge() {
    return command(comport::kPurgeData, QByteArray(1, char(comport::kPurgeBoth)));
}

// The swap empties the list, so a refusal is handed out once.
QStringList ComPortSession::takeRefusals() {
    QStringList out;
    out.swap(refusals_);
    return out;
}

// Reading clears the flag, so a second consumer would miss changes.
bool ComPortSession::takeStatusChange() {
    const bool changed = statusChanged_;
    statusChanged_ = false;
    return changed;
}

}  // namespace lumarc
