/*
 * Turns an errno from a serial device into one sentence for the user, and for permission and busy
 * errors searches the system for the group or process to name. deviceFailureText picks the cause:
 * EBUSY goes to exclusiveCause, which weighs the flock holder, the far end of a pseudo-terminal
 * and whoever has the device open; EWOULDBLOCK asks for the flock holder, then for an opener. The
 * lookups keep no state and read /proc afresh at each call. One that finds nothing gives an empty
 * string, and the caller then falls back to a more general text.
 */
#include "serial/SerialFailures.h"

#include "common/Failure.h"
#include "serial/PtyNumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace lumarc {

namespace {

QString owningGroup(const QString& path) {
    struct stat info {};
    // stat follows links, so for a link this is the group of the device it leads to.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    // entry points into storage the C library reuses, so the name is copied out at once. A group
    // without an entry is shown by its number.
    const group* entry = ::getgrgid(info.st_gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(info.st_gid);
}

QString processName(const QString& pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // The process may end between being found and being read here; the name is then empty and
    // holderText still gives the number.
    if (!comm.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString holderText(const QString& pid) {
    return QStringLiteral("%1 (process %2)").arg(processName(pid), pid);
}

// "<program> (process 4321)" for the process holding a flock on path, or empty. A flock is
// what a terminal program takes to claim a port, so its holder is the one really using it.
QString flockHolder(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return {};
    }
    // /proc/locks names a file by the file system it lies on and its inode, hence st_dev here and
    // not st_rdev, the number of the device itself.
    const qint64 pid = flockHolderIn(QString::fromLatin1(locks.readAll()), major(info.st_dev),
                                     minor(info.st_dev), info.st_ino);
    // A flock of this very process is no answer to who is in the way, so it counts as none.
    return pid > 0 && pid != ::getpid() ? holderText(QString::number(pid)) : QString();
}

// "<program> (process 4321)" for the first other process that has path open (or, failing that,
// this one), or empty.
QString openHolder(const QString& path) {
    // The links in /proc/<pid>/fd show resolved paths, so a name such as /dev/serial/by-id/... has
    // to be resolved before it can equal one of them.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) {
        return {};
    }
    const QString self = QString::number(::getpid());
    // Kept aside while the search goes on, because another process found later is the better
    // answer.
    QString ownHolder;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool isPid = false;
        // /proc also holds folders that are not processes, such as "sys"; only names that are
        // numbers pass.
        pid.toInt(&isPid);
        if (!isPid) {
            continue;
        }
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // QDir::System is needed to list links that lead to devices, and those that lead to no
        // file, such as sockets. The folder of a process this user may not inspect gives an empty
        // list, so that process is passed over.
        const QStringList entries = fds.entryList(QDir::Files | QDir::System);
        for (const QString& fd : entries) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() != target) {
                continue;
            }
            if (pid != self) {
                return holderText(pid);
            }
            ownHolder = holderText(pid);
            break;
        }
    }
    return ownHolder;
}

// "<program> (process 4321)" for the process that holds the other end (the master) of the
// pseudo-terminal path, as /proc tells of the processes this user may look at; empty when path
// is no pseudo-terminal or none is seen.
QString ptyFarEnd(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return {};
    }
    // st_rdev is the number of the terminal itself; st_dev would be that of the file system its
    // node lies on.
    const unsigned deviceMajor = major(info.st_rdev);
    if (!isPtySlaveMajor(deviceMajor)) {
        return {};
    }
    const QString index = QString::number(ptySlaveIndex(deviceMajor, minor(info.st_rdev)));
    const QString self = QString::number(::getpid());
    const QDir proc(QStringLiteral("/proc"));
    const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool isPid = false;
        pid.toInt(&isPid);
        if (!isPid || pid == self) {
            continue;
        }
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList entries = fds.entryList(QDir::Files | QDir::System);
        for (const QString& fd : entries) {
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            // Masters are opened through these shared names, so the link shows that the descriptor
            // is a master but not of which pseudo-terminal. The tty-index line in fdinfo settles
            // that.
            if (target != QLatin1String("/dev/ptmx") && target != QLatin1String("/dev/pts/ptmx")) {
                continue;
            }
            QFile fdInfo(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid, fd));
            if (!fdInfo.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QStringList lines =
                QString::fromLatin1(fdInfo.readAll()).split(QLatin1Char('\n'));
            for (const QString& line : lines) {
                // The number follows the label after white space: "tty-index:", a tab and "7"
                // leave "7", which is compared as text with index.
                if (line.startsWith(QLatin1String("tty-index:")) &&
                    line.mid(int(qstrlen("tty-index:"))).trimmed() == index) {
                    return holderText(pid);
                }
            }
        }
    }
    return {};
}

