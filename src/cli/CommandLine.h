#pragma once
// The command line, `lumarc [options] [DEVICE[@SPEED]]...`, read into what this run asks for
// before any window exists. Pure functions: no file system, no settings store, no display, so every
// good and bad command line is tested from a table.

#include "serial/LineSettings.h"
#include "serial/PortMap.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumarc {

inline const QString kProgramName = QStringLiteral("lumarc");
// Exit codes: a refused command line, and no display to show the window on.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDisplay = 1;

// At most one device a port number, each on a tab of its own.
inline constexpr int kMaxStartDevices = kLastPort - kFirstPort + 1;

// One DEVICE of the command line: its name as given (a path, a by-id name, a URL) without the
// "@SPEED", that speed (empty: none given), and the port number it is given for this run.
struct StartDevice {
    QString device;
    std::optional<int> speed;
    int port = kFirstPort;
};

// The views --view names, in the order of its words.
enum class StartView { Text, Vt, Hex };

// What the options ask of this run. They are applied after the load procedure, over the saved
// values, and are not saved by themselves. Every option applies to every device.
struct StartOptions {
    // The first DEVICE as given, without its "@SPEED"; empty when none.
    QString device;
    // Every DEVICE in the order given, the first one too; the first has portNumber(), each
    // next one the number after.
    QList<StartDevice> devices;
    std::optional<int> port;
    // A whole settings string in the reported form ("115200,n,8,1"); empty keeps the saved one.
    QString settings;
    std::optional<int> speed;
    std::optional<int> handshaking;
    bool echo = false;
    // The VT view takes a received LF as a new line (CR LF) for this run.
    bool lfNewline = false;
    QString logFile;
    // Nothing this run chooses is written to the settings store.
    bool noSave = false;
    // The view every tab starts in for this run (not saved); none: each device's own.
    std::optional<StartView> view;

    // A device or a port number names a port to open once the window is up.
    bool opensPort() const { return !device.isEmpty() || port.has_value(); }
    // The number the (first) device is given for this run.
    int portNumber() const { return port.value_or(kFirstPort); }
    // The speed a device opens at when the command line names one: its own "@SPEED", else -b's.
    std::optional<int> speedOf(const StartDevice& start) const {
        return start.speed ? start.speed : speed;
    }
};

enum class CommandLineAction { Run, ShowHelp, ShowVersion, ListPorts, Refuse };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    StartOptions options;
    // Refuse: the one-line message for standard error (no line end).
    QString message;

    int exitCode() const { return action == CommandLineAction::Refuse ? kExitUsage : 0; }
};

// arguments[0] is the program, as QCoreApplication::arguments() gives them.
CommandLine parseCommandLine(const QStringList& arguments);

// "lumarc 1.1.0"
QString versionText();
QString helpText();

// The settings string with its speed replaced: withSpeed("9600,e,7,1", 115200) is
// "115200,e,7,1".
QString withSpeed(const QString& settings, int speed);

// --list-ports: one line per port, its stable (by-id) name, system name, maker and product.
QString portListText(const QList<FoundPort>& ports);

// Where DEVICE leads: a name (pts/3 too, with its folder) is looked up as a by-id name, then
// under /dev; an absolute path, one starting ./ or ../, a URL and a name found nowhere are
// passed on as given.
QString devicePathOfArgument(const QString& device,
                             const std::function<bool(const QString&)>& exists);

// Why no display can be opened, judged from the environment before the toolkit starts (it
// would abort): empty when one may be. env reads one variable.
QString missingDisplay(const std::function<QString(const char*)>& env);
// The one line printed when the window cannot be shown.
QString noDisplayMessage(const QString& cause);

}  // namespace lumarc
