/*
 * Converts text to port bytes and sent bytes to echo text, and lets bytes through to the port only
 * while it is open. send() takes its bytes as they are, so text has to pass through typedBytesOf()
 * first. The port's open state is asked afresh on each call rather than stored here, and bytesSent
 * follows only a write that raised no failure.
 */
#include "terminal/KeyPath.h"

#include "common/FailureTrap.h"
#include "serial/SerialComponent.h"

namespace lumarc {
namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
constexpr char16_t kLastLatin1 = 0xFF;

}  // namespace

QByteArray lineEndBytes(EnterSends enter) {
    switch (enter) {
        case EnterSends::Lf:
            return QByteArrayLiteral("\n");
        case EnterSends::CrLf:
            return QByteArrayLiteral("\r\n");
        case EnterSends::Cr:
            break;
    }
    return QByteArrayLiteral("\r");
}

QByteArray typedBytesOf(QStringView text, EnterSends enter) {
    const QByteArray lineEnd = lineEndBytes(enter);
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == kCr || c == kLf) {
            out.append(lineEnd);
            // CR LF counts as one line end: with CrLf, "a\r\nb" leaves as 61 0D 0A 62. Without the
            // skip, the LF would add a second line end.
            if (c == kCr && i + 1 < text.size() && text[i + 1] == kLf) {
                ++i;
            }
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            // One character outside the set, however many code units it takes.
            out.append('?');
            ++i;
        } else {
            // é (U+00E9) leaves as byte E9, € (U+20AC) as '?'. An unpaired surrogate also lands
            // here and gives one '?'.
            out.append(c <= kLastLatin1 ? static_cast<char>(c) : '?');
        }
    }
    return out;
}

QString echoTextOf(const QByteArray& sent) {
    QString out;
    out.reserve(sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const char c = sent[i];
        if (c == '\r' || c == '\n') {
            out.append(QStringLiteral("\r\n"));
            if (c == '\r' && i + 1 < sent.size() && sent[i + 1] == '\n') {
                ++i;
            }
        } else {
            // Where char is signed, byte E9 is negative; the cast makes it 233, hence U+00E9.
            out.append(QChar(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

KeyPath::KeyPath(SerialComponent& serial, Prompts& prompts, QObject* parent)
    : QObject(parent), serial_(serial), prompts_(prompts) {}

// Either function may be empty, so both are tested before they are called.
void KeyPath::setHold(std::function<bool()> held, std::function<void()> refused) {
    held_ = std::move(held);
    refused_ = std::move(refused);
}

bool KeyPath::sendsKeys() const {
    return serial_.PortOpen() || (held_ && held_());
}

bool KeyPath::send(const QByteArray& bytes) {
    // An open port overrides the hold. Empty input is turned down without calling refused_.
    if (held_ && held_() && !serial_.PortOpen()) {
        if (!bytes.isEmpty() && refused_) {
            refused_();
        }
        return false;
    }
    if (!serial_.PortOpen() || bytes.isEmpty()) {
        return false;
    }
    FailureTrap trap;
    if (!trap.attempt([&] { serial_.setOutput(bytes); })) {
        // A write that found the device gone has closed the port; its own event follows.
        if (serial_.PortOpen()) {
            trap.report(prompts_);
        }
        return false;
    }
    Q_EMIT bytesSent(bytes);
    return true;
}

}  // namespace lumarc
