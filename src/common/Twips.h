#pragma once
// Window geometry is designed in twips (1440 to the logical inch); one helper turns them into
// pixels for the screen a widget is on.

class QWidget;

namespace lumarc {

inline constexpr int kTwipsPerInch = 1440;

// Pixels for a twip count on the given widget's screen (logical DPI); null: the primary screen.
int twipsToPixels(int twips, const QWidget* widget = nullptr);
int pixelsToTwips(int pixels, const QWidget* widget = nullptr);

}  // namespace lumarc
