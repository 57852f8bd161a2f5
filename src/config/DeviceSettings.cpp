/*
 * Keeps serial and view settings twice in one store: program-wide under their section, and per
 * device in a group named by a digest of the device key. A path or URL is first reduced to that
 * key, through a stable link name where one leads to the device. Reading prefers the device's
 * entry and falls back to the shared one; saving writes both, after filling the group of a new
 * device. The list of tab ports is separate and is cleaned the same way on reading and on saving.
 */
#include "config/DeviceSettings.h"

#include "common/FailureTrap.h"
#include "common/SettingsStore.h"
#include "serial/SerialComponent.h"
#include "serial/net/DeviceUrl.h"
#include "terminal/views/ViewRules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <optional>

namespace lumarc {

QString deviceKeyOfPort(const SerialComponent& serial, std::optional<int> port) {
    QString path;
    // If the lookup fails, path stays empty and so does the key, which makes savedValueFor() and
    // saveValueFor() work on the program-wide values alone.
    FailureTrap().attempt([&] { path = port ? serial.pathToOpen(*port) : serial.pathToOpen(); });
    return deviceKeyOf(path);
}
namespace {

// Holds references, not copies, so the strings named in the table must outlive it.
struct KeptKey {
    const QString& section;
    const QString& key;
};

// Named once here: what a second board opens with of its own.
const KeptKey kKeptKeys[] = {
    {kPropertiesSection, kSavedSettings}, {kPropertiesSection, kSavedHandshaking},
    {kPropertiesSection, kSavedEcho},     {kViewSection, kSavedView},
    {kViewSection, kSavedTimestamps},     {kViewSection, kSavedEncoding},
    {kViewSection, kSavedEnterSends},     {kViewSection, kSavedLogFormat},
    {kViewSection, kSavedLogTimestamps},  {kViewSection, kSavedVtOffer},
    {kViewSection, kSavedNewLineOnLf},
};

// Hex digits of the digest kept in a group's name: 64 bits, no collision among the devices
// one user ever saves.
constexpr int kGroupDigestDigits = 16;

const QString kSchemeEnd = QStringLiteral("://");

// The slash serves twice: QSettings reads it as the separator between group and key, and
// stableNameOf() builds a file path with it.
QString joined(const QString& first, const QString& second) {
    return first + QLatin1Char('/') + second;
}

QString deviceEntry(const QString& deviceKey, const QString& section, const QString& key) {
    return joined(joined(deviceGroupOf(deviceKey), section), key);
}

// A host in lower case up to an IPv6 zone ("fe80::1%eth0"), whose interface name keeps its case.
QString lowerHost(const QString& host) {
    // The tail from '%' on is appended untouched: "FE80::1%Eth0" becomes "fe80::1%Eth0".
    const qsizetype zone = host.indexOf(QLatin1Char('%'));
    return zone < 0 ? host.toLower() : host.left(zone).toLower() + host.mid(zone);
}

QString normalisedUrl(const QString& url) {
    const qsizetype schemeEnd = url.indexOf(kSchemeEnd);
    const QString scheme = url.left(schemeEnd).toLower();
    FailureTrap trap;
    DeviceUrl parsed;
    if (!trap.attempt([&] { parsed = parseDeviceUrl(url); })) {
        // Refused when opened, with its own message; here only the scheme's case is certain.
        return scheme + url.mid(schemeEnd);
    }
    parsed.host = lowerHost(parsed.host);
    return scheme + kSchemeEnd + parsed.endpoint();
}

// The stable name whose link leads where path does, or empty.
QString stableNameOf(const QString& path, const QString& stableNames) {
    // Empty when the path does not exist, so a device that is unplugged at this moment gets no
    // stable name and deviceKeyOf() falls back to the path itself.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) {
        return QString();
    }
    // Device nodes are not regular files, so without the System filter the links leading to them
    // would be missing from the list.
    const QDir dir(stableNames);
    // Sorted by name, so two links to one device give the same key every time.
    const QFileInfoList links =
        dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == target) {
            return joined(stableNames, link.fileName());
        }
    }
    return QString();
}

// The added slash keeps "/dev2/x" from counting as under "/dev"; folder must therefore come
// without a trailing slash, and is not under itself.
bool isUnder(const QString& path, const QString& folder) {
    return path.startsWith(folder + QLatin1Char('/'));
}

std::optional<int> tabPortOf(const QString& text) {
    bool isNumber = false;
    const int port = text.trimmed().toInt(&isNumber);
    if (!isNumber || port < kFirstPort || port > kLastPort) {
        return std::nullopt;
    }
    return port;
}

QList<int> cleanTabPorts(const QList<int>& ports) {
    QList<int> kept;
    for (const int port : ports) {
        // The first of several equal ports keeps its place, so 3, 1, 3 becomes 3, 1 when both are
        // in range.
        if (port >= kFirstPort && port <= kLastPort && !kept.contains(port)) {
            kept.append(port);
        }
    }
    return kept;
}

}  // namespace

bool isKeptPerDevice(const QString& section, const QString& key) {
    return std::any_of(std::begin(kKeptKeys), std::end(kKeptKeys), [&](const KeptKey& kept) {
        return kept.section == section && kept.key == key;
    });
}

QString normalisedDeviceName(const QString& name) {
    const QString trimmed = name.trimmed();
    return isDeviceUrl(trimmed) ? normalisedUrl(trimmed) : trimmed;
}

