#include "common/HeldTtys.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <sys/ioctl.h>

namespace lumarc {
namespace {

// A slot is in use while its descriptor is not -1; the settings are written before the
// descriptor is published, so a signal handler that sees the descriptor sees them too.
struct HeldTty {
    std::atomic<int> fd{-1};
    termios saved{};
};

std::array<HeldTty, kMaxHeldTtys> held;
bool exitHookSet = false;

extern "C" void giveBackAtExit() {
    giveBackHeldTtys();
}

}  // namespace

void holdTty(int fd, const termios& saved) {
    if (fd < 0) {
        return;
    }
    if (!exitHookSet) {
        exitHookSet = std::atexit(giveBackAtExit) == 0;
    }
    for (HeldTty& slot : held) {
        if (slot.fd.load() < 0) {
            slot.saved = saved;
            slot.fd.store(fd);
            return;
        }
    }
}

void forgetTty(int fd) {
    for (HeldTty& slot : held) {
        if (slot.fd.load() == fd) {
            slot.fd.store(-1);
        }
    }
}

void giveBackHeldTtys() noexcept {
    const int savedErrno = errno;
    for (HeldTty& slot : held) {
        const int fd = slot.fd.load();
        if (fd >= 0) {
            ::tcsetattr(fd, TCSANOW, &slot.saved);
            ::ioctl(fd, TIOCNXCL);
        }
    }
    errno = savedErrno;
}

}  // namespace lumarc
