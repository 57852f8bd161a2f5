// The command line as pure functions: every good command line and what it asks of the run,
// every bad one and its one-line message with exit status 2; the port list, the DEVICE lookup,
// the display check and the speed replacement.
#include "cli/CommandLine.h"

#include <QSet>
#include <QTest>

using namespace lumarc;

namespace {

// What a parsed run asks for, as one comparable line.
QString effectOf(const StartOptions& options) {
    QStringList parts;
    if (!options.device.isEmpty()) {
        parts << QStringLiteral("device=") + options.device;
    }
    if (options.opensPort()) {
        parts << QStringLiteral("open Com%1").arg(options.portNumber());
    }
    if (!options.settings.isEmpty()) {
        parts << QStringLiteral("settings=") + options.settings;
    }
    if (options.speed) {
        parts << QStringLiteral("speed=%1").arg(*options.speed);
    }
    if (options.handshaking) {
        parts << QStringLiteral("flow=%1").arg(*options.handshaking);
    }
    if (options.echo) {
        parts << QStringLiteral("echo");
    }
    if (options.lfNewline) {
        parts << QStringLiteral("lf-newline");
    }
    if (!options.logFile.isEmpty()) {
        parts << QStringLiteral("log=") + options.logFile;
    }
    if (options.noSave) {
        parts << QStringLiteral("no-save");
    }
    if (options.view) {
        parts << QStringLiteral("view=%1").arg(int(*options.view));
    }
    return parts.join(QLatin1Char(' '));
}

// The tabs a parsed run opens: "Com1=/dev/a@9600 Com2=/dev/b", the device's own speed after
// its '@', then the speed each one opens at ("-" for the saved one).
QString tabsOf(const StartOptions& options) {
    QStringList tabs;
    QStringList speeds;
    for (const StartDevice& start : options.devices) {
        tabs << QStringLiteral("Com%1=%2%3")
                    .arg(start.port)
                    .arg(start.device,
                         start.speed ? QStringLiteral("@%1").arg(*start.speed) : QString());
        const std::optional<int> speed = options.speedOf(start);
        speeds << (speed ? QString::number(*speed) : QStringLiteral("-"));
    }
    if (!tabs.isEmpty()) {
        tabs << QStringLiteral("speeds=") + speeds.join(QLatin1Char(','));
    }
    return tabs.join(QLatin1Char(' '));
}

// The program name goes first, as in argv, because the parser expects the user's arguments after
// it.
CommandLine parse(const QStringList& arguments) {
    return parseCommandLine(QStringList{QStringLiteral("lumarc")} + arguments);
}

QStringList numbered(const char* stem, int count) {
    QStringList names;
    for (int i = 1; i <= count; ++i) {
        names << QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(i);
    }
    return names;
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void goodCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("effect");
        const auto row = [](const char* name, QStringList arguments, CommandLineAction action,
                            const char* effect) {
            QTest::newRow(name) << arguments << int(action) << QString(effect);
        };
        const auto run = CommandLineAction::Run;
        row("nothing: as without a command line", {}, run, "");
        row("device", {"/dev/ttyUSB0"}, run, "device=/dev/ttyUSB0 open Com1");
        row("device on a number", {"-p", "3", "/dev/ttyUSB0"}, run,
            "device=/dev/ttyUSB0 open Com3");
        row("number alone", {"--port", "16"}, run, "open Com16");
        row("lowest number", {"--port=1"}, run, "open Com1");
        row("speed", {"-b", "115200"}, run, "speed=115200");
        row("lowest speed", {"--baud", "50"}, run, "speed=50");
        row("highest speed", {"--baud=12000000"}, run, "speed=12000000");
        row("settings in the reported form", {"-s", "9600,E,7,1.5"}, run, "settings=9600,e,7,1.5");
        row("settings and speed", {"-s", "9600,o,7,2", "-b", "230400"}, run,
            "settings=9600,o,7,2 speed=230400");
        row("flow none", {"-f", "none"}, run, "flow=0");
        row("flow xonxoff", {"--flow", "xonxoff"}, run, "flow=1");
        row("flow rts", {"-f", "rts"}, run, "flow=2");
        row("flow xonrts in any case", {"--flow=XonRts"}, run, "flow=3");
        row("echo", {"-e"}, run, "echo");
        row("LF as a new line", {"--lf-newline"}, run, "lf-newline");
        row("log", {"-l", "capture.log"}, run, "log=capture.log");
        row("no save", {"--no-save"}, run, "no-save");
        row("view vt", {"/dev/ttyUSB0", "--view", "vt"}, run,
            "device=/dev/ttyUSB0 open Com1 view=1");
        row("view in any case", {"--view=HEX"}, run, "view=2");
        row("view text", {"--view", " text "}, run, "view=0");
        row("short options together", {"-eb", "9600"}, run, "speed=9600 echo");
        row("the last of a repeated option", {"-b", "9600", "-b", "19200"}, run, "speed=19200");
        row("device after --", {"--", "-odd-name"}, run, "device=-odd-name open Com1");
        row("everything",
            {"/dev/pts/4", "-p", "2", "-b", "115200", "-f", "rts", "-e", "--log", "F", "--no-save"},
            run, "device=/dev/pts/4 open Com2 speed=115200 flow=2 echo log=F no-save");
        row("list ports", {"-L"}, CommandLineAction::ListPorts, "");
        row("list ports long", {"--list-ports"}, CommandLineAction::ListPorts, "");
        row("help", {"-h"}, CommandLineAction::ShowHelp, "");
        row("help wins over the rest", {"/dev/ttyUSB0", "-b", "x", "--help"},
            CommandLineAction::ShowHelp, "");
        row("version", {"-v"}, CommandLineAction::ShowVersion, "");
        row("version long", {"--version"}, CommandLineAction::ShowVersion, "");
    }
    void goodCommandLines() {
        QFETCH(QStringList, arguments);
        const CommandLine line = parse(arguments);
        QVERIFY2(line.action != CommandLineAction::Refuse, qPrintable(line.message));
        QTEST(int(line.action), "action");
        QCOMPARE(line.exitCode(), 0);
        if (line.action == CommandLineAction::Run) {
            QTEST(effectOf(line.options), "effect");
        }
        // The first device is also the one DEVICE of a run without tabs.
        const StartOptions& options = line.options;
        QCOMPARE(options.devices.isEmpty(), options.device.isEmpty());
        if (!options.devices.isEmpty()) {
            QCOMPARE(options.devices.first().device, options.device);
            QCOMPARE(options.devices.first().port, options.portNumber());
        }
    }

