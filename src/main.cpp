// The program: the command line is read first (help, version, the port list and a refused line
// need no window), then one main window is loaded, given the options and shown; the program
// ends when its shut-down procedure ends it, or when it is asked to end from outside (SIGTERM,
// SIGINT, SIGHUP).
#include "cli/CommandLine.h"
#include "common/ProcessSignals.h"
#include "serial/PortMap.h"
#include "terminal/StartUp.h"
#include "terminal/frmTerminal.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace lumarc;

void printLine(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    if (!text.endsWith(QLatin1Char('\n'))) {
        std::fputc('\n', stream);
    }
}

// While the toolkit starts, a platform that cannot start is a fatal message (an abort); it
// becomes one line and exit status 1. The platform's own warnings give the cause.
QtMessageHandler previousHandler = nullptr;
QString platformWarning;

void startUpMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool platform =
        context.category != nullptr && QByteArray(context.category).startsWith("qt.qpa");
    if (type == QtFatalMsg) {
        const QString cause =
            platformWarning.isEmpty() ? message.section(QLatin1Char('\n'), 0, 0) : platformWarning;
        printLine(stderr, noDisplayMessage(cause.trimmed()));
        std::_Exit(kExitNoDisplay);
    }
    if (platform) {
        // Kept back: on success they mean nothing to the user, on failure one line says it.
        if (type == QtWarningMsg || type == QtCriticalMsg) {
            platformWarning = message;
        }
        return;
    }
    previousHandler(type, context, message);
}

QString environment(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

}  // namespace

int main(int argc, char** argv) {
    ignoreBrokenPipes();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine line = parseCommandLine(arguments);
    switch (line.action) {
        case CommandLineAction::Refuse:
            printLine(stderr, line.message);
            return line.exitCode();
        case CommandLineAction::ShowHelp:
            printLine(stdout, helpText());
            return 0;
        case CommandLineAction::ShowVersion:
            printLine(stdout, versionText());
            return 0;
        case CommandLineAction::ListPorts: {
            const QCoreApplication app(argc, argv);
            const QString ports = portListText(PortMap::foundPorts());
            if (ports.isEmpty()) {
                printLine(stderr, kProgramName + QStringLiteral(": no serial ports found"));
            } else {
                std::fputs(ports.toLocal8Bit().constData(), stdout);
            }
            return 0;
        }
        case CommandLineAction::Run:
            break;
    }

    if (const QString cause = missingDisplay(environment); !cause.isEmpty()) {
        printLine(stderr, noDisplayMessage(cause));
        return kExitNoDisplay;
    }
    previousHandler = qInstallMessageHandler(startUpMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);

    const EndSignals endSignals;
    frmTerminal window;
    QObject::connect(&endSignals, &EndSignals::endRequested, &window,
                     [&window] { window.endWithoutAsking(); });
    // The tabs of the last run come back unless the command line names the ports.
    if (!line.options.opensPort()) {
        window.restoreTabs();
    }
    applyStartOptions(window, line.options);
    window.show();
    QTimer::singleShot(0, &window, [&window, &line] { openStartPort(window, line.options); });
    return app.exec();
}
