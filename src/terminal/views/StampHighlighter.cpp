/*
 * Colours one block at a time: a marker line over its whole length, another line only over the
 * timestamp it starts with.
 */
#include "terminal/views/StampHighlighter.h"

#include "terminal/views/ViewRules.h"

#include <QRegularExpression>

namespace lumarc {

StampHighlighter::StampHighlighter(QTextDocument* document, const QColor& stampColour,
                                   const QColor& markerColour)
    : QSyntaxHighlighter(document), stampColour_(stampColour), markerColour_(markerColour) {}

void StampHighlighter::highlightBlock(const QString& text) {
    // Tested before the stamp colour, so marker lines are coloured even while stampColour_ is
    // invalid and the timestamps are left alone.
    if (isMarkerLine(text)) {
        setFormat(0, static_cast<int>(text.size()), markerColour_);
        return;
    }
    if (!stampColour_.isValid()) {
        return;
    }
    // "12:34:56.789 " or "+00:01:02.345 " at the block's start.
    static const QRegularExpression stamp(QStringLiteral("^\\+?\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    const QRegularExpressionMatch match = stamp.match(text);
    if (match.hasMatch()) {
        setFormat(0, static_cast<int>(match.capturedLength()), stampColour_);
    }
}

}  // namespace lumarc
