/*
 * Colours a leading timestamp in each block Qt passes in, changing its format but not the
 * document's text.
 */
#include "terminal/views/StampHighlighter.h"

#include <QRegularExpression>

namespace lumarc {

StampHighlighter::StampHighlighter(QTextDocument* document, const QColor& colour)
    : QSyntaxHighlighter(document), colour_(colour) {}

void StampHighlighter::highlightBlock(const QString& text) {
    // "12:34:56.789 " or "+00:01:02.345 " at the block's start.
    static const QRegularExpression stamp(QStringLiteral("^\\+?\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    const QRegularExpressionMatch match = stamp.match(text);
    if (match.hasMatch()) {
        // The trailing space counts too: "12:34:56.789 " formats 13 characters.
        setFormat(0, static_cast<int>(match.capturedLength()), colour_);
    }
}

}  // namespace lumarc
