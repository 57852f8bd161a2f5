/*
 * Compares two polls kind by kind and lists the event codes for what differs. A line's count and
 * state are tested in one condition, so a change that shows in both gives one event.
 */
#include "serial/LineEvents.h"

#include "serial/SerialComponent.h"

namespace lumarc {

QList<int> lineEvents(const LineSnapshot& before, const LineSnapshot& now) {
    QList<int> events;
    // Unless both polls have the value, both sides below refer to the same default object, so that
    // half compares equal and raises nothing.
    const bool haveCounts = before.counters && now.counters;
    const bool haveLines = before.lines && now.lines;
    const LineCounters noCounts;
    const LineCounters& was = haveCounts ? *before.counters : noCounts;
    const LineCounters& is = haveCounts ? *now.counters : noCounts;
    const ModemLines noLines;
    const ModemLines& wasOn = haveLines ? *before.lines : noLines;
    const ModemLines& isOn = haveLines ? *now.lines : noLines;

    if (was.cts != is.cts || wasOn.cts != isOn.cts) {
        events.append(comEvCTS);
    }
    if (was.dsr != is.dsr || wasOn.dsr != isOn.dsr) {
        events.append(comEvDSR);
    }
    if (was.cd != is.cd || wasOn.cd != isOn.cd) {
        events.append(comEvCD);
    }
    // RI going off raises nothing by itself; a moved count still reports a ring that fell between
    // two polls.
    if (was.ri != is.ri || (!wasOn.ri && isOn.ri)) {
        events.append(comEvRing);
    }
    if (was.brk != is.brk) {
        events.append(comEventBreak);
    }
    if (was.frame != is.frame) {
        events.append(comEventFrame);
    }
    if (was.overrun != is.overrun) {
        events.append(comEventOverrun);
    }
    if (was.parity != is.parity) {
        events.append(comEventRxParity);
    }
    if (was.bufOverrun != is.bufOverrun) {
        events.append(comEventRxOver);
    }
    return events;
}

}  // namespace lumarc
