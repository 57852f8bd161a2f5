#pragma once
// The main window's pure rules, kept apart so they are tested without a window: the layout on
// resize, the connect-time clock's text and the conversions of the saved values.

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace lumarc {

struct TerminalLayout {
    QRect toolBar;
    QRect terminalArea;
    QRect statusBar;
    // Left edge of the connection indicator inside the toolbar.
    int indicatorLeft = 0;
};

// The terminal area fills the space between the toolbar (top) and the status bar (bottom) at
// full width; the indicator sits 1.5 of its widths left of the right edge. A client area too
// small for both bars (a minimised window) gives empty sizes, never negative ones.
TerminalLayout terminalLayoutFor(QSize client, int toolBarHeight, int statusBarHeight,
                                 int indicatorWidth);

// "hh:nn:ss " for the time since the clock started: whole days are dropped, so it starts again
// at 00:00:00 every 24 hours. Rounded to the nearest second.
QString connectTimeText(qint64 elapsedMs);

// The window title: the caption, and while the port is open the device it talks to, as in
// "Lumarc Ver 1.1 — /dev/ttyUSB0".
QString windowTitleFor(const QString& caption, bool portOpen, const QString& device);

// Where the user guide is: the installed one, else one beside the program (a relocated
// install, or a build tree inside the source tree); empty when there is none. exists is asked
// of each place in that order.
QString installedUserGuide(const QString& programDir,
                           const std::function<bool(const QString&)>& exists = {});

// The saved port number as a 16-bit integer; throws Failure naming the key and the value when
// it is no number or lies outside -32768..32767.
int commPortFromSaved(const QString& value);
// The saved flow-control code as a 32-bit integer; throws Failure naming the key and the value.
int handshakingFromSaved(const QString& value);
// The saved echo choice: "True"/"False" in any letter case, or a number (non-zero is true).
// Anything else names no Boolean: std::nullopt.
std::optional<bool> echoFromSaved(const QString& value);

}  // namespace lumarc
