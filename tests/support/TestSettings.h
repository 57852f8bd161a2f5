#pragma once
// Keeps tests and benches away from the user's own settings: the per-user store (INI, user
// scope) and the standard paths are pointed at a directory the caller owns.

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace lumarc::test {

inline void useTemporarySettings(const QTemporaryDir& dir) {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

}  // namespace lumarc::test
