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

// Section "Reconnect": whether a vanished device is waited for and reopened (default true).
inline const QString kReconnectSection = QStringLiteral("Reconnect");
inline const QString kSavedReconnectAutomatically = QStringLiteral("Automatic");

// The settings file: Lumarc/Lumarc.ini in the user-scope folder. Found without reading it.
QString settingsFilePath();
// Why the settings file at path cannot be used: it exists and is not a regular file (a named
// pipe would block the read for good). Empty when it is a regular file or missing.
QString settingsFileProblem(const QString& path);

// The store on the settings file; when the file cannot be used, a store without a file (it
// reads nothing and refuses to save).
std::unique_ptr<QSettings> openSettingsStore();
// What to tell once at start when the settings in store could not be read, so the defaults are
// in use; empty when they were read (or there were none).
QString settingsReadProblem(const QSettings& store);
// Writes the store's changes. Throws Failure naming the file and the likely cause when they did
// not reach it; the file keeps what it held (it is replaced as a whole or not at all).
void saveSettings(QSettings& store);

// A run started with --no-save keeps what it chooses for itself: while this is set nothing
// writes to the store (the properties dialog applies without saving, the port map keeps
// devices for the run).
void setSettingsReadOnly(bool readOnly);
bool settingsReadOnly();

}  // namespace lumarc
