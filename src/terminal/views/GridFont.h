#pragma once
// The font of the views that lay text on a grid of cells (VT, Hex, and the Text view when its
// fixed-pitch choice is on). A font marked fixed-pitch is not trusted: a desktop theme may hand
// out a proportional family as its fixed font, and Qt marks some real monospace families as not
// fixed-pitch. What counts is what the glyphs measure, so the desktop's fixed font is taken
// when its advances are equal, and otherwise the first packaged monospace family that measures
// so, then any installed family that does.

#include <QFont>
#include <QStringList>

#include <functional>

namespace lumarc {

// Glyphs a grid font must advance alike: wide, narrow and punctuation.
inline const QString kGridProbeGlyphs = QStringLiteral("MiW.");
// Monospace families Linux distributions package, in the order they are tried after the
// desktop's fixed font.
inline const QStringList kMonospaceFamilies = {
    QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
    QStringLiteral("Noto Sans Mono"),   QStringLiteral("Noto Mono"),
    QStringLiteral("Ubuntu Mono"),      QStringLiteral("Hack"),
    QStringLiteral("Source Code Pro"),  QStringLiteral("Cousine"),
    QStringLiteral("Inconsolata"),      QStringLiteral("FreeMono"),
    QStringLiteral("Nimbus Mono PS"),   QStringLiteral("Courier New"),
};

// True when every glyph of kGridProbeGlyphs advances as far as the others (to a small fraction
// of a pixel) and that advance is not zero.
bool hasEvenAdvances(const QFont& font);

// The grid font: preferred when isEven says so; else preferred's size and style in the first
// family of candidates, then of installed, that is installed and isEven. preferred itself when
// none is. Families compare without regard to case. Pure, given isEven.
QFont chooseGridFont(const QFont& preferred, const QStringList& candidates,
                     const QStringList& installed, const std::function<bool(const QFont&)>& isEven);

// chooseGridFont over kMonospaceFamilies and the installed families, measured by
// hasEvenAdvances.
QFont gridFontFor(const QFont& preferred);
// The grid font for the desktop's fixed font.
QFont gridFont();

}  // namespace lumarc