    // Several devices, one tab each on consecutive port numbers; a per-device speed after '@'.
    void devices_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("tabs");
        const auto row = [](const char* name, QStringList arguments, QString tabs) {
            QTest::newRow(name) << arguments << tabs;
        };
        row("none", {"-b", "9600"}, "");
        row("one", {"/dev/ttyUSB0"}, "Com1=/dev/ttyUSB0 speeds=-");
        row("one at its own speed", {"/dev/ttyUSB0@115200"},
            "Com1=/dev/ttyUSB0@115200 speeds=115200");
        row("two, -b for both", {"/dev/ttyUSB0", "/dev/ttyACM0", "-b", "19200"},
            "Com1=/dev/ttyUSB0 Com2=/dev/ttyACM0 speeds=19200,19200");
        row("an own speed wins over -b", {"-b", "19200", "/dev/ttyUSB0@9600", "/dev/ttyACM0"},
            "Com1=/dev/ttyUSB0@9600 Com2=/dev/ttyACM0 speeds=9600,19200");
        row("from -p on", {"-p", "3", "a", "b", "c"}, "Com3=a Com4=b Com5=c speeds=-,-,-");
        row("ending at the last number", {"-p", "14", "a", "b", "c"},
            "Com14=a Com15=b Com16=c speeds=-,-,-");
        row("the last number alone", {"--port=16", "a@50"}, "Com16=a@50 speeds=50");
        row("the highest speed, leading zeros", {"a@0012000000"},
            "Com1=a@12000000 speeds=12000000");
        row("options between the devices", {"a", "-e", "b", "-b", "300", "c@600"},
            "Com1=a Com2=b Com3=c@600 speeds=300,300,600");
        row("a URL at a speed", {"rfc2217://lab-pi:2000@115200"},
            "Com1=rfc2217://lab-pi:2000@115200 speeds=115200");
        row("a URL with options at a speed", {"rfc2217://lab-pi:2000?timeout=9@57600"},
            "Com1=rfc2217://lab-pi:2000?timeout=9@57600 speeds=57600");
        // udev keeps an '@' of a serial number in the stable name; the name ends in -ifNN.
        row("an '@' inside a by-id name", {"/dev/serial/by-id/usb-Lab_Probe@2-if00-port0"},
            "Com1=/dev/serial/by-id/usb-Lab_Probe@2-if00-port0 speeds=-");
        row("an '@' inside, and a speed", {"/dev/serial/by-id/usb-Lab_Probe@2-if00@4800"},
            "Com1=/dev/serial/by-id/usb-Lab_Probe@2-if00@4800 speeds=4800");
        row("no digits after the '@'", {"/tmp/tty@home", "/tmp/x@9600baud", "/tmp/y@+9600"},
            "Com1=/tmp/tty@home Com2=/tmp/x@9600baud Com3=/tmp/y@+9600 speeds=-,-,-");
        row("spaces around", {" /dev/ttyUSB0 @9600 "}, "Com1=/dev/ttyUSB0@9600 speeds=9600");
        row("paths differ in case", {"/dev/ttyusb0", "/dev/ttyUSB0"},
            "Com1=/dev/ttyusb0 Com2=/dev/ttyUSB0 speeds=-,-");
        QStringList tabs;
        for (int port = kFirstPort; port <= kLastPort; ++port) {
            tabs << QStringLiteral("Com%1=d%1").arg(port);
        }
        row("sixteen", numbered("d", kMaxStartDevices),
            tabs.join(QLatin1Char(' ')) + QStringLiteral(" speeds=") +
                QStringList(kMaxStartDevices, QStringLiteral("-")).join(QLatin1Char(',')));
    }
    void devices() {
        QFETCH(QStringList, arguments);
        const CommandLine line = parse(arguments);
        QVERIFY2(line.action == CommandLineAction::Run, qPrintable(line.message));
        QTEST(tabsOf(line.options), "tabs");
    }

    // Each refusal is one line naming the option (or the argument) and what is allowed.
    void badCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("says");
        const auto row = [](const char* name, QStringList arguments, QStringList says) {
            QTest::newRow(name) << arguments << says;
        };
        const QStringList allOptions = {"-p", "-b",        "-s",     "-f", "-e", "--lf-newline",
                                        "-l", "--no-save", "--view", "-L", "-h", "-v"};
        row("unknown short option", {"-x"}, QStringList{"unknown option '-x'"} + allOptions);
        row("unknown long option", {"--bogus", "/dev/ttyUSB0"},
            QStringList{"unknown option '--bogus'"} + allOptions);
        row("speed without a value", {"-b"}, {"-b/--baud needs a value", "50 to 12000000"});
        row("a view of no name", {"--view", "terminal"},
            {"--view", "'terminal'", "text, vt or hex"});
        row("log without a value", {"--log"}, {"-l/--log needs a value", "file"});
        row("speed below the range", {"-b", "49"}, {"-b/--baud", "'49'", "50 to 12000000"});
        row("speed above the range", {"--baud", "12000001"},
            {"-b/--baud", "'12000001'", "50 to 12000000"});
        row("speed in words", {"-b", "fast"}, {"-b/--baud", "'fast'", "50 to 12000000"});
        row("port 0", {"-p", "0"}, {"-p/--port", "'0'", "1 to 16"});
        row("port 17", {"--port", "17"}, {"-p/--port", "'17'", "1 to 16"});
        row("port by name", {"-p", "COM1"}, {"-p/--port", "'COM1'", "1 to 16"});
        row("settings short of a field", {"-s", "115200,n,8"},
            {"-s/--settings", "115200,n,8", "115200,n,8,1"});
        row("settings with a bad parity", {"-s", "115200,x,8,1"},
            {"-s/--settings", "parity \"x\"", "n, e, o, m or s"});
        row("settings with a slow speed", {"-s", "30,n,8,1"},
            {"-s/--settings", "'30,n,8,1'", "speed 50 to 12000000"});
        row("settings with 4 data bits", {"-s", "9600,n,4,1"},
            {"-s/--settings", "data bits \"4\"", "5 to 8"});
        row("flow by another name", {"-f", "hardware"},
            {"-f/--flow", "'hardware'", "none, xonxoff, rts or xonrts"});
        row("empty log name", {"-l", ""}, {"-l/--log", "file name"});
        row("empty device", {""}, {"DEVICE is empty", "/dev/ttyUSB0"});
        row("an empty device among others", {"/dev/ttyUSB0", " "},
            {"DEVICE is empty", "/dev/ttyUSB0"});
        row("seventeen devices", numbered("/dev/d", kMaxStartDevices + 1),
            {"DEVICE '/dev/d17'", "more than 16 devices", "at most 16"});
        row("port numbers passing the last", {"-p", "15", "a", "b", "c", "d"},
            {"-p/--port", "'15'", "DEVICE 'c'", "4 devices", "Com18", "1 to 13"});
        row("the last number and one more", {"--port", "16", "a", "b"},
            {"-p/--port", "'16'", "DEVICE 'b'", "2 devices", "Com17", "1 to 15"});
        row("a speed below the range", {"/dev/ttyUSB0@49"},
            {"DEVICE '/dev/ttyUSB0@49'", "'49' is not a speed", "50 to 12000000"});
        row("a speed above the range", {"a", "/dev/ttyUSB0@12000001"},
            {"DEVICE '/dev/ttyUSB0@12000001'", "'12000001' is not a speed", "50 to 12000000"});
        row("a speed of too many digits", {"/dev/ttyUSB0@184467440737095516160"},
            {"DEVICE '/dev/ttyUSB0@184467440737095516160'", "is not a speed"});
        row("an '@' without a speed", {"/dev/ttyUSB0@"},
            {"DEVICE '/dev/ttyUSB0@'", "no speed after '@'", "DEVICE@SPEED", "50 to 12000000"});
        row("a speed without a device", {" @9600"},
            {"DEVICE ' @9600'", "no device before '@'", "/dev/ttyUSB0"});
        row("given twice", {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyUSB0"},
            {"DEVICE '/dev/ttyUSB0'", "given twice", "each device once"});
        row("the same device at two speeds", {"/dev/ttyUSB0@9600", " /dev/ttyUSB0@115200"},
            {"DEVICE ' /dev/ttyUSB0@115200'", "given twice"});
        row("the same URL in another case", {"rfc2217://lab-pi:2000", "RFC2217://Lab-Pi:2000/"},
            {"DEVICE 'RFC2217://Lab-Pi:2000/'", "given twice"});
        // A device's own "%4" is no place for the message to fill.
        row("a device with a place-holder", {"-p", "16", "a", "/dev/%4%5%1"},
            {"DEVICE '/dev/%4%5%1'", "2 devices", "Com17"});
        // A value pasted by mistake is quoted short, so the message stays one readable line.
        row("huge value", {"-b", QString(5000, QLatin1Char('9'))},
            {"-b/--baud", "(5000 characters)", "50 to 12000000"});
        // Control characters in an argument show escaped: they neither end the line nor reach
        // the terminal as a sequence of their own.
        row("a device with a line end", {"/dev/tty\nUSB0@1"},
            {"DEVICE '/dev/tty\\x0AUSB0@1'", "'1' is not a speed"});
        row("a device with an escape twice", {"/dev/x\x1b]0;title\x07", "/dev/x\x1b]0;title\x07"},
            {"DEVICE '/dev/x\\x1B]0;title\\x07'", "given twice"});
        row("settings with line ends", {"-s", "9600,e,\n\n7,1.\u009c"},
            {"-s/--settings", "\"9600,e,\\x0A\\x0A7,1.\\x9C\"", "1, 1.5 or 2"});
        row("flow with a screen clear", {"-f", "rts\x1b[2J\r"},
            {"-f/--flow", "'rts\\x1B[2J\\x0D'"});
    }
    void badCommandLines() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, says);
        const CommandLine line = parse(arguments);
        QCOMPARE(int(line.action), int(CommandLineAction::Refuse));
        QCOMPARE(line.exitCode(), kExitUsage);
        QVERIFY2(line.message.startsWith(QStringLiteral("lumarc: ")), qPrintable(line.message));
        QVERIFY2(!line.message.contains(QLatin1Char('\n')), qPrintable(line.message));
        QVERIFY2(!line.message.contains(QChar(0x1b)), qPrintable(line.message));
        QVERIFY2(line.message.size() < 400, qPrintable(line.message));
        for (const QString& part : says) {
            QVERIFY2(line.message.contains(part),
                     qPrintable(QStringLiteral("'%1' not in: %2").arg(part, line.message)));
        }
    }

    void refusalsAreExact() {
        QCOMPARE(parse({"-f", "hw"}).message,
                 QStringLiteral("lumarc: -f/--flow: 'hw' is not a flow control; allowed: none, "
                                "xonxoff, rts or xonrts"));
        QCOMPARE(parse({"-p", "17"}).message,
                 QStringLiteral("lumarc: -p/--port: '17' is not a port number; allowed: a port "
                                "number from 1 to 16"));
        QCOMPARE(parse({"/dev/ttyUSB0@49"}).message,
                 QStringLiteral("lumarc: DEVICE '/dev/ttyUSB0@49': '49' is not a speed; allowed: "
                                "DEVICE@SPEED with SPEED a whole number of bits per second from "
                                "50 to 12000000"));
        QCOMPARE(parse({"-p", "15", "a", "b", "c"}).message,
                 QStringLiteral("lumarc: -p/--port: '15' leaves no port number for DEVICE 'c' (3 "
                                "devices from Com15 would end at Com17); allowed: a port number "
                                "from 1 to 14 with 3 devices"));
        QCOMPARE(parse({"a", "b", "a@9600"}).message,
                 QStringLiteral("lumarc: DEVICE 'a@9600': given twice; allowed: each device "
                                "once, on a tab of its own"));
    }

    void versionAndHelp() {
        QCOMPARE(versionText(), QStringLiteral("lumarc 1.1.0"));
        const QString help = helpText();
        QVERIFY(help.startsWith(QStringLiteral("Usage: lumarc [options] [DEVICE[@SPEED]]...\n")));
        // Every option the parser takes is in the help, in both spellings where it has two.
        for (const char* option : {"-p, --port", "-b, --baud", "-s, --settings", "-f, --flow",
                                   "-e, --echo", "--lf-newline", "-l, --log", "--no-save", "--view",
                                   "-L, --list-ports", "-h, --help", "-v, --version"}) {
            QVERIFY2(help.contains(QLatin1String(option)), option);
        }
    }

    void speedReplaced_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QString>("result");
        // Only the first field changes, and the new speed may be longer or shorter than the old
        // one: 19200 becomes 115200 while ",n,8,1" stays.
        QTest::newRow("default") << "19200,n,8,1" << 115200 << "115200,n,8,1";
        QTest::newRow("1.5 stop bits") << "9600,e,7,1.5" << 4000000 << "4000000,e,7,1.5";
        QTest::newRow("slow") << "110,m,5,2" << 50 << "50,m,5,2";
    }
    void speedReplaced() {
        QFETCH(QString, settings);
        QFETCH(int, speed);
        QTEST(withSpeed(settings, speed), "result");
    }

    void portList() {
        // The second port has the same path in its first two fields and no description. It covers
        // both cases where the list prints "-" in place of a column.
        const QList<FoundPort> ports = {
            {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "/dev/ttyUSB0",
             "FTDI FT232R USB UART"},
            {"/dev/ttyS0", "/dev/ttyS0", ""},
        };
        // Columns are separated by tabs and every port ends with a newline, so a script can split
        // the output even though the description contains spaces.
        QCOMPARE(portListText(ports),
                 QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\t/dev/ttyUSB0\t"
                                "FTDI FT232R USB UART\n"
                                "-\t/dev/ttyS0\t-\n"));
        // Without ports the text is empty: there is no heading and no notice that a reader of the
        // list would have to skip.
        QCOMPARE(portListText({}), QString());
    }

    void deviceArgument_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("path");
        const auto row = [](const char* name, const char* device, const char* path) {
            QTest::newRow(name) << QString(device) << QString(path);
        };
        row("a path as given", "/dev/ttyUSB0", "/dev/ttyUSB0");
        row("a relative path as given", "./link", "./link");
        row("a by-id name", "usb-FTDI_A1-if00-port0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
        row("a tty name", "ttyACM0", "/dev/ttyACM0");
        row("a name found nowhere as given", "nothing", "nothing");
        row("a URL as given", "rfc2217://host:2217", "rfc2217://host:2217");
        row("the built-in modem", "virtual:modem", "virtual:modem");
        row("a name with a folder under /dev", "pts/3", "/dev/pts/3");
        row("a by-id name wins over /dev", "pts/7", "/dev/serial/by-id/pts/7");
        row("a name with a folder found nowhere as given", "pts/9", "pts/9");
        row("a parent-relative path as given", "../pts/3", "../pts/3");
        row("a name climbing out of /dev as given", "pts/../../pts/3", "pts/../../pts/3");
    }
    void deviceArgument() {
        QFETCH(QString, device);
        const QSet<QString> present = {QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00-port0"),
                                       QStringLiteral("/dev/ttyACM0"),
                                       QStringLiteral("/dev/ttyUSB0"),
                                       QStringLiteral("/dev/pts/3"),
                                       QStringLiteral("/dev/pts/7"),
                                       QStringLiteral("/dev/serial/by-id/pts/7"),
                                       QStringLiteral("pts/3"),
                                       QStringLiteral("/pts/3")};
        QTEST(devicePathOfArgument(device,
                                   [&](const QString& path) { return present.contains(path); }),
              "path");
    }

    void display_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("x11");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("missing");
        // An empty last column means that nothing is missing and startup may go on.
        const auto row = [](const char* name, const char* platform, const char* x11,
                            const char* wayland, const char* missing) {
            QTest::newRow(name) << QString(platform) << QString(x11) << QString(wayland)
                                << QString(missing);
        };
        row("X11", "", ":0", "", "");
        row("Wayland", "", "", "wayland-0", "");
        row("nothing", "", "", "", "neither DISPLAY nor WAYLAND_DISPLAY is set");
        // The Wayland display is set but does not help, because the xcb platform can only use an
        // X11 display.
        row("xcb asked for without DISPLAY", "xcb", "", "wayland-0", "DISPLAY is not set");
        row("offscreen needs nothing", "offscreen", "", "", "");
        row("wayland asked for: the toolkit decides", "wayland", "", "", "");
    }
    void display() {
        QFETCH(QString, platform);
        QFETCH(QString, x11);
        QFETCH(QString, wayland);
        // The lookup answers from the row and returns an empty string for other names, so the real
        // environment of the test run has no influence.
        const auto env = [&](const char* name) {
            const QByteArray key(name);
            return key == "QT_QPA_PLATFORM"   ? platform
                   : key == "DISPLAY"         ? x11
                   : key == "WAYLAND_DISPLAY" ? wayland
                                              : QString();
        };
        QTEST(missingDisplay(env), "missing");
        // The given reason is placed after a fixed beginning that carries the program name, as in
        // the refusals.
        QVERIFY(noDisplayMessage(QStringLiteral("x"))
                    .startsWith(QStringLiteral("lumarc: cannot open a display; x")));
    }
};

// Runs without a graphical application, so even the display checks work on a machine that has no
// display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_cli.moc"
