/*
 * Turns the program's arguments into one CommandLine value and builds the texts that go with it.
 * The option table drives the parser; parseCommandLine then checks the values one after another
 * and fills StartOptions. The first argument it cannot take ends the reading and comes back as a
 * value with the Refuse action and its message, not as an exception. The port number must be read
 * before the devices, which count upward from it. The later functions write the help, version and
 * port list and judge device names and the display; what they need to know of the system comes in
 * through parameters.
 */
#include "cli/CommandLine.h"

#include "common/Failure.h"
#include "common/Quote.h"
#include "config/DeviceSettings.h"
#include "serial/LineSettings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace lumarc {
namespace {

// A word's place in this list is the handshaking number stored for the run, from 0 for none to 3
// for xonrts. Reordering the words would select another flow control without any error.
const QStringList kFlowWords = {QStringLiteral("none"), QStringLiteral("xonxoff"),
                                QStringLiteral("rts"), QStringLiteral("xonrts")};

// One option: its names, the name of its value (empty for a switch) and what it allows.
struct OptionSpec {
    // May be empty, and then only the long name is registered. The long name must be filled in,
    // because parseCommandLine looks options up by it.
    QString shortName;
    QString longName;
    QString valueName;
    QString allowed;
};

const OptionSpec kPort{
    QStringLiteral("p"), QStringLiteral("port"), QStringLiteral("N"),
    QStringLiteral("a port number from %1 to %2").arg(kFirstPort).arg(kLastPort)};
const OptionSpec kBaud{QStringLiteral("b"), QStringLiteral("baud"), QStringLiteral("N"),
                       QStringLiteral("a whole number of bits per second from %1 to %2")
                           .arg(kMinimumSpeed)
                           .arg(kMaximumSpeed)};
const OptionSpec kSettings{QStringLiteral("s"), QStringLiteral("settings"),
                           QStringLiteral("SETTINGS"),
                           QStringLiteral("speed,parity,data bits,stop bits as 115200,n,8,1 "
                                          "(speed %1 to %2; parity n, e, o, m or s; data bits 5 "
                                          "to 8; stop bits 1, 1.5 or 2)")
                               .arg(kMinimumSpeed)
                               .arg(kMaximumSpeed)};
const OptionSpec kFlow{QStringLiteral("f"), QStringLiteral("flow"), QStringLiteral("FLOW"),
                       QStringLiteral("none, xonxoff, rts or xonrts")};
const OptionSpec kEcho{QStringLiteral("e"), QStringLiteral("echo"), {}, {}};
const OptionSpec kLfNewline{{}, QStringLiteral("lf-newline"), {}, {}};
const OptionSpec kLog{QStringLiteral("l"), QStringLiteral("log"), QStringLiteral("FILE"),
                      QStringLiteral("the name of a file to append to")};
const OptionSpec kNoSave{{}, QStringLiteral("no-save"), {}, {}};
const OptionSpec kView{
    {}, QStringLiteral("view"), QStringLiteral("VIEW"), QStringLiteral("text, vt or hex")};
// The position found here is cast straight to StartView, so the words must keep the order of that
// enum: text 0, vt 1, hex 2.
const QStringList kViewWords = {QStringLiteral("text"), QStringLiteral("vt"),
                                QStringLiteral("hex")};
const OptionSpec kListPorts{QStringLiteral("L"), QStringLiteral("list-ports"), {}, {}};
const OptionSpec kHelp{QStringLiteral("h"), QStringLiteral("help"), {}, {}};
const OptionSpec kVersion{QStringLiteral("v"), QStringLiteral("version"), {}, {}};
// The parser's options, the list in the unknown-option message and the lookup by name all come
// from this table. An option missing here is refused as unknown. The help text is written by hand
// and has to be changed along with it.
const OptionSpec* const kOptions[] = {&kPort, &kBaud,      &kSettings, &kFlow,
                                      &kEcho, &kLfNewline, &kLog,      &kNoSave,
                                      &kView, &kListPorts, &kHelp,     &kVersion};

// "-b/--baud" or "--no-save", as messages name an option.
QString nameOf(const OptionSpec& spec) {
    const QString longName = QStringLiteral("--") + spec.longName;
    return spec.shortName.isEmpty() ? longName
                                    : QStringLiteral("-%1/%2").arg(spec.shortName, longName);
}

// An empty short name is left out because QCommandLineOption does not accept empty names.
QStringList namesOf(const OptionSpec& spec) {
    QStringList names;
    if (!spec.shortName.isEmpty()) {
        names << spec.shortName;
    }
    return names << spec.longName;
}

// Gives the short form where there is one, so the list runs "-p, -b, ..." but shows "--lf-newline"
// and "--no-save" in full.
QString allNames() {
    QStringList names;
    for (const OptionSpec* spec : kOptions) {
        names << (spec->shortName.isEmpty() ? QStringLiteral("--") + spec->longName
                                            : QStringLiteral("-") + spec->shortName);
    }
    return names.join(QStringLiteral(", "));
}

// Strips the leading dashes and compares with both names, so "-b" and "--baud" lead to the same
// entry. The result points into the static table and is null when no entry matches.
const OptionSpec* specNamed(const QString& name) {
    QString bare = name;
    while (bare.startsWith(QLatin1Char('-'))) {
        bare.remove(0, 1);
    }
    for (const OptionSpec* spec : kOptions) {
        if (bare == spec->shortName || bare == spec->longName) {
            return spec;
        }
    }
    return nullptr;
}

// Starts from a fresh CommandLine, so options already read before the refusal are not carried
// along. The Refuse action also makes exitCode() return kExitUsage.
CommandLine refused(const QString& message) {
    CommandLine line;
    line.action = CommandLineAction::Refuse;
    line.message = kProgramName + QStringLiteral(": ") + message;
    return line;
}

// For "-b abc" this gives "-b/--baud: 'abc' is not a speed; allowed: ...". The four texts go into
// one arg() call, so a "%4" typed by the user stays as typed instead of being filled in.
CommandLine badValue(const OptionSpec& spec, const QString& value, const QString& what) {
    return refused(QStringLiteral("%1: '%2' is not %3; allowed: %4")
                       .arg(nameOf(spec), quotedValue(value), what, spec.allowed));
}

// Both limits are included. The text is read as 64 bits and checked before it is narrowed:
// 4294967297 is still out of range here, where a 32-bit cast first would have made it 1. Text that
// is no number, or too large even for 64 bits, gives no value.
std::optional<int> numberIn(const QString& text, int lowest, int highest) {
    bool isNumber = false;
    const qlonglong value = text.toLongLong(&isNumber);
    if (!isNumber || value < lowest || value > highest) {
        return std::nullopt;
    }
    return int(value);
}

// "/dev/ttyUSB0@115200": a last '@' followed only by decimal digits. A by-id name may hold an
// '@' (udev keeps it) but always ends in "-ifNN" or "-portN", so it never ends that way.
struct SplitDevice {
    QString name;
    QString speed;
    // Tells "name@", which has the mark but an empty speed and is refused later, from a plain
    // "name".
    bool hasSpeed = false;
};

// True for empty text, which splitDeviceArgument relies on to recognise a trailing '@'. Only ASCII
// digits count; QChar::isDigit would also take digits of other scripts.
bool allDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

SplitDevice splitDeviceArgument(const QString& argument) {
    const qsizetype at = argument.lastIndexOf(QLatin1Char('@'));
    const QString tail = at < 0 ? QString() : argument.mid(at + 1);
    if (at < 0 || !allDigits(tail)) {
        return {argument, QString(), false};
    }
    return {argument.left(at).trimmed(), tail, true};
}

const QString kDeviceAllowed =
    QStringLiteral("a device path such as /dev/ttyUSB0, or a name under /dev/serial/by-id/");

CommandLine badDevice(const QString& argument, const QString& cause, const QString& allowed) {
    return refused(
        QStringLiteral("DEVICE '%1': %2; allowed: %3").arg(quotedValue(argument), cause, allowed));
}

// The DEVICE arguments, each given the port number after the one before it.
std::optional<CommandLine> readDevices(const QStringList& arguments, StartOptions& start) {
    // Checked first, so that the index names the first device beyond the limit and is sure to
    // exist.
    if (arguments.size() > kMaxStartDevices) {
        return badDevice(
            arguments[kMaxStartDevices],
            QStringLiteral("more than %1 devices").arg(kMaxStartDevices),
            QStringLiteral("at most %1 devices, one for each port number").arg(kMaxStartDevices));
    }
    // Uses the -p value if one was given, so start.port must be set before this function is
    // called.
    const int first = start.portNumber();
    const int last = first + int(arguments.size()) - 1;
    // Only the first kLastPort - first + 1 devices get a number, and the message quotes the one
    // after them. With first equal to kLastPort and two devices, that is index 1, the second
    // device, and the highest start that would do is kLastPort - 1. An empty list never gets here,
    // as last is then first - 1.
    if (last > kLastPort) {
        return refused(QStringLiteral("%1: '%2' leaves no port number for DEVICE '%3' (%4 devices "
                                      "from Com%2 would end at Com%5); allowed: a port number "
                                      "from %6 to %7 with %4 devices")
                           // One arg() for all: a quoted DEVICE may hold a "%4" of its own.
                           .arg(nameOf(kPort), QString::number(first),
                                quotedValue(arguments[kLastPort - first + 1]),
                                QString::number(arguments.size()), QString::number(last),
                                QString::number(kFirstPort),
                                QString::number(kLastPort - int(arguments.size()) + 1)));
    }
    QStringList seen;
    for (const QString& argument : arguments) {
        const QString text = argument.trimmed();
        if (text.isEmpty()) {
            return refused(QStringLiteral("DEVICE is empty; allowed: ") + kDeviceAllowed);
        }
        const SplitDevice split = splitDeviceArgument(text);
        // The device is appended only after its checks, so the list size is its zero-based
        // position: the first gets first, the second first + 1.
        StartDevice device{split.name, std::nullopt, first + int(start.devices.size())};
        if (split.hasSpeed) {
            const QString speedAllowed = QStringLiteral("DEVICE@SPEED with SPEED ") + kBaud.allowed;
            // An empty speed would also fail numberIn, but is caught here to get a clearer
            // message. A lone "@" therefore ends as a missing speed, not a missing device.
            if (split.speed.isEmpty()) {
                return badDevice(argument, QStringLiteral("no speed after '@'"), speedAllowed);
            }
            device.speed = numberIn(split.speed, kMinimumSpeed, kMaximumSpeed);
            if (!device.speed) {
                return badDevice(
                    argument, QStringLiteral("'%1' is not a speed").arg(quotedValue(split.speed)),
                    speedAllowed);
            }
            // Only a split can leave the name empty, as in "@9600", since blank arguments were
            // refused above.
            if (device.device.isEmpty()) {
                return badDevice(argument, QStringLiteral("no device before '@'"),
                                 kDeviceAllowed + QStringLiteral(", then @SPEED"));
            }
        }
        // Duplicates are compared by normalised name and without the speed, so "/dev/ttyUSB0@9600"
        // and "/dev/ttyUSB0@115200" count as the same device. The name stored for the run stays as
        // typed.
        const QString name = normalisedDeviceName(device.device);
        if (seen.contains(name)) {
            return badDevice(argument, QStringLiteral("given twice"),
                             QStringLiteral("each device once, on a tab of its own"));
        }
        seen.append(name);
        start.devices.append(device);
    }
    // Mirrors the first device into the single field that opensPort() looks at.
    if (!start.devices.isEmpty()) {
        start.device = start.devices.first().device;
    }
    return std::nullopt;
}

// The parser's own error: an unknown option or one whose value is missing.
CommandLine parserRefusal(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.first();
        return refused(QStringLiteral("unknown option '%1%2'; allowed: %3 (see %4 --help)")
                           .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                                quotedValue(name), allNames(), kProgramName));
    }
    // The parser reports this kind of error only as text, so the option is recovered from the name
    // between the quotes.
    static const QRegularExpression quoted(QStringLiteral("'([^']+)'"));
    const QRegularExpressionMatch match = quoted.match(parser.errorText());
    if (const OptionSpec* spec = match.hasMatch() ? specNamed(match.captured(1)) : nullptr) {
        return refused(QStringLiteral("%1 needs a value: %2").arg(nameOf(*spec), spec->allowed));
    }
    // Without a known option name in the text, the parser's own wording is passed on.
    return refused(parser.errorText());
}

}  // namespace

