/*
 * Opens a log without blocking and turns a refusal into a Failure that carries the path and the
 * cause. The file's type is looked up by path before opening, to decide on emptying, by path again
 * when the open fails with ENXIO, and on the descriptor once it is open. The result is a bare
 * descriptor, which the caller has to close.
 */
#include "common/FileKind.h"

#include "common/Failure.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumarc {
namespace {

bool fitForLog(mode_t mode) {
    return S_ISREG(mode) || S_ISCHR(mode) || S_ISFIFO(mode);
}

Failure unfitForLog(const QString& path, const QString& what, mode_t mode) {
    return Failure(QStringLiteral("Cannot open %1 %2: it is %3, not a regular file")
                       .arg(what, path, fileKindName(mode)));
}

}  // namespace

int openLogForWriting(const QString& path, const QString& what, bool replace) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // A regular file is emptied only once it is known to be one.
    const bool emptyIt = replace && ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode);
    // O_NONBLOCK makes opening a pipe without a reader fail with ENXIO instead of waiting; it
    // stays set on the returned descriptor.
    const int fd = ::open(
        name.constData(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (emptyIt ? O_TRUNC : 0),
        0666);
    if (fd < 0) {
        // Copied first because the stat() below may overwrite errno.
        const int error = errno;
        if (error == ENXIO && ::stat(name.constData(), &info) == 0) {
            if (S_ISFIFO(info.st_mode)) {
                throw Failure(QStringLiteral("Cannot open %1 %2: it is a named pipe and no "
                                             "program is reading from it")
                                  .arg(what, path));
            }
            if (!fitForLog(info.st_mode)) {
                throw unfitForLog(path, what, info.st_mode);
            }
        }
        throw Failure(QStringLiteral("Cannot open %1 %2: %3")
                          .arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // Asks the descriptor, not the path, so the answer holds for what was really opened; a block
    // device, for one, can open and is refused here.
    if (::fstat(fd, &info) == 0 && !fitForLog(info.st_mode)) {
        ::close(fd);
        throw unfitForLog(path, what, info.st_mode);
    }
    return fd;
}

// The S_IS tests look at the type bits alone, so permission bits in mode do not matter.
QString fileKindName(mode_t mode) {
    if (S_ISREG(mode)) {
        return QStringLiteral("a regular file");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a named pipe");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISCHR(mode)) {
        return QStringLiteral("a character device");
    }
    if (S_ISBLK(mode)) {
        return QStringLiteral("a block device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("a special file");
}

}  // namespace lumarc
