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

// The four saved values of section "Properties", written together by the properties dialog and
// read back at start-up.
inline const QString kSavedSettings = QStringLiteral("Settings");
inline const QString kSavedCommPort = QStringLiteral("CommPort");
inline const QString kSavedHandshaking = QStringLiteral("Handshaking");
inline const QString kSavedEcho = QStringLiteral("Echo");
// How "Echo" is written.
inline const QString kSavedTrue = QStringLiteral("True");
inline const QString kSavedFalse = QStringLiteral("False");

std::unique_ptr<QSettings> openSettingsStore();

// A run started with --no-save keeps what it chooses for itself: while this is set nothing
// writes to the store (the properties dialog applies without saving, the port map keeps
// devices for the run).
void setSettingsReadOnly(bool readOnly);
bool settingsReadOnly();

}  // namespace lumarc
