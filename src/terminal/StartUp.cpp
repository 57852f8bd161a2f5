#include "terminal/StartUp.h"

#include "common/FailureTrap.h"
#include "common/SettingsStore.h"
#include "serial/PortMap.h"
#include "terminal/frmTerminal.h"

#include <QFileInfo>

namespace lumarc {

void applyStartOptions(frmTerminal& window, const StartOptions& options) {
    SerialComponent& serial = window.Serial1();
    const auto step = [&window](const auto& action) {
        FailureTrap trap;
        if (!trap.attempt(action)) {
            trap.report(window.prompts());
        }
    };
    if (!options.settings.isEmpty() || options.speed) {
        step([&] {
            const QString base = options.settings.isEmpty() ? serial.Settings() : options.settings;
            serial.setSettings(options.speed ? withSpeed(base, *options.speed) : base);
        });
    }
    if (options.handshaking) {
        step([&] { serial.setHandshaking(*options.handshaking); });
    }
    if (!options.device.isEmpty()) {
        const QString path = devicePathOfArgument(
            options.device, [](const QString& candidate) { return QFileInfo::exists(candidate); });
        step([&] { PortMap::setRunDevice(options.portNumber(), path); });
    }
    if (options.opensPort()) {
        step([&] { serial.setCommPort(options.portNumber()); });
    }
    if (options.echo) {
        window.flags().echoOn = true;
    }
    if (options.noSave) {
        setSettingsReadOnly(true);
    }
    if (!options.logFile.isEmpty()) {
        window.openLogAt(options.logFile);
    }
}

void openStartPort(frmTerminal& window, const StartOptions& options) {
    if (options.opensPort() && !window.Serial1().PortOpen()) {
        window.togglePortOpen();
    }
}

}  // namespace lumarc
