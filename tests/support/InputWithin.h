#pragma once
// Reading what a component received, for tests whose far end writes in pieces.

#include "serial/SerialComponent.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTest>

namespace lumarc::test {

// Takes Input until count bytes came or waitMs ran out; what came, so a comparison shows the
// shortfall.
inline QByteArray inputWithin(SerialComponent& serial, qsizetype count, int waitMs) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count && clock.elapsed() < waitMs) {
        got += serial.Input();
        if (got.size() < count) {
            QTest::qWait(1);
        }
    }
    return got;
}

}  // namespace lumarc::test
