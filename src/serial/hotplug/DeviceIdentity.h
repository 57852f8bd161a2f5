#pragma once
// Which device a path names, as far as the system tells: what a reconnect compares before it
// takes a device that appeared at the awaited path. A pseudo-terminal's number means nothing
// once it is freed (the next one the kernel makes is another program's), so it is never
// waited for. A link (a /dev/serial/by-id/ name, a socat link) is its own identity: udev and
// socat make it again for the same device; only the very link left behind by a vanished pty,
// now leading to a reused number, is not. Any other tty (/dev/ttyUSB0) is the same device when
// the system says the same of it: USB vendor, product and serial number, or, for a device
// without them, the same place in the device tree. Pure but for the reading; the reader is
// injected where it is used, so tests need no real USB.

#include <QString>

#include <functional>

namespace lumarc {

struct DeviceIdentity {
    enum class Kind { Unknown, PseudoTerminal, Link, Hardware };
    Kind kind = Kind::Unknown;
    // Link: the link itself (a link made again is another file) and whether it led to a pty.
    quint64 linkInode = 0;
    qint64 linkChangedNs = 0;
    bool leadsToPty = false;
    // Hardware: what the device tree says. usbVendor/usbProduct are four hex digits each, empty
    // for a device that is not on USB; place is the device's path in the tree.
    QString usbVendor;
    QString usbProduct;
    QString serial;
    QString name;  // manufacturer and product as the device gives them, for messages
    QString place;
};

using IdentityReader = std::function<DeviceIdentity(const QString& path)>;

// Reads what the system says of path now, the device tree under sysRoot.
DeviceIdentity systemDeviceIdentity(const QString& path,
                                    const QString& sysRoot = QStringLiteral("/sys"));
// The device tree's identity of the character device major:minor under sysRoot (Hardware, or
// Unknown when the tree has no such device).
DeviceIdentity hardwareIdentity(const QString& sysRoot, unsigned deviceMajor, unsigned deviceMinor);

// Whether now, read at the awaited path, is the device that was opened there (was). A device
// Lumarc knew nothing of at the open is taken, as the path is all it had.
bool sameDevice(const DeviceIdentity& was, const DeviceIdentity& now);

// What the device is, for the Status panel: "the USB device 1a86:7523 (QinHeng USB Serial,
// serial 0001)".
QString identityText(const DeviceIdentity& identity);

}  // namespace lumarc