// The order of the checks decides which complaint is shown when several arguments are wrong, since
// each failure returns at once.
CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Lets short options be joined to each other or to their value: "-p3" is port 3. A long name
    // with a single dash is read the same way, so "-baud" is -b with the value "aud" and is
    // refused as a speed.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    QList<QCommandLineOption> options;
    for (const OptionSpec* spec : kOptions) {
        options << QCommandLineOption(namesOf(*spec), QString(), spec->valueName);
    }
    parser.addOptions(options);
    parser.addPositionalArgument(QStringLiteral("DEVICE"), QString());
    // parse() only reports an error, where process() would print and exit by itself. It runs
    // before help is looked at, so "--bogus --help" is refused, while "-b abc --help" shows the
    // help because values are checked later.
    if (!parser.parse(arguments)) {
        return parserRefusal(parser);
    }
    const auto isSet = [&](const OptionSpec& spec) { return parser.isSet(spec.longName); };
    // When an option is repeated, the parser returns the last value: "-p 1 -p 2" asks for port 2.
    const auto valueOf = [&](const OptionSpec& spec) { return parser.value(spec.longName); };

    // Help and version win over everything else, as with any Linux program.
    CommandLine line;
    if (isSet(kHelp)) {
        line.action = CommandLineAction::ShowHelp;
        return line;
    }
    if (isSet(kVersion)) {
        line.action = CommandLineAction::ShowVersion;
        return line;
    }

    StartOptions& start = line.options;
    if (isSet(kPort)) {
        // An empty port normally means that none was given, so a failed conversion has to be
        // refused here or it would pass for the default.
        start.port = numberIn(valueOf(kPort), kFirstPort, kLastPort);
        if (!start.port) {
            return badValue(kPort, valueOf(kPort), QStringLiteral("a port number"));
        }
    }
    if (std::optional<CommandLine> refusal = readDevices(parser.positionalArguments(), start)) {
        return *refusal;
    }
    if (isSet(kSettings)) {
        const QString text = valueOf(kSettings);
        try {
            const LineSettings settings = parseSettings(text);
            // parseSettings throws for text it cannot read; the speed limits of the command line
            // are a separate check on what it did read.
            if (settings.speed < kMinimumSpeed || settings.speed > kMaximumSpeed) {
                return badValue(kSettings, text, QStringLiteral("a settings string"));
            }
            // Stores the text rebuilt from the parsed values, not the user's own spelling.
            start.settings = formatSettings(settings);
        } catch (const Failure& failure) {
            return refused(QStringLiteral("%1: %2 Allowed: %3")
                               .arg(nameOf(kSettings), failure.text(), kSettings.allowed));
        }
    }
    if (isSet(kBaud)) {
        // Kept apart from the speed inside the settings string, so giving both -s and -b
        // overwrites neither here.
        start.speed = numberIn(valueOf(kBaud), kMinimumSpeed, kMaximumSpeed);
        if (!start.speed) {
            return badValue(kBaud, valueOf(kBaud), QStringLiteral("a speed"));
        }
    }
    if (isSet(kFlow)) {
        // Case and surrounding blanks are ignored, so " XonXoff " is found at index 1.
        const qsizetype code = kFlowWords.indexOf(valueOf(kFlow).trimmed().toLower());
        if (code < 0) {
            return badValue(kFlow, valueOf(kFlow), QStringLiteral("a flow control"));
        }
        start.handshaking = int(code);
    }
    start.echo = isSet(kEcho);
    start.lfNewline = isSet(kLfNewline);
    if (isSet(kLog)) {
        start.logFile = valueOf(kLog);
        // Blanks are trimmed only for this test; a name that passes is stored exactly as given.
        if (start.logFile.trimmed().isEmpty()) {
            return badValue(kLog, start.logFile, QStringLiteral("a file name"));
        }
    }
    start.noSave = isSet(kNoSave);
    if (isSet(kView)) {
        const qsizetype view = kViewWords.indexOf(valueOf(kView).trimmed().toLower());
        if (view < 0) {
            return badValue(kView, valueOf(kView), QStringLiteral("a view"));
        }
        start.view = static_cast<StartView>(view);
    }
    // Set last, so a bad value elsewhere on the line is still refused when --list-ports is
    // present.
    if (isSet(kListPorts)) {
        line.action = CommandLineAction::ListPorts;
    }
    return line;
}

