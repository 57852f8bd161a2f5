/*
 * Carries the parsed command-line options into the window's sessions and then opens their ports.
 * The first device takes over the session the window already has, and each later one gets a
 * session of its own. Calls that may be refused run one by one in a FailureTrap, so a failure is
 * reported and the next step still runs. openStartPort goes through the sessions that exist when
 * it is called, so it has to come after applyStartOptions.
 */
#include "terminal/StartUp.h"

#include "common/FailureTrap.h"
#include "common/SettingsStore.h"
#include "serial/PortMap.h"
#include "session/PortSession.h"
#include "terminal/frmTerminal.h"
#include "terminal/views/TerminalViews.h"

#include <QFileInfo>

namespace lumarc {
namespace {

// The line options of the command line, over what the session loaded.
void applyLineOptions(PortSession& session, const StartOptions& options, std::optional<int> speed) {
    SerialComponent& serial = session.Serial1();
    const auto step = [&session](const auto& action) {
        FailureTrap trap;
        if (!trap.attempt(action)) {
            trap.report(session.prompts());
        }
    };
    // A speed given alone is laid over the settings the session already holds; with neither option
    // they stay untouched.
    if (!options.settings.isEmpty() || speed) {
        step([&] {
            const QString base = options.settings.isEmpty() ? serial.Settings() : options.settings;
            serial.setSettings(speed ? withSpeed(base, *speed) : base);
        });
    }
    if (options.handshaking) {
        step([&] { serial.setHandshaking(*options.handshaking); });
    }
    // The option can only turn echo on; without it the loaded value stands.
    if (options.echo) {
        session.flags().echoOn = true;
    }
    if (options.lfNewline) {
        session.views().setNewLineOnLf(true);
    }
    if (options.view) {
        // Indexed by the option's numeric value, so the order here must match that enum, and a new
        // enumerator needs an entry.
        const ViewKind views[] = {ViewKind::Text, ViewKind::Vt, ViewKind::Hex};
        session.views().showWithoutSaving(views[static_cast<int>(*options.view)]);
    }
}

QString pathOf(const StartDevice& start) {
    return devicePathOfArgument(
        start.device, [](const QString& candidate) { return QFileInfo::exists(candidate); });
}

}  // namespace

void applyStartOptions(frmTerminal& window, const StartOptions& options) {
    PortSession& first = window.session();
    const auto step = [&window](const auto& action) {
        FailureTrap trap;
        if (!trap.attempt(action)) {
            trap.report(window.prompts());
        }
    };
    // Before any tab is added: a run with --no-save keeps its tabs to itself too.
    if (options.noSave) {
        setSettingsReadOnly(true);
    }
    const std::optional<StartDevice> firstDevice =
        options.devices.isEmpty() ? std::nullopt : std::optional(options.devices.first());
    if (firstDevice) {
        step([&] { PortMap::setRunDevice(firstDevice->port, pathOf(*firstDevice)); });
        // The device's own settings, where it has them, are the base the options override.
        first.load(firstDevice->port);
    }
    // Without a device there is no speed of its own to look up, so the general one applies.
    applyLineOptions(first, options, firstDevice ? options.speedOf(*firstDevice) : options.speed);
    if (options.opensPort()) {
        step([&] { first.Serial1().setCommPort(options.portNumber()); });
        first.deviceChanged();
    }
    // Starts at 1 because device 0 went to the first session: three devices add two tabs.
    for (qsizetype i = 1; i < options.devices.size(); ++i) {
        const StartDevice& start = options.devices.at(i);
        step([&] { PortMap::setRunDevice(start.port, pathOf(start)); });
        PortSession* session = window.addSession(start.port);
        // Without a session this device's line options are skipped, and the loop goes on to the
        // next.
        if (session != nullptr) {
            applyLineOptions(*session, options, options.speedOf(start));
        }
    }
    if (!options.devices.isEmpty()) {
        window.showSession(first);
    }
    // The log is the first tab's; the timeline log records every port.
    if (!options.logFile.isEmpty()) {
        first.openLogAt(options.logFile);
    }
}

void openStartPort(frmTerminal& window, const StartOptions& options) {
    if (!options.opensPort()) {
        return;
    }
    for (PortSession* session : window.sessions()) {
        // The call below is a toggle, so without this check a port already open would be closed.
        if (!session->Serial1().PortOpen()) {
            session->togglePortOpen();
        }
    }
}

}  // namespace lumarc
