#pragma once
// The command line's options applied to the main window: after its load procedure, so the
// saved values are the base and the options override them for this run.

#include "cli/CommandLine.h"

namespace lumarc {

class frmTerminal;

// Settings and speed, flow control, the device for the port number and the number, echo, the
// store's read-only mode and the log, in that order. A step the component or the file system
// refuses is reported in a message box, as the load reports a refused saved value, and the
// others still apply.
void applyStartOptions(frmTerminal& window, const StartOptions& options);
// Opens the port when the options name a device or a port number; run once the window is up.
void openStartPort(frmTerminal& window, const StartOptions& options);

}  // namespace lumarc
