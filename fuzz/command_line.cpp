// The command line as arguments separated by NUL bytes: whatever a launcher or a script passes,
// reading it ends in a run, help, a version, a list or one refusal with a one-line message, and
// a run holds only values the options allow (the settings string is one the line settings
// read; the devices on consecutive port numbers, each once). The same bytes also name a DEVICE to
// look up and the environment a display is judged from.

#include "cli/CommandLine.h"
#include "common/Failure.h"
#include "serial/LineSettings.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace lumarc;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void checkRun(const StartOptions& options) {
    if (options.port) {
        check(*options.port >= kFirstPort && *options.port <= kLastPort);
    }
    if (options.speed) {
        check(*options.speed >= kMinimumSpeed && *options.speed <= kMaximumSpeed);
    }
    if (options.handshaking) {
        check(*options.handshaking >= 0 && *options.handshaking <= 3);
    }
    check(options.portNumber() >= kFirstPort && options.portNumber() <= kLastPort);
    // Devices on consecutive numbers from the first one's, each once, each at a speed allowed.
    check(options.devices.size() <= kMaxStartDevices);
    check(options.devices.isEmpty() == options.device.isEmpty());
    for (qsizetype i = 0; i < options.devices.size(); ++i) {
        const StartDevice& start = options.devices[i];
        check(!start.device.isEmpty() && start.device == start.device.trimmed());
        check(start.port == options.portNumber() + int(i) && start.port <= kLastPort);
        if (start.speed) {
            check(*start.speed >= kMinimumSpeed && *start.speed <= kMaximumSpeed);
        }
        for (qsizetype j = 0; j < i; ++j) {
            check(options.devices[j].device != start.device);
        }
    }
    if (!options.devices.isEmpty()) {
        check(options.devices.first().device == options.device);
    }
    if (!options.settings.isEmpty()) {
        try {
            const LineSettings settings = parseSettings(options.settings);
            check(settings.speed >= kMinimumSpeed && settings.speed <= kMaximumSpeed);
            if (options.speed) {
                parseSettings(withSpeed(options.settings, *options.speed));
            }
        } catch (const Failure&) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList arguments{QStringLiteral("lumarc")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& argument : bytes.split('\0')) {
        arguments.append(QString::fromUtf8(argument));
    }
    const CommandLine line = parseCommandLine(arguments);
    if (line.action == CommandLineAction::Refuse) {
        check(!line.message.isEmpty() && !line.message.contains(QLatin1Char('\n')));
        check(line.exitCode() == kExitUsage);
    } else {
        check(line.exitCode() == 0);
    }
    if (line.action == CommandLineAction::Run) {
        checkRun(line.options);
    }

    // DEVICE looked up where the bytes say something exists.
    const QString device = arguments.value(1);
    const QString path = devicePathOfArgument(
        device, [&](const QString& candidate) { return arguments.contains(candidate); });
    check(path.endsWith(device));

    // The environment, one variable a later argument.
    const QString cause = missingDisplay([&](const char* name) {
        const qsizetype at = arguments.indexOf(QString::fromLatin1(name));
        return at < 0 ? QString() : arguments.value(at + 1);
    });
    if (!cause.isEmpty()) {
        check(!noDisplayMessage(cause).contains(QLatin1Char('\n')));
    }
    return 0;
}
