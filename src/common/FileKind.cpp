/*
 * Words the file type held in st_mode; the POSIX macros ignore permission bits and exclude one
 * another, so the order of the tests is free, and unmatched types become "a special file".
 */
#include "common/FileKind.h"

#include <sys/stat.h>

namespace lumarc {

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
