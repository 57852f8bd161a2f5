/*
 * Gives a receive its private folder, then moves the acceptable results into the chosen one and
 * turns the outcome into text. Construction opens the chosen folder, sweeps out leftovers of ended
 * processes and creates the private folder. settle() runs once the receiver has ended: it passes
 * each candidate to takeFile(), which checks it, renames or copies it and adds a line to the
 * shared ReceiveSummary, and then deletes what remains. Both folder descriptors stay open for the
 * object's whole life, because the later steps name entries relative to them rather than by full
 * path.
 */
#include "transfer/protocols/IncomingFolder.h"

#include "common/Failure.h"
#include "transfer/frmCancelSend.h"
#include "transfer/protocols/ReceivedNames.h"

#include <QFile>
#include <QScopeGuard>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace lumarc {
namespace {

constexpr mode_t kFileMode = 0644;
constexpr mode_t kDefaultUmask = 022;
// "name.0" ... for Keep both.
constexpr int kNumberedNames = 1000;
// A private folder holds what one receiver made; beyond these something is wrong.
constexpr int kMostEntries = 10000;
constexpr int kDeepest = 16;
constexpr size_t kCopyBlock = size_t(64) * 1024;
// Files a summary names in each list; the rest are counted.
constexpr qsizetype kSummaryLines = 40;

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The umask, read without changing it (umask() would, for a moment, for every thread).
mode_t currentUmask() {
    // The kernel's line reads like "Umask:\t0022": the part after the six-character label is
    // trimmed and parsed as octal, giving 022. If the file or the line can't be read,
    // kDefaultUmask stands in.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    return mode_t(mask & 0777);
                }
            }
        }
    }
    return kDefaultUmask;
}

// Returns the names, not the descriptor's state, so callers may delete entries while walking the
// list. A folder that cannot be read yields an empty list, the same as an empty folder. dup()
// shares the read position with dirFd, hence the rewind: without it a second listing of the same
// descriptor would start where the first one stopped.
QList<QByteArray> entriesOf(int dirFd) {
    QList<QByteArray> names;
    const int copy = ::dup(dirFd);
    if (copy < 0) {
        return names;
    }
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && names.size() < kMostEntries) {
            names << name;
        }
    }
    ::closedir(dir);
    // readdir() promises no order; sorting makes the order of the moves and of the summary
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Removes everything below dirFd, links as links, folders to a bounded depth.
void removeAllIn(int dirFd, int depth) {
    for (const QByteArray& name : entriesOf(dirFd)) {
        // Unlinking first settles files, links and FIFOs without opening them. Only what this
        // refuses, normally a folder, goes on to the recursive branch.
        if (::unlinkat(dirFd, name.constData(), 0) == 0) {
            continue;
        }
        // Each level keeps one more descriptor open, so the depth limit bounds both the stack and
        // the descriptors in use. Whatever could not be unlinked at depth 16 is left in place.
        if (depth >= kDeepest) {
            continue;
        }
        const int sub =
            ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            // A folder without write or search rights for us cannot be emptied otherwise.
            ::fchmod(sub, 0700);
            removeAllIn(sub, depth + 1);
            ::close(sub);
        }
        ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR);
    }
}

// Signal 0 delivers nothing and only tests for the process. EPERM means it exists but belongs to
// another user, so it counts as alive.
bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A private folder left by a Lumarc that ended mid-transfer (killed, or the machine went down)
// holds only what a receiver was writing: the next receive into the same folder removes it.
// Only folders of this user whose process is gone; a link or a file of that name is left.
void removeAbandonedFolders(int folderFd) {
    for (const QByteArray& name : entriesOf(folderFd)) {
        const std::optional<qint64> owner = privateFolderOwner(name);
        // A folder bearing our own pid may belong to another receive in this process, so it stays.
        // So does one whose number is in use again by some other process; it goes once that
        // process has ended.
        if (!owner || *owner == ::getpid() || processExists(pid_t(*owner))) {
            continue;
        }
        struct stat status {};
        if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
            continue;
        }
        const int fd =
            ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            removeAllIn(fd, 0);
            ::close(fd);
            ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR);
        }
    }
}

