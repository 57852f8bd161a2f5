#pragma once
// Window geometry is designed in twips (1440 to the logical inch); one helper turns them into
// pixels for the screen a widget is on.

class QWidget;

namespace lumarc {

inline constexpr int kTwipsPerInch = 1440;

// A control's place as designed: left, top, width and height in twips.
struct TwipRect {
    int left;
    int top;
    int width;
    int height;
};

// Pixels for a twip count on the given widget's screen (logical DPI); null: the primary screen.
int twipsToPixels(int twips, const QWidget* widget = nullptr);
// Places widget at a designed rectangle, converted on the screen of metrics (null: widget's).
void setTwipGeometry(QWidget* widget, const TwipRect& rect, const QWidget* metrics = nullptr);

}  // namespace lumarc
