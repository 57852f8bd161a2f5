/*
 * Turns plain values into what the terminal window shows or uses: bar and terminal rectangles, the
 * clock text, the title, the guide's path, and settings read from saved text. The functions keep
 * no state and can be called in any order. Port and flow-control values pass savedNumberOf and
 * then savedIntegerOf, which throws Failure on bad text, while the echo choice answers
 * std::nullopt instead.
 */
#include "terminal/TerminalRules.h"

#include "common/Failure.h"
#include "common/Quote.h"
#include "common/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lumarc {

QString installedUserGuide(const QString& programDir,
                           const std::function<bool(const QString&)>& exists) {
    const QString places[] = {
        QStringLiteral("/usr/share/doc/lumarc/user-guide.md"),
        QDir::cleanPath(programDir + QStringLiteral("/../share/doc/lumarc/user-guide.md")),
        QDir::cleanPath(programDir + QStringLiteral("/../docs/user-guide.md")),
    };
    for (const QString& place : places) {
        if (exists ? exists(place) : QFileInfo::exists(place)) {
            return place;
        }
    }
    return {};
}
namespace {

constexpr qint64 kMsPerSecond = 1000;
constexpr qint64 kSecondsPerDay = qint64(24) * 60 * 60;

// A saved number: surrounding blanks ignored. Returns std::nullopt when the text is no number.
std::optional<double> savedNumberOf(const QString& value) {
    bool ok = false;
    const double number = QLocale::c().toDouble(value.trimmed(), &ok);
    // Infinity and NaN are turned away here because NaN compares false with both limits in
    // savedIntegerOf and would reach the cast.
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

template <typename Integer>
Integer savedIntegerOf(const QString& value, const QString& key, const QString& what) {
    const std::optional<double> saved = savedNumberOf(value);
    if (!saved) {
        throw Failure(QStringLiteral("The saved %1 \"%2\" (setting \"%3\") is not a number.")
                          .arg(what, quotedValue(value), key));
    }
    // Fractions round half to even, as a Basic conversion does.
    const double number = std::nearbyint(*saved);
    constexpr auto lowest = std::numeric_limits<Integer>::min();
    constexpr auto highest = std::numeric_limits<Integer>::max();
    // The range is checked after rounding and before the cast, since converting an out-of-range
    // double to an integer is undefined. For 16 bits, 32767.4 rounds to 32767 and passes; 32767.5
    // rounds to 32768 and throws.
    if (number < lowest || number > highest) {
        throw Failure(QStringLiteral("The saved %1 \"%2\" (setting \"%3\") lies outside %4 to %5.")
                          .arg(what, quotedValue(value), key)
                          .arg(lowest)
                          .arg(highest));
    }
    return static_cast<Integer>(number);
}

}  // namespace

TerminalLayout terminalLayoutFor(QSize client, int toolBarHeight, int statusBarHeight,
                                 int indicatorWidth) {
    const int width = std::max(client.width(), 0);
    const int height = std::max(client.height(), 0);
    TerminalLayout layout;
    layout.toolBar = QRect(0, 0, width, toolBarHeight);
    layout.statusBar = QRect(0, std::max(height - statusBarHeight, 0), width, statusBarHeight);
    layout.terminalArea =
        QRect(0, toolBarHeight, width, std::max(height - statusBarHeight - toolBarHeight, 0));
    // Multiplying before halving keeps the fraction until the end: an indicator 15 wide gives 45 /
    // 2 = 22, not 15.
    layout.indicatorLeft = width - indicatorWidth * 3 / 2;
    return layout;
}

QString connectTimeText(qint64 elapsedMs) {
    const qint64 seconds = (elapsedMs + kMsPerSecond / 2) / kMsPerSecond;
    // The second remainder lifts negative times into the day: -2000 ms gives -1 second, then
    // 86399, shown as 23:59:59. A positive 90061500 ms gives 90062 seconds, then 3662, shown as
    // 01:01:02.
    const qint64 timeOfDay = ((seconds % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    return QTime(0, 0).addSecs(static_cast<int>(timeOfDay)).toString(QStringLiteral("hh:mm:ss "));
}

int commPortFromSaved(const QString& value) {
    return savedIntegerOf<std::int16_t>(value, kSavedCommPort, QStringLiteral("port number"));
}

int handshakingFromSaved(const QString& value) {
    return savedIntegerOf<std::int32_t>(value, kSavedHandshaking, QStringLiteral("flow control"));
}

std::optional<bool> echoFromSaved(const QString& value) {
    const QString text = value.trimmed();
    if (text.compare(kSavedTrue, Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(kSavedFalse, Qt::CaseInsensitive) == 0) {
        return false;
    }
    // A saved "-1" is true and "0" is false, so numeric Booleans are read as well as the words.
    if (const std::optional<double> number = savedNumberOf(text)) {
        return *number != 0.0;
    }
    return std::nullopt;
}

QString windowTitleFor(const QString& caption, bool portOpen, const QString& device) {
    if (!portOpen || device.isEmpty()) {
        return caption;
    }
    return caption + QStringLiteral(" \u2014 ") + device;
}

}  // namespace lumarc
