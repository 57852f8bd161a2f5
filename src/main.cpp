// The program: one main window, loaded and shown; the program ends when its shut-down
// procedure ends it, or when it is asked to end from outside (SIGTERM, SIGINT, SIGHUP).
#include "common/ProcessSignals.h"
#include "terminal/frmTerminal.h"

#include <QApplication>

int main(int argc, char** argv) {
    lumarc::ignoreBrokenPipes();
    QApplication app(argc, argv);
    lumarc::EndSignals endSignals;
    lumarc::frmTerminal window;
    QObject::connect(&endSignals, &lumarc::EndSignals::endRequested, &window,
                     [&window] { window.endWithoutAsking(); });
    window.show();
    return app.exec();
}
