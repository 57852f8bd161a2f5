#include "common/Prompts.h"

#include <QFileInfo>
#include <QStringList>

namespace lumarc {

QString withDefaultExtension(const QString& path, const QString& ext) {
    if (ext.isEmpty() || path.isEmpty()) {
        return path;
    }
    const QString name = fileTitleOf(path);
    if (name.contains(QLatin1Char('.'))) {
        return path;
    }
    return path + QLatin1Char('.') + ext;
}

QString fileTitleOf(const QString& path) {
    return QFileInfo(path).fileName();
}

QString qtFilterOf(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

}  // namespace lumarc
