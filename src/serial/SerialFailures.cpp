#include "serial/SerialFailures.h"

#include "common/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace lumarc {

namespace {

QString owningGroup(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    const group* entry = ::getgrgid(info.st_gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(info.st_gid);
}

QString processName(const QString& pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// "<program> (process 4321)" for the first other process that has path open (or, failing that,
// this one), or empty.
QString deviceHolder(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) {
        return {};
    }
    const QString self = QString::number(::getpid());
    QString ownHolder;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool isPid = false;
        pid.toInt(&isPid);
        if (!isPid) {
            continue;
        }
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList entries = fds.entryList(QDir::Files | QDir::System);
        for (const QString& fd : entries) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() != target) {
                continue;
            }
            QString holder = QStringLiteral("%1 (process %2)").arg(processName(pid), pid);
            if (pid != self) {
                return holder;
            }
            ownHolder = holder;
            break;
        }
    }
    return ownHolder;
}

}  // namespace

void refuseValue(const QString& text) {
    throw Failure(kInvalidPropertyValue, text);
}

QString deviceFailureText(const QString& action, const QString& path, int err) {
    QString cause;
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            cause = QStringLiteral("no such device (is it plugged in, and is the path right?)");
            break;
        case EACCES:
        case EPERM: {
            const QString group = owningGroup(path);
            cause = group.isEmpty() || group == QLatin1String("root")
                        ? QStringLiteral(
                              "permission denied (ask the administrator for access "
                              "to the device)")
                        : QStringLiteral(
                              "permission denied; the device belongs to the group %1 "
                              "(add yourself to the group %1, then log in again)")
                              .arg(group);
            break;
        }
        case EBUSY:
        case EWOULDBLOCK: {
            const QString holder = deviceHolder(path);
            cause = holder.isEmpty() ? QStringLiteral("the device is in use by another program")
                                     : QStringLiteral("the device is in use by %1").arg(holder);
            break;
        }
        case EIO:
        case EPIPE:
            cause = QStringLiteral("the device has gone away (unplugged or hung up)");
            break;
        case ENOTTY:
            cause = QStringLiteral("it is not a serial device");
            break;
        default:
            cause = QString::fromLocal8Bit(std::strerror(err));
            break;
    }
    return QStringLiteral("Cannot %1 %2: %3.").arg(action, path, cause);
}

}  // namespace lumarc
