// Protocol transfers end to end over a pty pair with lrzsz on both ends: Lumarc's
// receive side for XmodemChecksum, XmodemCrc, Xmodem1K. The cases are in support/ProtocolCases.
#include "support/ProtocolCases.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using lumarc::Direction;
    using lumarc::Protocol;
    lumarc::test::ProtocolCases cases(
        {Protocol::XmodemChecksum, Protocol::XmodemCrc, Protocol::Xmodem1K}, {Direction::Receive},
        true, false);
    return QTest::qExec(&cases, argc, argv);
}
