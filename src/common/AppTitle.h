#pragma once
// The application title: caption of every message box that names no title of its own, and the
// application name of the settings store.

#include <QString>

namespace lumarc {

inline const QString kAppTitle = QStringLiteral("Lumarc");

}  // namespace lumarc
