/*
 * Builds and recognises marker lines, adapts text colours to a background, tints and finds
 * matches, and converts between text indexes and grid columns. Marker building and recognition
 * share the same two edge strings, so they must change together. Colour choice runs from
 * linearised channels through luminance to a contrast ratio, which decides how far a colour is
 * shifted. The grid conversions use binary searches, so the column table must never decrease.
 */
#include "terminal/views/ViewRules.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumarc {
namespace {

const QString kMarkerStart = QStringLiteral("\u2500\u2500 ");
const QString kMarkerEnd = QStringLiteral(" \u2500\u2500");

}  // namespace

QString markerLineText(const QString& what, qint64 timeMs) {
    return kMarkerStart +
           QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss ")) + what +
           kMarkerEnd;
}

bool isMarkerLine(QStringView line) {
    // The size test rejects edges that overlap: "── ──" has five characters and passes both tests
    // by sharing its one space.
    return line.startsWith(kMarkerStart) && line.endsWith(kMarkerEnd) &&
           line.size() > kMarkerStart.size() + kMarkerEnd.size();
}

namespace {

// Undoes the sRGB transfer curve for a channel from 0 to 1, since luminance weights apply to
// linear light.
double channel(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The colour moved toward white (on a dark background) or black until it is readable.
QColor readable(QColor colour, const QColor& background) {
    // Toward whichever of white and black stands out more from the background.
    const bool dark = contrastRatio(Qt::white, background) > contrastRatio(Qt::black, background);
    // Mixing toward white (or black) a little at a time keeps the hue while the contrast grows.
    const int toward = dark ? 255 : 0;
    // Blue on a dark background goes (0,0,255), (31,31,255), (59,59,255) and so on. Integer
    // division stops a channel within 7 of the target, so the step limit is what guarantees an
    // end.
    for (int step = 0; step < 40 && contrastRatio(colour, background) < kMinimumContrast; ++step) {
        const auto mix = [toward](int value) { return value + (toward - value) / 8; };
        colour = QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
    }
    return colour;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger luminance first makes argument order irrelevant, and 0.05 keeps the
    // divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor textViewColourFor(const QColor& background) {
    return readable(QColor(0, 0, 255), background);
}

ViewColours viewColoursFor(const QColor& background) {
    return {readable(QColor(176, 48, 0), background), readable(QColor(0, 128, 0), background),
            readable(QColor(118, 118, 118), background)};
}

void paintFindMark(QPainter& painter, const QRectF& box, const QColor& background) {
    // Saving and restoring keeps the composition mode from affecting the caller's later painting.
    painter.save();
    painter.setCompositionMode(background.lightness() >= 128 ? QPainter::CompositionMode_Multiply
                                                             : QPainter::CompositionMode_Screen);
    painter.fillRect(box, kFindHighlight);
    painter.restore();
}

QList<std::pair<int, int>> findMatches(QStringView line, const QString& term,
                                       Qt::CaseSensitivity sensitivity) {
    QList<std::pair<int, int>> matches;
    // An empty term would match without advancing the search, so the loop below would never end.
    if (term.isEmpty()) {
        return matches;
    }
    for (qsizetype at = line.indexOf(term, 0, sensitivity); at >= 0;
         at = line.indexOf(term, at + term.size(), sensitivity)) {
        matches.append({static_cast<int>(at), static_cast<int>(term.size())});
    }
    return matches;
}

int GridText::startColumn(int index) const {
    // The table has one entry more than the text has units; an empty table gives -1.
    const int size = static_cast<int>(columns.size()) - 1;
    if (size < 0) {
        return index;
    }
    return index < size ? columns[static_cast<std::size_t>(std::max(index, 0))]
                        : columns.back() + index - size;
}

int GridText::endColumn(int index) const {
    const int size = static_cast<int>(columns.size()) - 1;
    if (size < 0 || index <= 0) {
        return index;
    }
    if (index >= size) {
        return columns.back() + index - size;
    }
    // Inside a pair: after it.
    const auto at = columns.begin() + index;
    // With columns {0,1,1,3,4}, index 2 splits the pair, so the end moves from column 1 to 3.
    return *at == *(at - 1) ? *std::upper_bound(at, columns.end(), *at) : *at;
}

// With columns {0,1,1,3,4}, column 2 lies inside the wide character and gives index 1, its first
// unit.
int GridText::startIndex(int column) const {
    const int size = static_cast<int>(columns.size()) - 1;
    if (size < 0) {
        return column;
    }
    if (column <= columns.front()) {
        return 0;
    }
    if (column >= columns.back()) {
        return size + column - columns.back();
    }
    // The first unit of the character the column is in.
    return static_cast<int>(
        std::lower_bound(columns.begin(), columns.end(),
                         *(std::upper_bound(columns.begin(), columns.end(), column) - 1)) -
        columns.begin());
}

// With the same table, column 2 gives index 3, so the selection includes both units of the pair.
int GridText::endIndex(int column) const {
    const int size = static_cast<int>(columns.size()) - 1;
    if (size < 0 || column <= 0) {
        return column;
    }
    if (column >= columns.back()) {
        return size + column - columns.back();
    }
    // After the character the column before it is in.
    return static_cast<int>(std::lower_bound(columns.begin(), columns.end(), column) -
                            columns.begin());
}

}  // namespace lumarc
