#include "terminal/views/GridFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <cmath>

namespace lumarc {

namespace {

// Advances closer than this are equal: hinting rounds them to whole or 1/64 pixels.
constexpr qreal kAdvanceTolerance = 1.0 / 64;

bool listed(const QStringList& families, const QString& family) {
    return families.contains(family, Qt::CaseInsensitive);
}

}  // namespace

bool hasEvenAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal first = metrics.horizontalAdvance(kGridProbeGlyphs.front());
    if (first <= 0) {
        return false;
    }
    for (const QChar glyph : kGridProbeGlyphs) {
        if (std::abs(metrics.horizontalAdvance(glyph) - first) > kAdvanceTolerance) {
            return false;
        }
    }
    return true;
}

QFont chooseGridFont(const QFont& preferred, const QStringList& candidates,
                     const QStringList& installed,
                     const std::function<bool(const QFont&)>& isEven) {
    if (isEven(preferred)) {
        return preferred;
    }
    // Each family is measured once: preferred's was, and the packaged ones come first.
    QStringList measured = {preferred.family()};
    const auto evenIn = [&](const QString& family, QFont& font) {
        if (listed(measured, family)) {
            return false;
        }
        measured << family;
        font = preferred;
        font.setFamilies({family});
        return isEven(font);
    };
    QFont font;
    for (const QString& family : candidates) {
        if (listed(installed, family) && evenIn(family, font)) {
            return font;
        }
    }
    for (const QString& family : installed) {
        if (evenIn(family, font)) {
            return font;
        }
    }
    return preferred;
}

QFont gridFontFor(const QFont& preferred) {
    if (hasEvenAdvances(preferred)) {
        return preferred;
    }
    // Only families that draw Latin text themselves: one without it would be measured in
    // whatever font stands in for its missing glyphs.
    QStringList latin;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin)) {
            latin << family;
        }
    }
    return chooseGridFont(preferred, kMonospaceFamilies, latin, hasEvenAdvances);
}

QFont gridFont() {
    return gridFontFor(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

}  // namespace lumarc
