/*
 * Keeps a registry in memory as one flat table: a key sits in keys_ under its full lower-cased
 * path, such as hklm\software\lumarc, with no links between parent and child. The setters reach it
 * through keyAt, which creates what is missing. Opening a key issues a number that open_ maps back
 * to the path, and queryValue looks the key up by that path again on each call, so a handle holds
 * no pointer into the table.
 */
#include "about/Registry.h"

#include <cstring>

namespace lumarc {
namespace {

const QChar kPathSeparator = QLatin1Char('\\');

bool isRoot(RegistryKey key) {
    return key == kHkeyLocalMachine || key == kHkeyCurrentUser;
}

QString rootName(RegistryKey root) {
    return root == kHkeyLocalMachine ? QStringLiteral("hklm") : QStringLiteral("hkcu");
}

// Lower-cased, without empty parts, so "A\\b\\" and "a\b" name the same key.
QString normalised(const QString& path) {
    return path.split(kPathSeparator, Qt::SkipEmptyParts).join(kPathSeparator).toLower();
}

// The parent must be normalised already, as the child alone is cleaned here. A child that is empty
// or all separators gives the parent itself, so opening it yields another handle to the same key.
QString joined(const QString& parent, const QString& child) {
    const QString tail = normalised(child);
    return tail.isEmpty() ? parent : parent + kPathSeparator + tail;
}

}  // namespace

// The reference points into keys_ and may dangle after the next insertion, so use it at once. For
// path A\b below the local machine root this adds hklm\a, then hklm\a\b; the bare root gets an
// entry of its own when path is empty.
MemoryRegistry::Key& MemoryRegistry::keyAt(RegistryKey root, const QString& path) {
    // A key exists with all its parents, as in a real registry.
    QString at = rootName(root);
    for (const QString& part : normalised(path).split(kPathSeparator, Qt::SkipEmptyParts)) {
        at += kPathSeparator + part;
        keys_[at];
    }
    return keys_[at];
}

QString MemoryRegistry::pathOf(RegistryKey key) const {
    if (isRoot(key)) {
        return rootName(key);
    }
    return open_.value(key);
}

void MemoryRegistry::setValue(RegistryKey root, const QString& path, const QString& name,
                              std::uint32_t type, const QByteArray& data) {
    keyAt(root, path).values[name.toLower()] = Value{type, data};
}

void MemoryRegistry::setString(RegistryKey root, const QString& path, const QString& name,
                               const QString& text) {
    QByteArray data = text.toLocal8Bit();
    data.append('\0');
    setValue(root, path, name, kRegSz, data);
}

void MemoryRegistry::addKey(RegistryKey root, const QString& path) {
    keyAt(root, path);
}

void MemoryRegistry::denyKey(RegistryKey root, const QString& path) {
    keyAt(root, path).denied = true;
}

RegistryStatus MemoryRegistry::openKey(RegistryKey parent, const QString& path,
                                       std::uint32_t /*access*/, RegistryKey& opened) {
    opened = 0;
    if (!isRoot(parent) && !open_.contains(parent)) {
        return RegistryStatus::InvalidHandle;
    }
    const QString full = joined(pathOf(parent), path);
    openedPaths_.append(full);
    const auto found = keys_.constFind(full);
    if (found == keys_.constEnd()) {
        return RegistryStatus::NotFound;
    }
    if (found->denied) {
        return RegistryStatus::AccessDenied;
    }
    opened = nextHandle_++;
    open_.insert(opened, full);
    return RegistryStatus::Success;
}

RegistryStatus MemoryRegistry::queryValue(RegistryKey key, const QString& name, std::uint32_t& type,
                                          char* buffer, std::uint32_t capacity,
                                          std::uint32_t& length) {
    if (!isRoot(key) && !open_.contains(key)) {
        return RegistryStatus::InvalidHandle;
    }
    const auto keyFound = keys_.constFind(pathOf(key));
    if (keyFound == keys_.constEnd()) {
        return RegistryStatus::NotFound;
    }
    const auto valueFound = keyFound->values.constFind(name.toLower());
    if (valueFound == keyFound->values.constEnd()) {
        return RegistryStatus::NotFound;
    }
    type = valueFound->type;
    length = static_cast<std::uint32_t>(valueFound->data.size());
    // Since type and length are already set, the caller learns the size needed: the text abc from
    // setString takes 4 bytes with its NUL, so a capacity of 3 gives MoreData, length 4 and an
    // untouched buffer.
    if (length > capacity) {
        return RegistryStatus::MoreData;
    }
    if (length > 0) {
        std::memcpy(buffer, valueFound->data.constData(), length);
    }
    return RegistryStatus::Success;
}

RegistryStatus MemoryRegistry::closeKey(RegistryKey key) {
    if (isRoot(key)) {
        return RegistryStatus::Success;
    }
    return open_.remove(key) > 0 ? RegistryStatus::Success : RegistryStatus::InvalidHandle;
}

Registry& systemRegistry() {
    // Built on the first call and shared from then on; the Registry type handed out has no
    // setters.
    static MemoryRegistry empty;
    return empty;
}

}  // namespace lumarc
