#pragma once
// The per-user map from port numbers (COM1..COM16) to device paths, kept in the settings store
// (section "Ports", key "COM<n>"). A number without an entry opens the n-th serial port found on
// the system at that moment (sorted by device path), so a first run with one board just works.

#include <QList>
#include <QString>

namespace lumarc {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 16;

// The folder of device nodes, and the one of the stable names udev gives USB serial devices
// (links to the nodes, named by maker, product and serial number).
inline const QString kDeviceNodesFolder = QStringLiteral("/dev");
inline const QString kStableNamesFolder = QStringLiteral("/dev/serial/by-id");

// A path that opens the built-in virtual modem instead of a tty.
inline const QString kVirtualModemPath = QStringLiteral("virtual:modem");

struct FoundPort {
    QString path;         // stable path where one exists (/dev/serial/by-id/...), else /dev/tty...
    QString systemPath;   // /dev/ttyUSB0 ...
    QString description;  // "maker product" or the driver's description; may be empty
};

namespace PortMap {

// Throws Failure naming the number and the range unless it is a port number.
void checkPortNumber(int port);
// The ports found on the system now, sorted by system path; ports without hardware left out.
QList<FoundPort> foundPorts();
// The device chosen for a number, or empty: this run's device when one was given (the command
// line's DEVICE), else the stored one.
QString storedDevice(int port);
// Stores (or, with an empty path, removes) the device for a number; this run's device for it is
// dropped. While the settings store is read-only it becomes this run's device instead.
void setStoredDevice(int port, const QString& path);
// The device a number opens for this run only, never saved (empty: automatic).
void setRunDevice(int port, const QString& path);
// The device a number opens: the stored one, else the n-th found port. Throws Failure naming the
// number and where to choose a device when there is none.
QString devicePathFor(int port);
// The device a number opens when none is stored for it: the n-th found port; throws as
// devicePathFor does when there is none.
QString foundDeviceFor(int port);
// The same among the ports given (a list taken a moment ago).
QString foundDeviceFor(int port, const QList<FoundPort>& ports);

}  // namespace PortMap
}  // namespace lumarc
