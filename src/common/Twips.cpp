/*
 * Turns twips into pixels by the logical DPI of a widget, else of the primary screen, else 96, and
 * places widgets with the result.
 */
#include "common/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace lumarc {
namespace {

double logicalDpi(const QWidget* widget) {
    if (widget != nullptr) {
        return widget->logicalDpiX();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->logicalDotsPerInchX();
    }
    return 96.0;
}

}  // namespace

int twipsToPixels(int twips, const QWidget* widget) {
    // Rounds to the nearest pixel: at 96 DPI, 100 twips come to 6.67 and give 7, where a plain
    // cast would give 6.
    return static_cast<int>(std::lround(twips * logicalDpi(widget) / kTwipsPerInch));
}

void setTwipGeometry(QWidget* widget, const TwipRect& rect, const QWidget* metrics) {
    const QWidget* on = metrics != nullptr ? metrics : widget;
    widget->setGeometry(twipsToPixels(rect.left, on), twipsToPixels(rect.top, on),
                        twipsToPixels(rect.width, on), twipsToPixels(rect.height, on));
}

}  // namespace lumarc
