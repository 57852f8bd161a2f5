// lumarc-vmodem: the virtual modem on a pseudo-terminal, so any terminal program (Lumarc among
// them) can dial it as it would a modem on a serial port.
//
// The modem serves one terminal at a time. It keeps no descriptor of the slave side open itself,
// so the line is closed when the terminal closes it; that is the modem's hang-up, and it then
// sleeps until the next open.

#include "vmodem/VirtualModem.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

using lumarc::VirtualModem;
using lumarc::VirtualModemOptions;

constexpr char kProgram[] = "lumarc-vmodem";
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr int kReadChunk = 4096;
// While this much of the answer waits for a terminal that does not read, the modem reads no
// more input either: the kernel then holds the terminal's writes, as flow control would.
constexpr qsizetype kMaxUnsentAnswer = 64 * 1024;

const char kUsage[] =
    "Usage: lumarc-vmodem [--link PATH] [--busy NUMBER] [--speed N] [--delay MS]\n"
    "\n"
    "A virtual Hayes-style modem on a pseudo-terminal. It prints the device to open\n"
    "(\"lumarc-vmodem: device /dev/pts/N\") and serves AT commands on it until it is\n"
    "stopped with Ctrl+C (SIGINT) or SIGTERM.\n"
    "\n"
    "Options:\n"
    "  --link PATH      also make PATH a symbolic link to the device (an existing\n"
    "                   symbolic link there is replaced); removed on exit\n"
    "  --busy NUMBER    the number that answers BUSY (default 5550000; only its\n"
    "                   digits count, so 555-0000 is the same number)\n"
    "  --speed N        the speed shown in CONNECT N (default 19200)\n"
    "  --delay MS       milliseconds from dialling to the result (default 0)\n"
    "  --help           this text\n"
    "\n"
    "Commands: AT, ATZ, AT&F, ATE0/1, ATV0/1, ATQ0/1, ATI, ATH, ATA, ATO, ATD[T|P]number,\n"
    "several in one line (ATE0V1). Any number but the busy one connects to a small\n"
    "service (type help); +++ with a second of silence before and after returns to\n"
    "command mode. Closing the line hangs up.\n"
    "\n"
    "Example: lumarc-vmodem --link /tmp/ttyMODEM, then choose /tmp/ttyMODEM as the\n"
    "device of a port in Lumarc's properties.\n";

struct Options {
    std::string linkPath;
    VirtualModemOptions modem;
};

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
    std::exit(kExitUsage);
}

[[noreturn]] void fatal(const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), std::strerror(errno));
    std::exit(kExitFailure);
}

std::optional<long long> parseWhole(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (option != "--link" && option != "--busy" && option != "--speed" &&
            option != "--delay") {
            usageError("unknown option '" + option + "'");
        }
        if (i + 1 >= argc) {
            usageError("option '" + option + "' needs a value");
        }
        const char* value = argv[++i];
        if (option == "--link") {
            if (*value == '\0') {
                usageError("--link needs a path");
            }
            options.linkPath = value;
        } else if (option == "--busy") {
            const QByteArray number = value;
            if (!lumarc::isValidDialString(number) || lumarc::dialDigits(number).isEmpty()) {
                usageError("--busy '" + std::string(value) +
                           "' is not a phone number (digits, * # , W T P space - ( ) .)");
            }
            options.modem.busyNumber = number;
        } else if (option == "--speed") {
            const auto speed = parseWhole(value);
            if (!speed || *speed <= 0 || *speed > std::numeric_limits<int>::max()) {
                usageError("--speed '" + std::string(value) + "' is not a positive whole number");
            }
            options.modem.connectSpeed = static_cast<int>(*speed);
        } else {
            const auto delay = parseWhole(value);
            if (!delay || *delay < 0) {
                usageError("--delay '" + std::string(value) +
                           "' is not a whole number of milliseconds (0 or more)");
            }
            options.modem.connectDelayMs = *delay;
        }
    }
    return options;
}

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

// The stop signals are blocked except inside ppoll, so they can only interrupt the wait and
// never a half-done write.
sigset_t installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&blocked, signal);
    }
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigdelset(&waitMask, signal);
    }
    return waitMask;
}

