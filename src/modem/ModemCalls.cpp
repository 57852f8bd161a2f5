#include "modem/ModemCalls.h"

#include "common/EventPump.h"
#include "common/Failure.h"
#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "serial/SerialComponent.h"

#include <QEventLoop>

namespace lumarc {

QString dialCommandFor(const QString& number) {
    return kDialCommand + number + kDialLineEnd;
}

ModemCalls::ModemCalls(TerminalHost& host, SerialComponent& serial)
    : host_(host), serial_(serial) {}

void ModemCalls::DialPhoneNumber() {
    // Every step is attempted. The messages a dial can produce are Port Open's own and a refused
    // dial command: a call that was never placed must not look placed.
    FailureTrap trap;
    trap.attempt([&] { dialNumber_ = kDialNumberDefault; });
    trap.attempt(
        [&] { dialNumber_ = host_.prompts().InputBox(kDialPrompt, kDialTitle, dialNumber_); });
    if (dialNumber_.isEmpty()) {
        return;
    }
    bool portOpen = false;
    trap.attempt([&] {
        if (!serial_.PortOpen()) {
            host_.togglePortOpen();
        }
        portOpen = serial_.PortOpen();
    });
    if (!portOpen) {
        return;
    }
    if (!trap.attemptOrReport(host_.prompts(),
                              [&] { serial_.setOutput(dialCommandFor(dialNumber_)); })) {
        return;
    }
    trap.attempt([&] { host_.setCommandEnabled(kCmdHangUpPhone, true); });
    trap.attempt([&] { host_.StartConnectTimer(); });
}

void ModemCalls::HangUpPhone() {
    FailureTrap trap;
    trap.attempt([&] { serial_.setOutput(kHangUpCommand); });
    // Whatever DTR was, it is raised, lowered and set back, with no pause between.
    bool dtrWas = true;
    trap.attempt([&] { dtrWas = serial_.DTREnable(); });
    trap.attempt([&] { serial_.setDTREnable(true); });
    trap.attempt([&] { serial_.setDTREnable(false); });
    trap.attempt([&] { serial_.setDTREnable(dtrWas); });
    trap.attempt([&] { host_.setCommandEnabled(kCmdHangUpPhone, false); });
    trap.attempt([&] {
        if (!serial_.PortOpen()) {
            return;
        }
        // "ATH" may still be queued (a slow line, flow control); closing at once would drop it.
        const bool sent = waitForOutputToLeave();
        if (serial_.PortOpen()) {
            serial_.setPortOpen(false);
        }
        if (!sent) {
            throw Failure(kHangUpNotSent);
        }
    });
    // A device that vanished under the hang-up is told by its own message: one fault, one
    // message.
    if (!serial_.deviceVanished()) {
        trap.report(host_.prompts());
    }
    // The not-connected state, set directly rather than through Port Open, which would leave
    // the Status panel alone.
    trap.attempt([&] { host_.setCommandEnabled(kCmdTransmitTextFile, false); });
    trap.attempt([&] { host_.setCommandEnabled(kCmdHangUpPhone, false); });
    trap.attempt([&] { host_.setCommandEnabled(kCmdDialPhoneNumber, true); });
    trap.attempt([&] { host_.setPanelText(kPanelSettings, kSettingsPrefix); });
    trap.attempt([&] { host_.setPortOpenChecked(false); });
    trap.attempt([&] { host_.raiseLamp(Lamp::NotConnected); });
    trap.attempt([&] { host_.StopConnectTimer(); });
    trap.attempt([&] { host_.setPanelText(kPanelStatus, kStatusPrefix); });
}

bool ModemCalls::waitForOutputToLeave() {
    // User input waits: the hang-up is one command, not to be interleaved with others.
    return pumpEventsUntil([this] { return !serial_.PortOpen() || serial_.OutBufferCount() == 0; },
                           drainDeadlineMs_, QEventLoop::ExcludeUserInputEvents);
}

}  // namespace lumarc