QString versionText() {
    return QStringLiteral("%1 %2.%3.%4")
        .arg(kProgramName)
        .arg(LUMARC_VERSION_MAJOR)
        .arg(LUMARC_VERSION_MINOR)
        .arg(LUMARC_VERSION_PATCH);
}

// Each arg() call fills the lowest-numbered marker left, wherever it occurs, so the calls must
// follow the order %1 to %5. %3 is the last port number and also serves as the device limit, which
// agrees with kMaxStartDevices only while kFirstPort is 1.
QString helpText() {
    return QStringLiteral(
               "Usage: %1 [options] [DEVICE[@SPEED]]...\n"
               "\n"
               "Lumarc, a serial-line terminal. Each DEVICE (a path such as /dev/ttyUSB0, a name\n"
               "under /dev/serial/by-id/, or a URL such as rfc2217://host:2000) opens on a tab\n"
               "of its own once the window is up: the first on port number %2 (or -p's), each\n"
               "next one on the number after, up to %3 devices, each device once.\n"
               "DEVICE@SPEED opens that device at SPEED bits per second. The options apply to\n"
               "every device and override the saved settings for this run.\n"
               "\n"
               "Options:\n"
               "  -p, --port N          port number, %2 to %3 (with DEVICEs: the first one's,\n"
               "                        default %2); the port is opened\n"
               "  -b, --baud N          speed in bits per second, %4 to %5 (a DEVICE@SPEED\n"
               "                        keeps its own)\n"
               "  -s, --settings S      speed, parity, data bits, stop bits, as 115200,n,8,1\n"
               "                        (parity n, e, o, m or s)\n"
               "  -f, --flow FLOW       flow control: none, xonxoff, rts or xonrts\n"
               "  -e, --echo            show typed characters locally\n"
               "      --lf-newline      in the Terminal (VT) view, a received LF starts a new\n"
               "                        line (as CR LF)\n"
               "  -l, --log FILE        append what is received to FILE\n"
               "      --no-save         write nothing of this run to the settings file\n"
               "      --view VIEW       start in the view text, vt (a terminal) or hex\n"
               "  -L, --list-ports      list the serial ports found, then exit\n"
               "  -h, --help            show this help, then exit\n"
               "  -v, --version         show the version, then exit\n"
               "\n"
               "Without options Lumarc starts with the saved settings and the port closed.\n"
               "Exit status: 0 when the program ends normally, 1 when no display can be\n"
               "opened, 2 for a command line it cannot take.\n")
        .arg(kProgramName)
        .arg(kFirstPort)
        .arg(kLastPort)
        .arg(kMinimumSpeed)
        .arg(kMaximumSpeed);
}

