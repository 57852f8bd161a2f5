/*
 * Locates the settings file, opens a QSettings store on it and words what went wrong for the user.
 * The path is worked out afresh at each call, so moving Qt's user-scope folder affects later calls
 * but not a store already open. Opening, the start-up message and the save message share
 * settingsFileProblem, so they agree on which files are unusable.
 */
#include "common/SettingsStore.h"
#include "common/FileKind.h"

#include "common/AppTitle.h"
#include "common/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lumarc {
namespace {

// Just a record: saveSettings does not consult it, so code about to save has to ask
// settingsReadOnly() first.
bool readOnly = false;

// A name no settings file has: a store opened with it tells where the user-scope folder is
// without reading anything that matters.
const QString kFolderProbe = QStringLiteral("lumarc-settings-folder-probe");
// The application title fills both %2 places, naming the folder and the file in it.
const QString kSettingsFileName = QStringLiteral("%1/%2/%2.ini");

bool allowed(const QString& path, int mode) {
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

// The likely cause of a failed save; QSettings only says that it failed.
QString saveFailureCause(const QString& path) {
    // The checks run from the file outwards to its folder and disk, and the first that fits is the
    // answer. They look at the state after the failure, so the last line is a general one.
    if (QString problem = settingsFileProblem(path); !problem.isEmpty()) {
        return problem;
    }
    const QFileInfo file(path);
    if (file.exists() && !allowed(path, R_OK)) {
        return QStringLiteral("the file cannot be read");
    }
    if (file.exists() && !allowed(path, W_OK)) {
        return QStringLiteral("the file is read-only");
    }
    QString folder = file.absolutePath();
    // A missing folder would have to be created, so the nearest one that exists decides. If
    // /home/u/.config/Lumarc is missing, /home/u/.config is tested. The root ends the climb.
    while (!QFileInfo(folder).exists() && folder != QDir::rootPath()) {
        folder = QFileInfo(folder).absolutePath();
    }
    // What the climb found may be a file standing where a folder is needed.
    if (!QFileInfo(folder).isDir()) {
        return QStringLiteral("%1 is not a folder").arg(folder);
    }
    if (!allowed(folder, W_OK)) {
        return QStringLiteral("the folder %1 cannot be written to").arg(folder);
    }
    struct statvfs space {};
    // f_bavail counts the blocks open to ordinary users, so space reserved for root does not hide
    // a full disk.
    if (::statvfs(QFile::encodeName(folder).constData(), &space) == 0 && space.f_bavail == 0) {
        return QStringLiteral("the disk is full");
    }
    return QStringLiteral("the file could not be written");
}

}  // namespace

QString settingsFilePath() {
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, kFolderProbe, QString());
    // Both values go in with one arg() call, so a % sign in the folder's name is not taken for a
    // place marker.
    return kSettingsFileName.arg(QFileInfo(probe.fileName()).absolutePath(), kAppTitle);
}

QString settingsFileProblem(const QString& path) {
    struct stat info {};
    // stat() follows links, so a link to a regular file passes. A failed stat() counts as no
    // problem here, which lets a missing file be created by the first save.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode)) {
        return QString();
    }
    return QStringLiteral("it is %1, not a regular file").arg(fileKindName(info.st_mode));
}

std::unique_ptr<QSettings> openSettingsStore() {
    const QString path = settingsFilePath();
    if (!settingsFileProblem(path).isEmpty()) {
        // Reading a named pipe would wait for a writer for good: a store without a file holds
        // the values in memory and refuses to save them.
        return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString settingsReadProblem(const QSettings& store) {
    const QString path = settingsFilePath();
    // The file's kind comes before the store's status: for an irregular file, openSettingsStore
    // gives a store not tied to it, whose status tells nothing about that file.
    QString cause = settingsFileProblem(path);
    if (cause.isEmpty() && store.status() == QSettings::AccessError) {
        cause = QStringLiteral("the file cannot be read");
    } else if (cause.isEmpty() && store.status() == QSettings::FormatError) {
        cause = QStringLiteral("it is not a settings file");
    }
    if (cause.isEmpty()) {
        return QString();
    }
    return QStringLiteral(
               "The settings file %1 cannot be used: %2. Lumarc starts with the "
               "default settings.")
        .arg(path, cause);
}

void saveSettings(QSettings& store) {
    // QSettings does not throw; sync() leaves its outcome in status(), which has to be read after
    // it.
    store.sync();
    if (store.status() == QSettings::NoError) {
        return;
    }
    const QString path = settingsFilePath();
    throw Failure(QStringLiteral("The settings could not be saved to %1: %2. The settings "
                                 "chosen are in use until Lumarc ends.")
                      .arg(path, saveFailureCause(path)));
}

void setSettingsReadOnly(bool value) {
    readOnly = value;
}

bool settingsReadOnly() {
    return readOnly;
}

}  // namespace lumarc
