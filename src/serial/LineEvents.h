#pragma once
// Which events a poll of the device's lines and counters raises, from what the previous poll
// saw. Pure: no device. A line raises its event when its change count moved or its state
// differs (drivers differ in which of the two they keep); each error kind raises its event once
// per poll however much its count grew. Ring raises on the count or on RI coming on.

#include "serial/SerialDevice.h"

#include <QList>

#include <optional>

namespace lumarc {

struct LineSnapshot {
    std::optional<ModemLines> lines;
    std::optional<LineCounters> counters;
};

// Event codes in the order they are raised: CTS, DSR, CD, ring, then break, framing, overrun,
// parity, buffer overrun.
QList<int> lineEvents(const LineSnapshot& before, const LineSnapshot& now);

}  // namespace lumarc
