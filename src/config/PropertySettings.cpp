/*
 * Turns a serial settings string into separate fields and back, supplies the rows of the choice
 * lists, and works out what a port number opens and which device texts are acceptable. The
 * functions keep no state: the dialog passes in the ports it has found and gets back plain values.
 * Loading splits the reported string and looks up list rows for its fields. On OK, the chooser
 * text becomes a path that is checked before it is stored, then the speed is checked and the
 * joined string goes to the component. The two checks answer only by throwing.
 */
#include "config/PropertySettings.h"

#include "common/Failure.h"
#include "common/FailureTrap.h"
#include "common/Quote.h"
#include "serial/LineSettings.h"
#include "serial/SerialFailures.h"
#include "serial/net/DeviceUrl.h"

#include <algorithm>

namespace lumarc {
namespace {

// Characters after the speed in "19200,n,8,1" (",n,8,1"), and the extra two of "1.5".
constexpr int kFieldsAfterSpeed = 6;
// Offsets back from the text's length, giving 1-based positions. "19200,n,8,1" has 11 characters,
// so parity is at 11 - 4 = 7 and the data bits at 11 - 2 = 9.
constexpr int kParityFromEnd = 4;
constexpr int kDataBitsFromEnd = 2;
constexpr int kHalfStopBitExtra = 2;

// The character at a 1-based position, or empty when the position lies outside the text.
QString characterAt(const QString& text, qsizetype position) {
    // Short texts lead to positions of zero or less: "8,1" puts the parity at 3 - 4 = -1, while
    // its data bits are still found at position 1.
    if (position < 1 || position > text.size()) {
        return QString();
    }
    return text.mid(position - 1, 1);
}

QString portName(int port) {
    return QStringLiteral("Com%1").arg(port);
}

}  // namespace

SettingsFields splitSettingsString(const QString& settings) {
    const qsizetype length = settings.size();
    // A point anywhere in the text counts as stop bits of "1.5" and moves every other field two
    // characters further from the end. In "9600,e,7,1.5", 12 characters long, parity is at 12 - 4
    // - 2 = 6.
    const qsizetype extra = settings.contains(QLatin1Char('.')) ? kHalfStopBitExtra : 0;
    SettingsFields fields;
    // The lower bound of 0 matters because QString::left returns the whole text for a negative
    // count, so a short "8,1" would come back as a speed.
    fields.speed = settings.left(qMax<qsizetype>(0, length - kFieldsAfterSpeed - extra));
    fields.parity = characterAt(settings, length - kParityFromEnd - extra);
    fields.dataBits = characterAt(settings, length - kDataBitsFromEnd - extra);
    fields.stopBits = settings.right(qMin(length, extra + 1));
    return fields;
}

QString joinSettingsString(const QString& speed, const QString& parityEntry,
                           const QString& dataBits, const QString& stopBits) {
    // The parity letter keeps the capital of its list entry, and an empty entry leaves two commas
    // side by side.
    return speed.trimmed() + QLatin1Char(',') + parityEntry.left(1) + QLatin1Char(',') +
           dataBits.trimmed() + QLatin1Char(',') + stopBits.trimmed();
}

// Row order is a contract: the dialog converts between row and port number by adding or
// subtracting kFirstPort, so no row may be left out or moved.
QStringList portEntries() {
    QStringList entries;
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        entries << portName(port);
    }
    return entries;
}

QStringList speedEntries() {
    // The classic entries with today's USB adapter rates among them, in order of speed.
    return {QStringLiteral("110"),     QStringLiteral("300"),     QStringLiteral("600"),
            QStringLiteral("1200"),    QStringLiteral("2400"),    QStringLiteral("4800"),
            QStringLiteral("9600"),    QStringLiteral("14400"),   QStringLiteral("19200"),
            QStringLiteral("28800"),   QStringLiteral("38400"),   QStringLiteral("56000"),
            QStringLiteral("57600"),   QStringLiteral("115200"),  QStringLiteral("128000"),
            QStringLiteral("230400"),  QStringLiteral("256000"),  QStringLiteral("460800"),
            QStringLiteral("500000"),  QStringLiteral("576000"),  QStringLiteral("921600"),
            QStringLiteral("1000000"), QStringLiteral("1500000"), QStringLiteral("2000000"),
            QStringLiteral("3000000"), QStringLiteral("4000000")};
}

void checkSpeedEntry(const QString& text) {
    bool isNumber = false;
    // Text too large for 64 bits fails the conversion and is refused like any other non-number.
    // Blanks around the number are allowed because joinSettingsString trims them as well.
    const qlonglong speed = text.trimmed().toLongLong(&isNumber);
    if (!isNumber || speed < kMinimumSpeed || speed > kMaximumSpeed) {
        refuseValue(QStringLiteral("The speed \"%1\" is not valid: choose one from the list or "
                                   "type a whole number from %2 to %3.")
                        .arg(text.trimmed())
                        .arg(kMinimumSpeed)
                        .arg(kMaximumSpeed));
    }
}

QStringList dataBitsEntries() {
    return {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
            QStringLiteral("8")};
}

QStringList parityEntries() {
    return {QStringLiteral("Even"), QStringLiteral("Odd"), QStringLiteral("None"),
            QStringLiteral("Mark"), QStringLiteral("Space")};
}

