#pragma once
// Pure logic of the port properties dialog: the fields of a settings string, the string built
// from the dialog's choices, and the entries of the device chooser and its note. Tested without
// a window.

#include "serial/PortMap.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lumarc {

// The fields of a settings string as "19200,n,8,1" or "9600,e,7,1.5", taken at fixed places
// counted from the end. A string too short for a field gives that field empty.
struct SettingsFields {
    QString speed;
    QString parity;
    QString dataBits;
    QString stopBits;
};
SettingsFields splitSettingsString(const QString& settings);

// Speed, first character of the parity entry (empty when none is chosen), data bits and stop
// bits, joined by commas: "9600,E,7,1".
QString joinSettingsString(const QString& speed, const QString& parityEntry,
                           const QString& dataBits, const QString& stopBits);

// The entries of the five choice lists, in order.
QStringList portEntries();
QStringList speedEntries();
QStringList dataBitsEntries();
QStringList parityEntries();
QStringList stopBitsEntries();
// Refuses a speed typed into the speed box unless it is a whole number from kMinimumSpeed to
// kMaximumSpeed. Throws Failure naming the text and the range.
void checkSpeedEntry(const QString& text);
// The parity entry a reported lower-case letter stands for (-1: none; letter case matters).
int parityIndexOf(const QString& letter);

// One entry of the device chooser: the path stored for a port number, and what the list shows.
struct DeviceChoice {
    QString path;
    QString label;
};
// Entries that are always offered, whatever is attached (after the ports found).
QList<DeviceChoice> fixedDeviceChoices();
// The ports found (path with its system name and description), then the fixed entries.
QList<DeviceChoice> deviceChoices(const QList<FoundPort>& found);
// The label of a listed port that has vanished while the dialog was open.
QString goneDeviceLabel(const FoundPort& port);
// The first line of the note on what a number opens: the chosen device as the ports found now
// (present) and those listed since the dialog opened (seen) know it (its system name, maker
// and product, or that it has gone), or with none chosen the port found in the number's place,
// or why there is none.
QString deviceNote(int port, const QString& chosenPath, const QList<FoundPort>& present,
                   const QList<FoundPort>& seen);
// The path a chooser text stands for: the path of an entry whose label it is, else the text
// itself, trimmed.
QString devicePathOfChoice(const QString& text, const QList<DeviceChoice>& choices);
// Refuses a device the port could never open by name: anything but empty (the automatic
// choice), a full path, or a fixed entry. Throws Failure naming the port and the text.
void checkDeviceChoice(const QString& path, int port);

}  // namespace lumarc