// Opens the master of a new pseudo-terminal and makes its slave raw: with the line discipline's
// echo on, the modem would read its own answers back as commands.
int openPseudoTerminal(std::string& slavePath) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        fatal("cannot create a pseudo-terminal");
    }
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        fatal("cannot unlock the pseudo-terminal");
    }
    const char* name = ptsname(master);
    if (name == nullptr) {
        fatal("cannot name the pseudo-terminal");
    }
    slavePath = name;
    const int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        fatal("cannot open " + slavePath);
    }
    termios raw{};
    if (tcgetattr(slave, &raw) != 0) {
        fatal("cannot read the settings of " + slavePath);
    }
    cfmakeraw(&raw);
    if (tcsetattr(slave, TCSANOW, &raw) != 0) {
        fatal("cannot make " + slavePath + " raw");
    }
    close(slave);
    const int flags = fcntl(master, F_GETFL);
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        fatal("cannot make the pseudo-terminal non-blocking");
    }
    return master;
}

void makeLink(const std::string& linkPath, const std::string& target) {
    struct stat existing {};
    if (lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            std::fprintf(stderr, "%s: %s exists and is not a symbolic link; not replacing it\n",
                         kProgram, linkPath.c_str());
            std::exit(kExitFailure);
        }
        if (unlink(linkPath.c_str()) != 0) {
            fatal("cannot replace the link " + linkPath);
        }
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        fatal("cannot create the link " + linkPath);
    }
}

// Removes the link only while it still points at this run's device.
void removeLink(const std::string& linkPath, const std::string& target) {
    char buffer[4096];
    const ssize_t length = readlink(linkPath.c_str(), buffer, sizeof buffer - 1);
    if (length >= 0 && std::string(buffer, static_cast<size_t>(length)) == target) {
        unlink(linkPath.c_str());
    }
}

// The modem on the master side: bytes in and out, the engine's deadlines, hang-ups.
//
// Who has the line open is counted from the kernel's open and close notices for the slave
// device. A hung-up master alone would miss a close followed at once by a new open (the
// program's hang-up and redial), and would leave the old call and its half-typed "ATH" to the
// next terminal.
class PtyModem {
  public:
    PtyModem(int master, std::string slavePath, VirtualModemOptions options)
        : master_(master), slavePath_(std::move(slavePath)), modem_(std::move(options)) {
        clock_.start();
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ < 0 || inotify_add_watch(watch_, slavePath_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            fatal("cannot watch " + slavePath_ + " for opens and closes");
        }
    }
    ~PtyModem() { close(watch_); }