// Meant for modes already known not to be a regular file; FIFOs, sockets and devices share the
// last text.
QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("it is a folder, not a file");
    }
    if (S_ISLNK(mode)) {
        return QStringLiteral("it is a link, not a file");
    }
    return QStringLiteral("it is not a plain file");
}

// Copies from the start of one descriptor to the other and returns true only after fsync() has
// succeeded, since the caller then deletes the source. On false the target may hold part of the
// data, and the caller has to remove it.
bool copyAll(int from, int to) {
    std::vector<char> block(kCopyBlock);
    if (::lseek(from, 0, SEEK_SET) != 0) {
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(from, block.data(), block.size());
        if (n == 0) {
            return ::fsync(to) == 0;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write() may take less than it was given: of a 65536-byte block it might accept 40000,
        // and the next turn then offers the remaining 25536 from that offset.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, block.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return false;
            }
            done += w;
        }
    }
}

}  // namespace

// For pid 1234 this gives ".lumarc-receiving-1234-XXXXXX"; mkdtemp() replaces the six X's.
// privateFolderOwner() reads this form back, so the two must change together.
QByteArray privateFolderName(qint64 pid) {
    return kPrivatePrefix + QByteArray::number(pid) + "-XXXXXX";
}

std::optional<qint64> privateFolderOwner(const QByteArray& name) {
    if (!name.startsWith(kPrivatePrefix)) {
        return std::nullopt;
    }
    const QByteArray rest = name.mid(qsizetype(std::strlen(kPrivatePrefix)));
    // With "1234-AbC123" left after the prefix, the dash is at 4 and 11 - 4 - 1 = 6 characters
    // follow it. A missing dash gives -1 and an empty number gives 0, and both are rejected.
    const qsizetype dash = rest.indexOf('-');
    // mkdtemp's six characters follow the number.
    if (dash <= 0 || rest.size() - dash - 1 != 6) {
        return std::nullopt;
    }
    const QByteArray digits = rest.first(dash);
    // toLongLong() alone would also accept a sign or surrounding spaces, which privateFolderName()
    // never writes for a real pid.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 pid = digits.toLongLong(&ok);
    // The upper bound keeps the later cast to pid_t from turning a huge number into some other
    // process's id.
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
        return std::nullopt;
    }
    return pid;
}

IncomingFolder::IncomingFolder(const QString& folder) : folder_(folder) {
    const QByteArray encoded = QFile::encodeName(folder);
    folderFd_ = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
        throw Failure(QStringLiteral("The files cannot be received into the folder %1: %2.")
                          .arg(folder, errnoText(errno)));
    }
    removeAbandonedFolders(folderFd_);
    QByteArray pattern = encoded + '/' + privateFolderName(::getpid());
    if (::mkdtemp(pattern.data()) == nullptr) {
        // The cause is saved before close(), which may change errno. The descriptor is closed by
        // hand because a constructor that throws never gets its destructor run.
        const int error = errno;
        ::close(folderFd_);
        folderFd_ = -1;
        throw Failure(QStringLiteral("The files cannot be received into the folder %1: %2.")
                          .arg(folder, errnoText(error)));
    }
    // mkdtemp() wrote the final name into pattern in place, so the path and the bare name are both
    // taken from it only now.
    path_ = QFile::decodeName(pattern);
    privateName_ = pattern.mid(pattern.lastIndexOf('/') + 1);
    privateFd_ = ::openat(folderFd_, privateName_.constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (privateFd_ < 0) {
        const int error = errno;
        ::unlinkat(folderFd_, privateName_.constData(), AT_REMOVEDIR);
        ::close(folderFd_);
        folderFd_ = -1;
        throw Failure(QStringLiteral("The files cannot be received into the folder %1: %2.")
                          .arg(folder, errnoText(error)));
    }
}

IncomingFolder::~IncomingFolder() {
    // The order matters: a folder can be removed only when empty, and removing it by name still
    // needs folderFd_, which is therefore closed last.
    if (privateFd_ >= 0) {
        empty();
        ::close(privateFd_);
        ::unlinkat(folderFd_, privateName_.constData(), AT_REMOVEDIR);
    }
    if (folderFd_ >= 0) {
        ::close(folderFd_);
    }
}

