#pragma once
// The views' pure rules: colours that stay readable on the window's background, and how the
// View choices are saved (section "View" of the settings store).

#include <QColor>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

class QPainter;
class QRectF;

namespace lumarc {

// Lines (VT, Hex) a view keeps by default.
inline constexpr int kDefaultViewLines = 10000;
inline constexpr int kMaxViewLines = 1000000;
// A marker line the program puts in a view's scrollback (a wait for a vanished device, its
// return): "── 12:03:04 reconnected ──", the local time of day of timeMs.
QString markerLineText(const QString& what, qint64 timeMs);
// Whether a Text view line is such a marker. Received text cannot forge one: it reaches the
// Text view one character per byte, and the edges are outside that range.
bool isMarkerLine(QStringView line);
// The least contrast a text colour keeps on its background.
inline constexpr double kMinimumContrast = 4.5;

// WCAG contrast ratio of two colours: 1 (same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The Text view's blue, (0,0,255), where it is readable on the background; a lighter blue with
// at least kMinimumContrast where it is not (a dark theme).
QColor textViewColourFor(const QColor& background);

struct ViewColours {
    QColor sent;
    QColor timestamp;
    // The dim grey of marker lines.
    QColor marker;
};
// The views' TX, timestamp and marker colours for the background, each at least
// kMinimumContrast.
ViewColours viewColoursFor(const QColor& background);

// Found matches show tinted by this translucent colour in every view.
inline const QColor kFindHighlight = QColor(255, 200, 0, 110);

// Tints box as a found match. The tint darkens on a light background and lightens on a dark
// one, so the text inside keeps its contrast with what is around it.
void paintFindMark(QPainter& painter, const QRectF& box, const QColor& background);

// Where term occurs in line, as (start, length) pairs in reading order, none overlapping.
QList<std::pair<int, int>> findMatches(QStringView line, const QString& term,
                                       Qt::CaseSensitivity sensitivity);

// A line's text and where it sits on a view's grid. A double-width character takes two columns,
// one outside the BMP two UTF-16 units; an edge inside either takes the whole character.
struct GridText {
    QString text;
    // The column each unit starts at (both units of a pair alike), then the column after the
    // text. Empty: one column a unit. Past the text, one column a unit either way.
    std::vector<int> columns;

    // The column a selection starting at text index starts at, and the one ending there ends at.
    int startColumn(int index) const;
    int endColumn(int index) const;
    // The text index a selection starting at column starts at, and the one ending there ends at.
    int startIndex(int column) const;
    int endIndex(int column) const;
};

enum class ViewKind { Text, Vt, Hex };

inline const QString kViewSection = QStringLiteral("View");
inline const QString kSavedView = QStringLiteral("View");
inline const QString kSavedViewLines = QStringLiteral("Scrollback");
inline const QString kSavedEnterSends = QStringLiteral("EnterSends");
inline const QString kSavedTimestamps = QStringLiteral("Timestamps");
inline const QString kSavedEncoding = QStringLiteral("Encoding");
inline const QString kSavedNewLineOnLf = QStringLiteral("NewLineOnLf");
inline const QString kSavedLogFormat = QStringLiteral("LogFormat");
inline const QString kSavedLogTimestamps = QStringLiteral("LogTimestamps");
inline const QString kSavedFontSize = QStringLiteral("FontSize");
inline const QString kSavedFixedPitchText = QStringLiteral("FixedPitchText");
inline const QString kSavedF10ToDevice = QStringLiteral("F10ToDevice");
// "Declined": the device's control codes are not to be offered the Terminal view again.
inline const QString kSavedVtOffer = QStringLiteral("TerminalViewOffer");
inline const QString kVtOfferDeclined = QStringLiteral("Declined");
inline constexpr int kMinFontSize = 6;
inline constexpr int kMaxFontSize = 48;
inline const QString kSavedTextScrollback = QStringLiteral("TextScrollback");
// The most characters the Text view may keep.
inline constexpr int kMaxTextCharacters = 4000000;
inline const QString kSavedSendLineBar = QStringLiteral("SendLineBar");
inline const QString kSavedSendHistory = QStringLiteral("SendHistory");
// The Hex view's row rule: the split's name, and the value each split takes.
inline const QString kSavedHexRows = QStringLiteral("HexRows");
inline const QString kSavedHexRowBytes = QStringLiteral("HexRowBytes");
inline const QString kSavedHexRowDelimiter = QStringLiteral("HexRowDelimiter");
inline const QString kSavedHexRowGap = QStringLiteral("HexRowGapMs");

}  // namespace lumarc
