#pragma once
// The per-user settings store: INI format, user scope, application "Lumarc" (on Linux
// ~/.config/Lumarc/Lumarc.ini). Sections are INI groups: "Properties" holds the four saved
// values, "Ports" the device map. Tests point it at a temporary directory with
// QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir).

#include <QSettings>
#include <QString>

#include <memory>

namespace lumarc {

inline const QString kPropertiesSection = QStringLiteral("Properties");
inline const QString kPortsSection = QStringLiteral("Ports");

std::unique_ptr<QSettings> openSettingsStore();

}  // namespace lumarc
