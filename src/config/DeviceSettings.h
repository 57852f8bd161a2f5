#pragma once
// Settings kept per device beside the program-wide ones, and the port numbers of the tabs open
// at the last end. Free functions over a settings store, no widgets.
//
// Sections "Properties" and "View" stay as they are and are written on every save: they are
// the defaults a device never seen before takes, and what a Lumarc without per-device settings
// reads. A device that has been saved once has a group of its own:
//
//   [Device-1a2b3c4d5e6f7a8b]
//   Device=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0
//   Properties\Settings=115200,n,8,1
//   View\View=Terminal
//
// The group's name is a digest of the device key, so any key (paths, URLs, spaces, '/', '%')
// round-trips as the value "Device", and two Lumarc processes saving different devices into one
// file never pick the same group. Every function here takes the store at its top level (no
// group open); none of them consults settingsReadOnly(), the callers do.

#include "serial/PortMap.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace lumarc {

// A device's group: kDeviceGroupPrefix and the digest; kSavedDevice holds the device key.
inline const QString kDeviceGroupPrefix = QStringLiteral("Device-");
inline const QString kSavedDevice = QStringLiteral("Device");

// Section "Tabs": the port numbers of the tabs open at the last end, in tab order.
inline const QString kTabsSection = QStringLiteral("Tabs");
inline const QString kSavedTabPorts = QStringLiteral("Ports");

// Whether a key of section "Properties" or "View" is kept per device: the line settings, flow
// control, echo, the view, timestamps, encoding, what Enter sends and the log's format and
// timestamps. The port number, fonts, scrollback and the send-line bar are the window's.
bool isKeptPerDevice(const QString& section, const QString& key);

// The name a device is known by, without looking at the file system: trimmed; a device URL
// with its scheme and host in lower case, its port as a plain number and without options (a
// timeout changes nothing about which port it is). Anything else as given, trimmed.
QString normalisedDeviceName(const QString& name);

// The key a device's settings are kept under: a name under stableNames as it is; a path under
// deviceNodes that one of stableNames' links leads to becomes that link's path, so a board
// keeps its settings when it comes back under another number; anything else (another path, a
// pty, virtual:modem, a URL) is normalisedDeviceName(). Looks only at stableNames' links and
// the path itself (both local folders, no open). Empty for an empty path.
QString deviceKeyOf(const QString& path, const QString& stableNames = kStableNamesFolder,
                    const QString& deviceNodes = kDeviceNodesFolder);

// The group holding the device's settings.
QString deviceGroupOf(const QString& deviceKey);
// Whether the store holds settings of the device's own.
bool hasDeviceSettings(QSettings& store, const QString& deviceKey);
// The keys of the devices the store holds settings for, in the order of their groups.
QStringList savedDeviceKeys(QSettings& store);

// The value saved for key of section: the device's own when it has one, else the program-wide
// one (absent: an invalid QVariant). An empty deviceKey, or a key not kept per device, reads
// the program-wide value.
QVariant savedValueFor(QSettings& store, const QString& section, const QString& key,
                       const QString& deviceKey);
// Writes the program-wide value and, when the key is kept per device and deviceKey is not
// empty, the device's copy. A device saved for the first time first takes a copy of every kept
// program-wide value, so it keeps them when another device changes them later.
void saveValueFor(QSettings& store, const QString& section, const QString& key,
                  const QVariant& value, const QString& deviceKey);
// Copies the program-wide kept values into the device's group, replacing what it held (a key
// absent there is removed from the device's too). Called when a session takes a device never
// seen before, so the values it opened with become its own.
void keepDeviceSettings(QSettings& store, const QString& deviceKey);

// The port numbers (kFirstPort to kLastPort) of the tabs to restore, in order; entries that are
// not port numbers, and repeats, are left out. Empty: one tab, as without tabs.
QList<int> savedTabPorts(QSettings& store);
// Saves the tabs' port numbers (bad entries and repeats left out); an empty list removes them.
void saveTabPorts(QSettings& store, const QList<int>& ports);

}  // namespace lumarc
