#pragma once
// The ttys this process holds exclusively, each with the settings it had before the process
// took it. However the process ends, each is given back: its settings restored and its
// exclusive flag (TIOCEXCL) cleared. The orderly close does it itself; an end signal does it
// in its handler, before anything else can go wrong; exit() from anywhere (a library that
// gives up when its display goes away) does it from its exit hook. Otherwise the flag outlives
// the process on a tty that others keep open (a pseudo-terminal's far end), and every later
// open by an ordinary user is refused.

#include <termios.h>

namespace lumarc {

// At most so many ttys held at once; one more is simply not given back on an abrupt end.
inline constexpr int kMaxHeldTtys = 16;

// Remembers the open descriptor fd and the settings to give back. Not async-signal-safe; call
// it from one thread.
void holdTty(int fd, const termios& saved);
// Forgets fd (before its descriptor closes, so a reused number is never touched).
void forgetTty(int fd);
// Restores each held tty's settings and clears its exclusive flag; they stay held. Only
// system calls that are safe in a signal handler.
void giveBackHeldTtys() noexcept;

}  // namespace lumarc
