// Protocol transfers end to end over a pty pair with lrzsz on both ends: Lumarc's
// receive side for Ymodem. The cases are in support/ProtocolCases.
#include "support/ProtocolCases.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using lumarc::Direction;
    using lumarc::Protocol;
    lumarc::test::ProtocolCases cases({Protocol::Ymodem}, {Direction::Receive}, true, false);
    return QTest::qExec(&cases, argc, argv);
}
