#pragma once
// Finding and starting the system information viewer that the About box offers. Pure of any
// window: the registry, the program starter and the prompts are handed in.

#include "about/Registry.h"

#include <QString>

#include <functional>

namespace lumarc {

class Prompts;

// A value read through GetKeyValue must fit this buffer; a longer one is a failure.
inline constexpr int kKeyValueBufferSize = 1024;

inline const QString kSysInfoUnavailable =
    QStringLiteral("System Information Is Unavailable At This Time");

// Reads value SubKeyRef of key KeyName below KeyRoot into KeyVal: a text value without its
// closing NUL, a 32-bit number as signed decimal text; other types leave KeyVal as it was.
// Returns false with KeyVal empty when the key or value is missing, unreadable or too long.
// The key is closed again in every case.
bool GetKeyValue(Registry& registry, RegistryKey KeyRoot, const QString& KeyName,
                 const QString& SubKeyRef, QString& KeyVal);

// Starts the program at path on its own, without arguments; throws Failure when it cannot.
using ProgramStarter = std::function<void(const QString& path)>;

// The default starter: runs the path itself as a program, never through a shell.
void startDetachedProgram(const QString& path);

// The viewer's path: its own key's path value, else the shared-tools folder joined with
// SysInfoExe when that file exists. Throws Failure naming what is missing.
QString sysInfoViewerPath(Registry& registry);

// Locates and starts the viewer; any failure ends in the one "unavailable" message box.
void StartSysInfo(Registry& registry, const ProgramStarter& start, Prompts& prompts);

}  // namespace lumarc
