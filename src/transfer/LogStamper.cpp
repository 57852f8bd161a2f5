/*
 * Copies text or raw bytes through one template that inserts the stamps; both overloads share the
 * line-start flag, which carries over between calls.
 */
#include "transfer/LogStamper.h"

namespace lumarc {
namespace {

constexpr char kBackspace = '\b';
constexpr char kLineFeed = '\n';

template <typename Text, typename Unit>
Text stampedLines(const Text& chunk, const Text& stamp, bool& atLineStart) {
    Text out;
    out.reserve(chunk.size() + stamp.size());
    for (const Unit c : chunk) {
        // At a line start "\b\bA" becomes "\b\b", stamp, "A", since backspaces leave the flag set.
        if (atLineStart && c != Unit(kBackspace)) {
            out += stamp;
            atLineStart = false;
        }
        out += c;
        if (c == Unit(kLineFeed)) {
            // The stamp waits for the next character, so a chunk's final LF adds none yet.
            atLineStart = true;
        }
    }
    return out;
}

}  // namespace

QString LogStamper::stamped(const QString& chunk, const QString& stamp) {
    return stampedLines<QString, QChar>(chunk, stamp, atLineStart_);
}

QByteArray LogStamper::stamped(const QByteArray& bytes, const QByteArray& stamp) {
    return stampedLines<QByteArray, char>(bytes, stamp, atLineStart_);
}

}  // namespace lumarc
