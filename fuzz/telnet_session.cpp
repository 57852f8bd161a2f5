// Bytes from a Telnet / RFC 2217 server into the client session, as the network hands them
// over: the first byte chooses how the rest is cut into reads. Whatever the server sends, the
// session reads the same whole as cut up, gives no more data than it was sent, answers with a
// reply bounded by what it was sent, and takes nothing more once it found a protocol error.

#include "serial/net/ComPortSession.h"

#include <cstdint>
#include <cstdlib>

namespace {

using lumarc::ComPortSession;

// The most one received byte can make the session answer (a three-byte option reply), plus
// the one-time signature answer.
constexpr qsizetype kReplyPerByte = 3;
constexpr qsizetype kReplyAllowance = 64;

struct Outcome {
    QByteArray data;
    QByteArray reply;
    QString error;
    QStringList refusals;
    bool awaiting = false;
    bool accepted = false;
    bool refused = false;
    bool suspended = false;
};

// A session that opened as the device opens one and asked for the settings at once.
Outcome run(const QByteArray& input, int cut) {
    ComPortSession session(QStringLiteral("rfc2217://fuzz:2000"));
    session.start();
    session.requestSettings(lumarc::LineSettings{}, lumarc::Handshaking::XonXoff);
    session.requestNotifications();
    Outcome out;
    qsizetype at = 0;
    qsizetype step = cut;
    while (at < input.size()) {
        const qsizetype take = std::min(step, input.size() - at);
        const bool errorBefore = !session.protocolError().isEmpty();
        const qsizetype dataBefore = out.data.size();
        const qsizetype replyBefore = out.reply.size();
        session.receive(input.constData() + at, take, out.data, out.reply);
        if (errorBefore && (out.data.size() != dataBefore || out.reply.size() != replyBefore)) {
            std::abort();
        }
        at += take;
        // Reads of changing length, as a stream's are.
        step = step % 7 + 1 + cut;
    }
    out.error = session.protocolError();
    out.refusals = session.takeRefusals();
    out.awaiting = session.awaitingAnswers();
    out.accepted = session.comPortAccepted();
    out.refused = session.comPortRefused();
    out.suspended = session.outputSuspended();
    return out;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.data == b.data && a.reply == b.reply && a.error == b.error &&
           a.refusals == b.refusals && a.awaiting == b.awaiting && a.accepted == b.accepted &&
           a.refused == b.refused && a.suspended == b.suspended;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int cut = data[0] % 16 + 1;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    const Outcome whole = run(input, int(input.size()) + 1);
    const Outcome pieces = run(input, cut);
    if (!same(whole, pieces)) {
        std::abort();
    }
    if (whole.data.size() > input.size() ||
        whole.reply.size() > kReplyPerByte * input.size() + kReplyAllowance) {
        std::abort();
    }
    return 0;
}