// Everything after the first comma is kept. Splitting yields at least one field even for empty
// text, so fields[0] exists and the result is then just the speed.
QString withSpeed(const QString& settings, int speed) {
    QStringList fields = settings.split(QLatin1Char(','));
    fields[0] = QString::number(speed);
    return fields.join(QLatin1Char(','));
}

QString portListText(const QList<FoundPort>& ports) {
    QString text;
    for (const FoundPort& port : ports) {
        // Equal paths mean that no separate stable name is known. A dash then fills the column, so
        // each line keeps three tab-separated fields: "-", the system path, and the description or
        // another dash.
        const bool stable = port.path != port.systemPath;
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(stable ? port.path : QStringLiteral("-"), port.systemPath,
                         port.description.isEmpty() ? QStringLiteral("-") : port.description);
    }
    return text;
}

QString devicePathOfArgument(const QString& device,
                             const std::function<bool(const QString&)>& exists) {
    // An absolute or explicitly relative path, a URL or the built-in modem's name is what it
    // says; so is a name that climbs out of its folder.
    const bool explicitPath = device.startsWith(QLatin1Char('/')) ||
                              device.startsWith(QLatin1String("./")) ||
                              device.startsWith(QLatin1String("../"));
    // Compares whole path parts, so "pts/../x" climbs but a name such as "a..b" does not.
    const bool climbs = device.split(QLatin1Char('/')).contains(QLatin1String(".."));
    if (device.isEmpty() || explicitPath || climbs || device.contains(QLatin1Char(':'))) {
        return device;
    }
    // The order matters: a name present in both folders resolves to the stable one.
    for (const QString& dir : {kStableNamesFolder, kDeviceNodesFolder}) {
        QString path = dir + QLatin1Char('/') + device;
        if (exists(path)) {
            return path;
        }
    }
    // Passed on unchanged, so the failure to open it can name what the user typed.
    return device;
}

// An unset variable and an empty one count the same. With xcb chosen only DISPLAY matters; with no
// platform chosen, either DISPLAY or WAYLAND_DISPLAY is enough.
QString missingDisplay(const std::function<QString(const char*)>& env) {
    const QString platform = env("QT_QPA_PLATFORM");
    const bool x11 = platform.startsWith(QLatin1String("xcb"));
    // offscreen, vnc, wayland (which has a default socket)...: only the toolkit can tell.
    if (!platform.isEmpty() && !x11) {
        return QString();
    }
    const bool hasX11 = !env("DISPLAY").isEmpty();
    if (x11 && !hasX11) {
        return QStringLiteral("DISPLAY is not set");
    }
    if (!hasX11 && env("WAYLAND_DISPLAY").isEmpty()) {
        return QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    return QString();
}

// The cause lands in mid-sentence, so it should be a clause without capital or full stop, like
// those from missingDisplay.
QString noDisplayMessage(const QString& cause) {
    return QStringLiteral(
               "%1: cannot open a display; %2 (start it from a desktop session, or "
               "with QT_QPA_PLATFORM=offscreen to run without a window)")
        .arg(kProgramName, cause);
}

}  // namespace lumarc
