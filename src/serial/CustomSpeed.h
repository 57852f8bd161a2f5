#pragma once
// Speeds outside the standard termios table, through termios2 and BOTHER. Kept apart because
// the kernel's termios2 header cannot share a translation unit with <termios.h>.

#include <QtGlobal>

namespace lumarc {

// Sets both directions of fd to speed bits per second. Returns 0, or the errno of the refusal
// (EINVAL also when the driver silently chose another rate).
int setCustomSpeed(int fd, qint32 speed);

}  // namespace lumarc
