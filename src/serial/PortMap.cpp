/*
 * Decides which device path a numbered COM port stands for. devicePathFor() prefers a device set
 * for this run, then the saved one, and with neither takes the port's place in the list of ports
 * found on the system. That list is built anew for each lookup and sorted by system path, so a
 * port without a chosen device can move to another one when hardware comes or goes. The devices
 * for this run are state shared by the whole process, with no lock of their own.
 */
#include "serial/PortMap.h"

#include "common/Failure.h"
#include "common/SettingsStore.h"
#include "serial/SerialFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

#include <algorithm>

namespace lumarc {

namespace {

// A UART the kernel registered without finding hardware reports this port type in sysfs.
const QString kNoHardwareType = QStringLiteral("0");

// Reading, saving and removing all build their key here, so they meet at the same entry; the slash
// makes the section a QSettings group.
QString keyFor(int port) {
    return QStringLiteral("%1/COM%2").arg(kPortsSection).arg(port);
}

// Devices given for this run (the command line's DEVICE), by port number; never saved.
QHash<int, QString>& runDevices() {
    static QHash<int, QString> devices;
    return devices;
}

bool hasNoHardware(const QSerialPortInfo& info) {
    // A type file that is missing or cannot be opened counts as hardware present, so ports without
    // this attribute stay in the list.
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(info.portName()));
    return type.open(QIODevice::ReadOnly) &&
           QString::fromLatin1(type.readAll()).trimmed() == kNoHardwareType;
}

// Real device path -> its stable by-id name.
QHash<QString, QString> stableNames() {
    QHash<QString, QString> names;
    const QDir dir(kStableNamesFolder);
    // QDir::System is needed because the links lead to device files, which QDir::Files alone
    // leaves out. Sorting by name makes the choice between several links repeatable.
    const QFileInfoList links =
        dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        const QString target = link.canonicalFilePath();
        // A dangling link has an empty canonical path and is skipped. When several links lead to
        // one device, the first by name is kept.
        if (!target.isEmpty() && !names.contains(target)) {
            names.insert(target, link.absoluteFilePath());
        }
    }
    return names;
}

// ttyUSB2 before ttyUSB10.
bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // Runs of digits compare as whole numbers: for ttyUSB2 and ttyUSB10 it is 2 against 10
        // that decides, although the character 2 sorts after 1.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit()) {
                ++endA;
            }
            while (endB < b.size() && b[endB].isDigit()) {
                ++endB;
            }
            const qulonglong numberA = a.mid(i, endA - i).toULongLong();
            const qulonglong numberB = b.mid(j, endB - j).toULongLong();
            if (numberA != numberB) {
                return numberA < numberB;
            }
            // Equal numbers can differ in length, as 01 and 1 do, so each index skips its own run.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // At least one name has run out, and the one with less left goes first: ttyS before ttyS1.
    // When both are used up the result is false, as std::sort requires for equal items.
    return a.size() - i < b.size() - j;
}

}  // namespace

namespace PortMap {

void checkPortNumber(int port) {
    if (port < kFirstPort || port > kLastPort) {
        refuseValue(QStringLiteral("The port number %1 is not valid: it must be %2 to %3.")
                        .arg(port)
                        .arg(kFirstPort)
                        .arg(kLastPort));
    }
}

QList<FoundPort> foundPorts() {
    const QHash<QString, QString> stable = stableNames();
    QList<FoundPort> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        if (hasNoHardware(info)) {
            continue;
        }
        FoundPort port;
        port.systemPath = info.systemLocation();
        const QString real = QFileInfo(port.systemPath).canonicalFilePath();
        // The stable names are keyed by real path, hence the lookup by the resolved location. A
        // port without a stable name keeps its system path.
        port.path = stable.value(real.isEmpty() ? port.systemPath : real, port.systemPath);
        const QString maker = info.manufacturer().trimmed();
        const QString product = info.description().trimmed();
        // Either part may be empty; the outer trim then removes the joining blank.
        port.description = (maker + QLatin1Char(' ') + product).trimmed();
        ports.append(port);
    }
    // This order gives the ports their numbers in foundDeviceFor(), so changing it changes which
    // device an unassigned COM port gets.
    std::sort(ports.begin(), ports.end(), [](const FoundPort& a, const FoundPort& b) {
        return naturalLess(a.systemPath, b.systemPath);
    });
    return ports;
}

QString storedDevice(int port) {
    checkPortNumber(port);
    // An entry counts even when its path is empty: it hides the saved device, and devicePathFor()
    // then goes on to the ports found.
    if (const auto run = runDevices().constFind(port); run != runDevices().constEnd()) {
        return *run;
    }
    return openSettingsStore()->value(keyFor(port)).toString();
}

void setRunDevice(int port, const QString& path) {
    checkPortNumber(port);
    runDevices().insert(port, path.trimmed());
}

void setStoredDevice(int port, const QString& path) {
    checkPortNumber(port);
    if (settingsReadOnly()) {
        setRunDevice(port, path);
        return;
    }
    // The run's entry is looked up first and would hide the newly saved device if it stayed.
    runDevices().remove(port);
    const auto store = openSettingsStore();
    if (path.trimmed().isEmpty()) {
        store->remove(keyFor(port));
    } else {
        store->setValue(keyFor(port), path.trimmed());
    }
    // Writes at once, so that status() below tells how this save went.
    store->sync();
    // A file that cannot take it still leaves the choice in use for this run; the save of the
    // rest of the settings, which fails the same way, tells the user once.
    if (store->status() != QSettings::NoError) {
        setRunDevice(port, path);
    }
}

QString devicePathFor(int port) {
    const QString stored = storedDevice(port);
    return stored.isEmpty() ? foundDeviceFor(port) : stored;
}

QString foundDeviceFor(int port) {
    return foundDeviceFor(port, foundPorts());
}

QString foundDeviceFor(int port, const QList<FoundPort>& ports) {
    // Ports count from 1: with two ports found, port 2 takes ports[1] and port 3 goes on to the
    // failure. The caller must pass at least 1; devicePathFor() has the number checked through
    // storedDevice().
    if (port <= ports.size()) {
        return ports[port - 1].path;
    }
    // The wording follows the count: "no serial ports were found", "1 serial port was found", "2
    // serial ports were found".
    throw Failure(kDeviceFailure,
                  QStringLiteral("COM%1 has no device: no device is chosen for it and %2 serial "
                                 "port%3 found on this system. Choose a device for COM%1 in "
                                 "Properties.")
                      .arg(port)
                      .arg(ports.isEmpty() ? QStringLiteral("no") : QString::number(ports.size()))
                      .arg(ports.size() == 1 ? QStringLiteral(" was") : QStringLiteral("s were")));
}

}  // namespace PortMap
}  // namespace lumarc
