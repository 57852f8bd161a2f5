// The program: one main window, loaded and shown; the program ends when its shut-down
// procedure ends it.
#include "terminal/frmTerminal.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    lumarc::frmTerminal window;
    window.show();
    return app.exec();
}