// Why an exclusive open failed: EBUSY comes from the exclusive flag (TIOCEXCL), which the
// program that set it may have left behind when it ended without giving the device back.
QString exclusiveCause(const QString& path) {
    // A flock is the strongest sign of real use, so it is asked for first and ends the search.
    if (const QString holder = flockHolder(path); !holder.isEmpty()) {
        return QStringLiteral("the device is in use by %1").arg(holder);
    }
    const QString farEnd = ptyFarEnd(path);
    // Both texts contain the process number, so comparing them compares processes. A far end that
    // also has the device open is left to the branch below, whose advice fits it better.
    if (const QString holder = openHolder(path); !holder.isEmpty() && holder != farEnd) {
        // A single arg() fills both places marked %1.
        return QStringLiteral(
                   "the device is locked for exclusive use, and %1 has it open; if no program "
                   "is using it, one that was killed left it locked: restart %1 or reconnect "
                   "the device to free it")
            .arg(holder);
    }
    if (!farEnd.isEmpty()) {
        // Nothing but the far end has it open: whoever locked it no longer exists.
        return QStringLiteral(
                   "the device was left locked for exclusive use by a program that has ended; "
                   "%1 holds its other end: restart that program to free it")
            .arg(farEnd);
    }
    return QStringLiteral(
        "the device was left locked for exclusive use by a program that was killed; reconnect "
        "the device (or restart the program at its other end) to free it");
}

}  // namespace

// Works on the text alone, so it can be tried with made-up lock tables. The first matching holder
// wins.
qint64 flockHolderIn(const QString& locks, quint32 deviceMajor, quint32 deviceMinor,
                     quint64 inode) {
    // Builds the field as the kernel prints it: device numbers in hex with at least two digits,
    // the inode in decimal. Major 0, minor 26 and inode 3 give "00:1a:3".
    const QString wanted = QStringLiteral("%1:%2:%3")
                               .arg(deviceMajor, 2, 16, QLatin1Char('0'))
                               .arg(deviceMinor, 2, 16, QLatin1Char('0'))
                               .arg(inode);
    const QStringList lines = locks.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // "1: FLOCK  ADVISORY  WRITE 4321 00:1a:3 0 EOF"; a waiter's line has "->" after the
        // number and holds nothing.
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // The size is checked first, as it guards the indexes after it. In a waiter's line field 1
        // is "->", so it fails the FLOCK test, as do locks of other kinds.
        if (fields.size() < 6 || fields[1] != QLatin1String("FLOCK") ||
            fields[5].compare(wanted, Qt::CaseInsensitive) != 0) {
            continue;
        }
        bool isPid = false;
        const qint64 pid = fields[4].toLongLong(&isPid);
        // A lock whose owner is not given as a positive number names no process to look up, so the
        // search goes on.
        if (isPid && pid > 0) {
            return pid;
        }
    }
    return 0;
}

void refuseValue(const QString& text) {
    throw Failure(kInvalidPropertyValue, text);
}

// err is passed in because the lookups below make system calls of their own, which can overwrite
// errno.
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
            // Joining the group root is not advice to give, so it gets the same text as a group
            // that could not be read.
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
            cause = exclusiveCause(path);
            break;
        // This is what a non-blocking flock gives when another holds the lock. The exclusive flag
        // plays no part, so the advice of exclusiveCause would not fit. On Linux EAGAIN has the
        // same value and lands here too.
        case EWOULDBLOCK: {
            QString holder = flockHolder(path);
            if (holder.isEmpty()) {
                // The lock may be gone by now or its owner not visible; a process that has the
                // device open is the next best guess.
                holder = openHolder(path);
            }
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
    // The three texts are filled in together, so a "%1" inside a path is left as it is. With
    // "open", "/dev/ttyUSB0" and ENOTTY this reads "Cannot open /dev/ttyUSB0: it is not a serial
    // device."
    return QStringLiteral("Cannot %1 %2: %3.").arg(action, path, cause);
}

}  // namespace lumarc