// Blocks open to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
// 4096000. A failed query and a product too large for qint64 both return the largest value, so an
// unknown amount reads as unlimited, not as a full disk.
qint64 IncomingFolder::freeBytes() const {
    struct statvfs fs {};
    if (::fstatvfs(folderFd_, &fs) != 0) {
        return std::numeric_limits<qint64>::max();
    }
    const unsigned long long blocks = fs.f_bavail;
    const unsigned long long unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    constexpr auto kLargest = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (unit != 0 && blocks > kLargest / unit) {
        return std::numeric_limits<qint64>::max();
    }
    return qint64(blocks * unit);
}

void IncomingFolder::empty() {
    removeAllIn(privateFd_, 0);
}

ReceiveSummary IncomingFolder::settle(const std::optional<QList<AnnouncedFile>>& announced,
                                      ExistingFile existing, bool finished) {
    ReceiveSummary summary;
    summary.folder = folder_;
    QList<QByteArray> present = entriesOf(privateFd_);
    if (announced) {
        for (const AnnouncedFile& file : *announced) {
            if (!file.refused.isEmpty()) {
                summary.refused << RefusedFile{shownFileName(file.name), file.refused};
                continue;
            }
            // Names struck off here are accounted for by takeFile(); what is still in the list
            // after the loop was never announced.
            present.removeAll(file.storedAs);
            takeFile(file.storedAs, file.name, file.size, finished, existing, summary);
        }
        // What the receiver made beyond what was announced is nobody's file.
        for (const QByteArray& name : present) {
            summary.refused << RefusedFile{shownFileName(name),
                                           QStringLiteral("it was not announced as a file")};
        }
    } else {
        // A size of -1 means unknown, so after an unfinished transfer takeFile() accepts none of
        // these files.
        for (const QByteArray& name : present) {
            takeFile(name, name, -1, finished, existing, summary);
        }
    }
    // Refused files are still in the private folder at this point; this is what deletes them.
    empty();
    return summary;
}

