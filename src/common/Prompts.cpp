/*
 * Works on paths and filter strings as text alone, without looking at the disk, and keeps nothing
 * that changes between calls.
 */
#include "common/Prompts.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace lumarc {

QString withDefaultExtension(const QString& path, const QString& ext) {
    if (ext.isEmpty() || path.isEmpty()) {
        return path;
    }
    const QString name = fileTitleOf(path);
    // Searches the name alone, so a dot in a folder does not count: /a.b/run with txt becomes
    // /a.b/run.txt. A dot anywhere in the name does count, so .run stays as it is.
    if (name.contains(QLatin1Char('.'))) {
        return path;
    }
    return path + QLatin1Char('.') + ext;
}

QString fileTitleOf(const QString& path) {
    return QFileInfo(path).fileName();
}

QString qtFilterOf(const QString& filter) {
    static const QRegularExpression separators(QStringLiteral("[ ;]+"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Goes pair by pair; a last description without a pattern part is dropped, and an empty filter
    // gives an empty result.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // A description that already names its patterns, as "Log Files (*.LOG)" does, is shown
        // alone; the dialog matches the patterns it names without regard to case.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && description.endsWith(QLatin1Char(')'))) {
            const QStringList named = description.sliced(open + 1, description.size() - open - 2)
                                          .split(separators, Qt::SkipEmptyParts);
            // Both lists are rejoined with single spaces first, so "(*.LOG; *.TXT)" equals the
            // patterns *.log;*.txt.
            if (named.join(QLatin1Char(' '))
                    .compare(patterns.join(QLatin1Char(' ')), Qt::CaseInsensitive) == 0) {
                out << description;
                continue;
            }
        }
        out << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

}  // namespace lumarc
