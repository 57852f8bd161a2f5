/*
 * Replaces only the speed in a port's attributes, then reads them back to see what the driver
 * accepted.
 */
#include "serial/CustomSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace lumarc {

int setCustomSpeed(int fd, qint32 speed) {
    struct termios2 attributes {};
    if (::ioctl(fd, TCGETS2, &attributes) != 0) {
        return errno;
    }
    // Both speed fields are cleared first, since BOTHER OR-ed onto an old rate's bits could form
    // another code.
    attributes.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    attributes.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    attributes.c_ispeed = speed_t(speed);
    attributes.c_ospeed = speed_t(speed);
    if (::ioctl(fd, TCSETS2, &attributes) != 0) {
        return errno;
    }
    struct termios2 applied {};
    if (::ioctl(fd, TCGETS2, &applied) != 0) {
        return errno;
    }
    return applied.c_ospeed == speed_t(speed) ? 0 : EINVAL;
}

}  // namespace lumarc