QString deviceKeyOf(const QString& path, const QString& stableNames, const QString& deviceNodes) {
    QString name = normalisedDeviceName(path);
    // The stable folder is tested first because it may itself lie below deviceNodes: a stable name
    // would otherwise be looked up again and could come back as another link to the same device.
    if (isUnder(name, stableNames) || !isUnder(name, deviceNodes)) {
        return name;
    }
    const QString stable = stableNameOf(name, stableNames);
    return stable.isEmpty() ? name : stable;
}

// The name depends on the exact key, letter case included. Changing the hash, the digit count or
// the prefix would leave groups already saved unfound.
QString deviceGroupOf(const QString& deviceKey) {
    const QByteArray digest =
        QCryptographicHash::hash(deviceKey.toUtf8(), QCryptographicHash::Sha256).toHex();
    return kDeviceGroupPrefix + QString::fromLatin1(digest.left(kGroupDigestDigits));
}

bool hasDeviceSettings(QSettings& store, const QString& deviceKey) {
    // An open group would be put before each entry name used here, so values would be sought in
    // the wrong place. The check is active in debug builds only.
    Q_ASSERT(store.group().isEmpty());
    // A group whose device was edited by hand to another name belongs to no device.
    return !deviceKey.isEmpty() &&
           store.value(joined(deviceGroupOf(deviceKey), kSavedDevice)).toString() == deviceKey;
}

QStringList savedDeviceKeys(QSettings& store) {
    Q_ASSERT(store.group().isEmpty());
    QStringList keys;
    for (const QString& group : store.childGroups()) {
        if (!group.startsWith(kDeviceGroupPrefix)) {
            continue;
        }
        const QString key = store.value(joined(group, kSavedDevice)).toString();
        // Recomputing the group from the stored key is the same test hasDeviceSettings() makes,
        // starting from the group instead of the key.
        if (deviceGroupOf(key) == group && !keys.contains(key)) {
            keys.append(key);
        }
    }
    return keys;
}

QVariant savedValueFor(QSettings& store, const QString& section, const QString& key,
                       const QString& deviceKey) {
    Q_ASSERT(store.group().isEmpty());
    if (isKeptPerDevice(section, key) && hasDeviceSettings(store, deviceKey)) {
        const QString own = deviceEntry(deviceKey, section, key);
        // An entry kept as empty still counts as present and hides the shared value. Only an entry
        // the group lacks falls through to the program-wide one.
        if (store.contains(own)) {
            return store.value(own);
        }
    }
    return store.value(joined(section, key));
}

void saveValueFor(QSettings& store, const QString& section, const QString& key,
                  const QVariant& value, const QString& deviceKey) {
    Q_ASSERT(store.group().isEmpty());
    const bool perDevice = !deviceKey.isEmpty() && isKeptPerDevice(section, key);
    // Only the first save copies, since a repeat would replace the device's own values with shared
    // ones another device may have changed. If A saves 9600 and B is then saved for the first
    // time, B takes 9600 too and keeps it when A later moves to 19200.
    if (perDevice && !hasDeviceSettings(store, deviceKey)) {
        keepDeviceSettings(store, deviceKey);
    }
    store.setValue(joined(section, key), value);
    if (perDevice) {
        store.setValue(deviceEntry(deviceKey, section, key), value);
    }
}

void keepDeviceSettings(QSettings& store, const QString& deviceKey) {
    Q_ASSERT(store.group().isEmpty());
    if (deviceKey.isEmpty()) {
        return;
    }
    // This entry is what hasDeviceSettings() compares with the key; without it the copies below
    // would never be read.
    store.setValue(joined(deviceGroupOf(deviceKey), kSavedDevice), deviceKey);
    for (const KeptKey& kept : kKeptKeys) {
        const QString shared = joined(kept.section, kept.key);
        const QString own = deviceEntry(deviceKey, kept.section, kept.key);
        // A value never chosen is kept as empty, the default: a later program-wide choice made
        // for another device must not become this one's.
        store.setValue(own, store.contains(shared) ? store.value(shared) : QVariant(QString()));
    }
}

QList<int> savedTabPorts(QSettings& store) {
    Q_ASSERT(store.group().isEmpty());
    const QVariant saved = store.value(joined(kTabsSection, kSavedTabPorts));
    // Written as a list ("1, 3"); a hand edit may have quoted it into one text ("1,3").
    const QStringList entries = saved.toStringList().join(QLatin1Char(',')).split(QLatin1Char(','));
    QList<int> ports;
    // With nothing saved, the split still yields one empty text, which tabPortOf() refuses, so the
    // result is an empty list.
    for (const QString& entry : entries) {
        if (const std::optional<int> port = tabPortOf(entry)) {
            ports.append(*port);
        }
    }
    return cleanTabPorts(ports);
}

void saveTabPorts(QSettings& store, const QList<int>& ports) {
    Q_ASSERT(store.group().isEmpty());
    const QList<int> kept = cleanTabPorts(ports);
    const QString entry = joined(kTabsSection, kSavedTabPorts);
    if (kept.isEmpty()) {
        store.remove(entry);
        return;
    }
    // Stored as texts, ports 1 and 3 read back through toStringList() as "1" and "3", the form
    // tabPortOf() takes.
    QStringList texts;
    for (const int port : kept) {
        texts.append(QString::number(port));
    }
    store.setValue(entry, texts);
}

}  // namespace lumarc