void IncomingFolder::takeFile(const QByteArray& stored, const QByteArray& sentName,
                              qint64 expectedSize, bool finished, ExistingFile existing,
                              ReceiveSummary& summary) {
    const QString shown = shownFileName(sentName);
    const auto refuse = [&](const QString& why) { summary.refused << RefusedFile{shown, why}; };
    // Looking before opening lets the refusal name the kind of entry, and keeps links and devices
    // from being opened at all.
    struct stat before {};
    if (::fstatat(privateFd_, stored.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        refuse(finished ? QStringLiteral("the receiver did not write it")
                        : QStringLiteral("the transfer ended before it came"));
        return;
    }
    if (!S_ISREG(before.st_mode)) {
        refuse(kindOf(before.st_mode));
        return;
    }
    const QString nameRefusal = refusedNameReason(sentName);
    if (!nameRefusal.isEmpty()) {
        refuse(nameRefusal);
        return;
    }
    const int fd = ::openat(privateFd_, stored.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    // The entry could have been exchanged between the look and the open, so inode and device must
    // match the first look. O_NONBLOCK in the open keeps a FIFO put there meanwhile from hanging
    // the call.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_ino != before.st_ino || info.st_dev != before.st_dev) {
        if (fd >= 0) {
            ::close(fd);
        }
        refuse(QStringLiteral("it is not a plain file"));
        return;
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (info.st_nlink != 1) {
        refuse(QStringLiteral("it has other names as well (a hard link)"));
        return;
    }
    // After a broken transfer a file announced with 5000 bytes is kept at exactly 5000 and refused
    // at 4999.
    const bool whole = finished || (expectedSize >= 0 && info.st_size == expectedSize);
    if (!whole) {
        refuse(QStringLiteral("the transfer ended before all of it came, so it was deleted"));
        return;
    }
    // Never an execute or set-id bit, whatever the sender asked for.
    if (::fchmod(fd, kFileMode & ~currentUmask()) != 0) {
        refuse(QStringLiteral("its mode could not be set (%1)").arg(errnoText(errno)));
        return;
    }
    const QString base = savedFileName(sentName);
    const QByteArray baseName = QFile::encodeName(base);
    // For Rename that is 1001 attempts: the plain name at n = 0, then ".0" at n = 1 up to ".999"
    // at n = 1000. The other choices get one.
    const int tries = existing == ExistingFile::Rename ? kNumberedNames + 1 : 1;
    for (int n = 0; n < tries; ++n) {
        const QByteArray name = n == 0 ? baseName : baseName + '.' + QByteArray::number(n - 1);
        // The kernel itself refuses an existing target, which leaves no gap between a check and
        // the rename in which another program's file could be overwritten.
        const unsigned flags = existing == ExistingFile::Overwrite ? 0 : RENAME_NOREPLACE;
        int result =
            ::renameat2(privateFd_, stored.constData(), folderFd_, name.constData(), flags);
        int error = result == 0 ? 0 : errno;
        if (result != 0 && (error == EXDEV || error == EINVAL || error == ENOSYS)) {
            // No rename between the two (another file system, or no "no replace" there):
            // a copy, made safe on disk before the private one goes.
            const bool replace = existing == ExistingFile::Overwrite;
            // When replacing, the copy is built under a temporary name and renamed over the old
            // file only when complete, so a failed copy leaves the old file intact. Otherwise it
            // goes straight to the final name, where O_EXCL reports EEXIST just as the rename
            // would.
            const QByteArray target =
                replace ? QByteArray(".lumarc-part-") + stored + '-' + privateName_.right(6) : name;
            const int out =
                ::openat(folderFd_, target.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
            error = out < 0 ? errno : 0;
            if (out >= 0) {
                const bool copied = copyAll(fd, out);
                error = copied ? 0 : errno;
                ::close(out);
                if (copied && replace &&
                    ::renameat(folderFd_, target.constData(), folderFd_, name.constData()) != 0) {
                    error = errno;
                }
                // Only reached when this call created the target, so the unlink cannot hit a file
                // that was there before. On failure the private file stays for empty() to delete.
                if (error != 0) {
                    ::unlinkat(folderFd_, target.constData(), 0);
                } else {
                    ::unlinkat(privateFd_, stored.constData(), 0);
                }
            }
            result = error == 0 ? 0 : -1;
        }
        if (result == 0) {
            summary.received << ReceivedFile{shown, qint64(info.st_size),
                                             folder_ + QLatin1Char('/') + QFile::decodeName(name)};
            return;
        }
        // Only a taken name moves on to the next number; another error would most likely recur for
        // each of them, so it ends the attempts.
        if (error == EEXIST && existing == ExistingFile::Rename) {
            continue;
        }
        if (error == EEXIST) {
            refuse(QStringLiteral("a file named %1 is already in the folder, and it was kept")
                       .arg(base));
        } else if (error == EISDIR || error == ENOTEMPTY || error == ENOTDIR) {
            refuse(QStringLiteral("a folder named %1 is in the way").arg(base));
        } else {
            refuse(QStringLiteral("it could not be saved as %1 (%2)").arg(base, errnoText(error)));
        }
        return;
    }
    refuse(QStringLiteral("every numbered name for %1 is taken").arg(base));
}

QString receiveSummaryText(const ReceiveSummary& summary) {
    QStringList lines;
    // Each list is cut separately: with 45 received files, 40 are named and the line "... and 5
    // more" follows.
    const auto more = [&lines](qsizetype count) {
        if (count > kSummaryLines) {
            lines << QStringLiteral("  ... and %1 more").arg(groupedNumber(count - kSummaryLines));
        }
    };
    if (!summary.received.isEmpty()) {
        lines << QStringLiteral("Received:");
        // first() requires a count no larger than the list, hence the min().
        for (const ReceivedFile& file :
             summary.received.first(std::min<qsizetype>(summary.received.size(), kSummaryLines))) {
            lines << QStringLiteral("  %1, %2 bytes, saved as %3")
                         .arg(file.shownName, groupedNumber(file.size), file.savedAs);
        }
        more(summary.received.size());
    }
    if (!summary.refused.isEmpty()) {
        lines << QStringLiteral("Not saved:");
        for (const RefusedFile& file :
             summary.refused.first(std::min<qsizetype>(summary.refused.size(), kSummaryLines))) {
            lines << QStringLiteral("  %1: %2").arg(file.shownName, file.why);
        }
        more(summary.refused.size());
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace lumarc
