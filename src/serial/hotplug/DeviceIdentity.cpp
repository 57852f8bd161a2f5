/*
 * Reads what the system knows of a path into a DeviceIdentity, compares two of them and words one
 * for the user. systemDeviceIdentity sorts the path into link, pseudo-terminal or other character
 * device, and hands the last kind to hardwareIdentity, which searches the device tree. What cannot
 * be read stays Unknown. sameDevice is not symmetric: its first argument is the identity from the
 * open and its kind decides which fields count.
 */
#include "serial/hotplug/DeviceIdentity.h"

#include "serial/PtyNumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lumarc {
namespace {

// An attribute file of the device tree is a line; nothing longer is of use here.
constexpr qint64 kAttributeLimit = 256;

// A missing file and an empty one both give an empty string; hardwareIdentity relies on this to
// tell folders without a vendor number.
QString attribute(const QString& folder, const QString& name) {
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.read(kAttributeLimit)).trimmed();
}

}  // namespace

DeviceIdentity hardwareIdentity(const QString& sysRoot, unsigned deviceMajor,
                                unsigned deviceMinor) {
    DeviceIdentity identity;
    const QString node =
        QStringLiteral("%1/dev/char/%2:%3").arg(sysRoot).arg(deviceMajor).arg(deviceMinor);
    // For 188:0 under /sys this resolves /sys/dev/char/188:0/device. A tty with no hardware behind
    // it has no such link, so the path comes out empty and the identity stays Unknown.
    const QString device = QFileInfo(node + QStringLiteral("/device")).canonicalFilePath();
    if (device.isEmpty()) {
        return identity;
    }
    identity.kind = DeviceIdentity::Kind::Hardware;
    // Filled in for USB devices too, though sameDevice compares it only for devices without a
    // vendor number.
    identity.place = device;
    // The USB device is the nearest folder above the port that has a vendor number.
    const QString root = QFileInfo(sysRoot).canonicalFilePath();
    // cdUp runs before each look, so the search starts at the parent: from .../1-2/1-2:1.0/ttyUSB0
    // it tries 1-2:1.0, which has no idVendor, then 1-2, which has. It climbs no higher than root.
    for (QDir at(device); at.path().startsWith(root) && at.path() != root && at.cdUp();) {
        const QString vendor = attribute(at.path(), QStringLiteral("idVendor"));
        if (vendor.isEmpty()) {
            continue;
        }
        // Lower case, because sameDevice compares these texts exactly.
        identity.usbVendor = vendor.toLower();
        identity.usbProduct = attribute(at.path(), QStringLiteral("idProduct")).toLower();
        identity.serial = attribute(at.path(), QStringLiteral("serial"));
        // trimmed drops the space that join leaves when one of the two is missing.
        identity.name = QStringList{attribute(at.path(), QStringLiteral("manufacturer")),
                                    attribute(at.path(), QStringLiteral("product"))}
                            .join(QLatin1Char(' '))
                            .trimmed();
        // The hub above is a USB device with a vendor number of its own; climbing on would replace
        // the adapter's values with the hub's.
        break;
    }
    return identity;
}

DeviceIdentity systemDeviceIdentity(const QString& path, const QString& sysRoot) {
    DeviceIdentity identity;
    const QByteArray name = QFile::encodeName(path);
    struct stat own {};
    struct stat target {};
    // lstat describes the link itself, stat below what it leads to. A dangling link is still a
    // Link, with leadsToPty false.
    if (::lstat(name.constData(), &own) != 0) {
        return identity;
    }
    const bool reached = ::stat(name.constData(), &target) == 0;
    if (S_ISLNK(own.st_mode)) {
        identity.kind = DeviceIdentity::Kind::Link;
        identity.linkInode = own.st_ino;
        // The change time tells a link made again from the old one even if the inode number is
        // reused. 5 s and 7 ns give 5000000007.
        identity.linkChangedNs = qint64(own.st_ctim.tv_sec) * 1000000000 + own.st_ctim.tv_nsec;
        identity.leadsToPty =
            reached && S_ISCHR(target.st_mode) && isPtySlaveMajor(major(target.st_rdev));
        return identity;
    }
    if (!S_ISCHR(own.st_mode)) {
        return identity;
    }
    // Settled before the device tree is asked, since a pseudo-terminal has no hardware to find
    // there.
    if (isPtySlaveMajor(major(own.st_rdev))) {
        identity.kind = DeviceIdentity::Kind::PseudoTerminal;
        return identity;
    }
    return hardwareIdentity(sysRoot, major(own.st_rdev), minor(own.st_rdev));
}

bool sameDevice(const DeviceIdentity& was, const DeviceIdentity& now) {
    switch (was.kind) {
        case DeviceIdentity::Kind::Unknown:
            return true;
        case DeviceIdentity::Kind::PseudoTerminal:
            return false;
        case DeviceIdentity::Kind::Link:
            // The name is the identity, but the link left behind by a vanished pty, unchanged,
            // now leads to whatever the kernel gave that number next.
            return !(was.leadsToPty && now.kind == DeviceIdentity::Kind::Link &&
                     now.linkInode == was.linkInode && now.linkChangedNs == was.linkChangedNs);
        case DeviceIdentity::Kind::Hardware:
            if (now.kind != DeviceIdentity::Kind::Hardware) {
                return false;
            }
            // The place is left out, so an adapter moved to another socket still matches. Two
            // missing serial numbers compare as equal.
            if (!was.usbVendor.isEmpty()) {
                return now.usbVendor == was.usbVendor && now.usbProduct == was.usbProduct &&
                       now.serial == was.serial;
            }
            // Without USB numbers only the place is left to compare, and a USB device found there
            // now is a different one.
            return now.usbVendor.isEmpty() && now.place == was.place;
    }
    return false;
}

QString identityText(const DeviceIdentity& identity) {
    switch (identity.kind) {
        case DeviceIdentity::Kind::Hardware: {
            if (identity.usbVendor.isEmpty()) {
                return QStringLiteral("the device at %1").arg(identity.place);
            }
            QStringList details;
            if (!identity.name.isEmpty()) {
                details << identity.name;
            }
            // One detail is always added, so the brackets in the text are never empty.
            details << (identity.serial.isEmpty()
                            ? QStringLiteral("no serial number")
                            : QStringLiteral("serial %1").arg(identity.serial));
            return QStringLiteral("the USB device %1:%2 (%3)")
                .arg(identity.usbVendor, identity.usbProduct, details.join(QStringLiteral(", ")));
        }
        case DeviceIdentity::Kind::PseudoTerminal:
            return QStringLiteral("a pseudo-terminal of another program");
        case DeviceIdentity::Kind::Link:
            return identity.leadsToPty ? QStringLiteral("a pseudo-terminal of another program")
                                       : QStringLiteral("another device");
        case DeviceIdentity::Kind::Unknown:
            break;
    }
    return QStringLiteral("something that is not a serial device");
}

}  // namespace lumarc