    // Serves until a stop signal arrives.
    void run(const sigset_t& waitMask) {
        while (!stopRequested) {
            pollfd entries[2]{};
            entries[0] = {watch_, POLLIN, 0};
            // With nobody on the line the master reports a hang-up all the time: leave it alone.
            entries[1].fd = opens_ > 0 ? master_ : -1;
            entries[1].events = (pending_.size() < kMaxUnsentAnswer ? POLLIN : 0) |
                                (pending_.isEmpty() ? 0 : POLLOUT);
            const std::optional<timespec> timeout = waitTime();
            const int ready = ppoll(entries, 2, timeout ? &*timeout : nullptr, &waitMask);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fatal("waiting for the terminal failed");
            }
            // Opens and closes first: input that follows a reopen belongs to the new terminal.
            if (entries[0].revents & POLLIN) {
                readOpensAndCloses();
            }
            if (opens_ > 0 && (entries[1].revents & POLLIN)) {
                readTerminal();
            }
            if (opens_ > 0 && (entries[1].revents & (POLLHUP | POLLERR)) && masterHungUp()) {
                opens_ = 0;  // the count went astray (notices lost): the master knows better
                terminalGone();
            }
            if (opens_ > 0) {
                send(modem_.tick(clock_.elapsed()));
                if (entries[1].revents & POLLOUT) {
                    flush();
                }
            }
        }
    }

  private:
    std::optional<timespec> waitTime() const {
        const auto deadline = opens_ > 0 ? modem_.nextDeadline() : std::nullopt;
        if (!deadline) {
            return std::nullopt;  // nothing due: wait for the terminal or a signal
        }
        const qint64 waitMs = std::max<qint64>(0, *deadline - clock_.elapsed());
        return timespec{static_cast<time_t>(waitMs / 1000),
                        static_cast<long>((waitMs % 1000) * 1'000'000)};
    }

    bool masterHungUp() const {
        pollfd entry{master_, POLLIN, 0};
        return poll(&entry, 1, 0) > 0 && (entry.revents & POLLHUP) && !(entry.revents & POLLIN);
    }

    void readOpensAndCloses() {
        alignas(inotify_event) char buffer[4096];
        bool lineWasClosed = false;
        for (;;) {
            const ssize_t length = ::read(watch_, buffer, sizeof buffer);
            if (length <= 0) {
                break;  // EAGAIN: all read
            }
            for (ssize_t at = 0; at < length;) {
                const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + notice->len);
                if (notice->mask & IN_Q_OVERFLOW) {
                    opens_ = masterHungUp() ? 0 : std::max(opens_, 1);
                    lineWasClosed = opens_ == 0;
                } else if ((notice->mask & IN_OPEN) && !skip(ownOpens_)) {
                    ++opens_;
                } else if ((notice->mask & IN_CLOSE) && !skip(ownCloses_)) {
                    opens_ = std::max(0, opens_ - 1);
                    lineWasClosed = lineWasClosed || opens_ == 0;
                }
            }
        }
        if (lineWasClosed) {
            terminalGone();
        }
    }

    // Our own brief open of the slave is announced like anyone's; it is not a terminal.
    static bool skip(int& own) {
        if (own == 0) {
            return false;
        }
        --own;
        return true;
    }

    void readTerminal() {
        char buffer[kReadChunk];
        while (pending_.size() < kMaxUnsentAnswer) {
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count > 0) {
                send(modem_.receive(QByteArray(buffer, count), clock_.elapsed()));
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else {
                return;  // EAGAIN: all read; EIO: the line closed, as its notice will say
            }
        }
    }

    // Everyone closed the line (some may have opened it again since): the modem hangs up.
    void terminalGone() {
        modem_.hangUp();
        pending_.clear();
        if (opens_ == 0) {
            tcflush(master_, TCIFLUSH);  // what the gone terminal sent and the modem did not read
        }
        discardUnreadAnswers();
    }

    // Answers the terminal did not read before it closed must not greet the next one, as bytes
    // sent to a closed serial port are lost. They wait in the slave's input queue, which only a
    // descriptor of the slave can flush.
    void discardUnreadAnswers() {
        const int slave = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slave >= 0) {
            ++ownOpens_;
            tcflush(slave, TCIFLUSH);
            close(slave);
            ++ownCloses_;
        }
    }

    void send(const QByteArray& bytes) {
        pending_ += bytes;
        flush();
    }

    void flush() {
        while (!pending_.isEmpty()) {
            const ssize_t count = ::write(master_, pending_.constData(), pending_.size());
            if (count > 0) {
                pending_.remove(0, count);
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else {
                return;  // full (POLLOUT brings us back) or closed (its notice follows)
            }
        }
    }

    int master_;
    std::string slavePath_;
    VirtualModem modem_;
    QElapsedTimer clock_;
    QByteArray pending_;
    int watch_ = -1;
    int opens_ = 0;  // descriptors of the slave open elsewhere; the modem's own are not counted
    int ownOpens_ = 0;
    int ownCloses_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const sigset_t waitMask = installStopSignals();

    std::string slavePath;
    const int master = openPseudoTerminal(slavePath);
    // Everything the modem needs is in place before the device is named: a terminal may open
    // it the moment the line appears, and its open must be seen.
    PtyModem modem(master, slavePath, options.modem);
    if (!options.linkPath.empty()) {
        makeLink(options.linkPath, slavePath);
    }
    std::printf("%s: device %s\n", kProgram, slavePath.c_str());
    if (!options.linkPath.empty()) {
        std::printf("%s: linked at %s\n", kProgram, options.linkPath.c_str());
    }
    std::fflush(stdout);

    modem.run(waitMask);

    if (!options.linkPath.empty()) {
        removeLink(options.linkPath, slavePath);
    }
    close(master);
    return 0;
}