QStringList stopBitsEntries() {
    return {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
}

// Works because the five entries begin with different letters: "e" gives 0 and "n" gives 2, but
// "E" or an empty text gives -1, which leaves the parity list unselected.
int parityIndexOf(const QString& letter) {
    // The reported letter is the entry's first letter in lower case.
    const QStringList entries = parityEntries();
    for (int i = 0; i < entries.size(); ++i) {
        if (letter == entries[i].left(1).toLower()) {
            return i;
        }
    }
    return -1;
}

// checkDeviceChoice also reads this list, so an entry added here is both offered and accepted.
QList<DeviceChoice> fixedDeviceChoices() {
    // Add an entry here to offer it on every computer, e.g. a built-in device.
    return {{kVirtualModemPath, QStringLiteral("Virtual modem (built in)")}};
}

QList<DeviceChoice> deviceChoices(const QList<FoundPort>& found) {
    QList<DeviceChoice> choices;
    for (const FoundPort& port : found) {
        QStringList details;
        // The system name is shown only when it adds something to the path.
        if (!port.systemPath.isEmpty() && port.systemPath != port.path) {
            details << port.systemPath;
        }
        if (!port.description.isEmpty()) {
            details << port.description;
        }
        const QString label =
            details.isEmpty()
                ? port.path
                : QStringLiteral("%1  (%2)").arg(port.path, details.join(QStringLiteral(", ")));
        choices.append({port.path, label});
    }
    choices.append(fixedDeviceChoices());
    return choices;
}

// The dialog lists this label with the port's path, so devicePathOfChoice can still turn it back
// into that path.
QString goneDeviceLabel(const FoundPort& port) {
    return port.description.isEmpty()
               ? QStringLiteral("%1  (gone)").arg(port.path)
               : QStringLiteral("%1  (gone: %2)").arg(port.path, port.description);
}

QString deviceNote(int port, const QString& chosenPath, const QList<FoundPort>& present,
                   const QList<FoundPort>& seen) {
    if (chosenPath.isEmpty()) {
        // Nothing chosen: say what the number opens now, or why it opens nothing.
        FailureTrap trap;
        QString automatic;
        // A failure to find a port is caught here and its text becomes the note, so the dialog
        // shows the reason in place of an error prompt.
        trap.attempt([&] { automatic = PortMap::foundDeviceFor(port, present); });
        return trap.failed()
                   ? trap.current().text()
                   : QStringLiteral("No device chosen: %1 opens %2, found on this computer.")
                         .arg(portName(port), automatic);
    }
    // A port is known by its stable name or by its system name.
    const auto named = [&chosenPath](const FoundPort& found) {
        // The chosen path is not empty at this point, so a port without a system name cannot match
        // by accident.
        return chosenPath == found.path || chosenPath == found.systemPath;
    };
    // The ports present must be searched first: the dialog's seen list also holds those still
    // attached, which would otherwise be described as gone.
    const auto here = std::find_if(present.begin(), present.end(), named);
    if (here != present.end()) {
        QStringList details;
        if (here->systemPath != chosenPath && !here->systemPath.isEmpty()) {
            details << here->systemPath;
        }
        if (!here->description.isEmpty()) {
            details << here->description;
        }
        return details.isEmpty()
                   ? QStringLiteral("%1 opens the device above, found on this computer.")
                         .arg(portName(port))
                   : QStringLiteral("%1 opens the device above: %2.")
                         .arg(portName(port), details.join(QStringLiteral(", ")));
    }
    const auto gone = std::find_if(seen.begin(), seen.end(), named);
    if (gone != seen.end()) {
        return gone->description.isEmpty()
                   ? QStringLiteral(
                         "%1 opens the device above, which has gone from this "
                         "computer.")
                         .arg(portName(port))
                   : QStringLiteral(
                         "%1 opens the device above, which has gone from this "
                         "computer (%2).")
                         .arg(portName(port), gone->description);
    }
    // A path in neither list, such as one typed by hand, gets a note that does not say whether the
    // device exists.
    return QStringLiteral("%1 opens the device above.").arg(portName(port));
}

// Labels are compared trimmed on both sides, as the text is. Text matching no label is taken as a
// path, and blank text gives an empty path, the automatic choice.
QString devicePathOfChoice(const QString& text, const QList<DeviceChoice>& choices) {
    QString trimmed = text.trimmed();
    for (const DeviceChoice& choice : choices) {
        if (trimmed == choice.label.trimmed()) {
            return choice.path;
        }
    }
    return trimmed;
}

void checkDeviceChoice(const QString& path, int port) {
    // A full path passes on its first character alone; whether such a device exists is not looked
    // up here.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) {
        return;
    }
    if (isDeviceUrl(path)) {
        // Called only for the failure it may throw; the parsed result is not needed.
        parseDeviceUrl(path);
        return;
    }
    for (const DeviceChoice& choice : fixedDeviceChoices()) {
        if (path == choice.path) {
            return;
        }
    }
    // Reached by bare names such as "ttyUSB0".
    throw Failure(QStringLiteral("The device \"%1\" for %2 is not a full path. Choose a device "
                                 "from the list, or type its full path, such as /dev/ttyUSB0.")
                      .arg(quotedValue(path), portName(port)));
}

}  // namespace lumarc
