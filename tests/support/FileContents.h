#pragma once
// Whole-file reads and writes for checking what the program left on disk.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace lumarc::test {

// A file that cannot be read shows as "<missing>", so a comparison names the cause.
inline QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool writeFileContents(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace lumarc::test
