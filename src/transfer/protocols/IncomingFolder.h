#pragma once
// Where a receive lands first: a private, empty folder (mode 0700) inside the folder the user
// chose, in which lrzsz's receiver runs. When it has ended, only plain top-level files move on
// into the chosen folder, under cleaned names (ReceivedNames), with mode 0644 less the umask,
// replacing a file there only when the user chose Replace; anything else (folders, links,
// FIFOs, devices, hard links, what the transfer left unfinished) is refused, listed and
// deleted. Every step works on descriptors of the two folders and never follows a link.
//
// Owns the private folder: it is removed, with whatever is left in it, when this goes. One that
// a Lumarc ended mid-transfer left behind is removed by the next receive into that folder.

#include "transfer/protocols/ProtocolRules.h"
#include "transfer/protocols/ZmodemFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumarc {

struct ReceivedFile {
    QString shownName;  // the name as sent, quoted
    qint64 size = 0;
    QString savedAs;  // the path it went to
};

struct RefusedFile {
    QString shownName;
    QString why;
};

// What a receive brought: facts from the folders, not from anything the far end said.
struct ReceiveSummary {
    QString folder;
    QList<ReceivedFile> received;
    QList<RefusedFile> refused;
};

class IncomingFolder {
  public:
    // Makes the private folder inside folder. Throws Failure naming the folder and the cause.
    explicit IncomingFolder(const QString& folder);
    ~IncomingFolder();
    IncomingFolder(const IncomingFolder&) = delete;
    IncomingFolder& operator=(const IncomingFolder&) = delete;

    // Where the receiver runs.
    QString path() const { return path_; }
    // What the chosen folder's file system has free for this user, in bytes.
    qint64 freeBytes() const;

    // Moves what the receiver left into the chosen folder and empties the private one.
    // announced: the files a ZMODEM sender announced (their stored names are in the private
    // folder; anything else there is refused); for the other protocols there is no list and
    // every top-level entry is one file, named as it is. finished: the receiver ended with
    // success; otherwise only files whose size is the announced one are taken.
    ReceiveSummary settle(const std::optional<QList<AnnouncedFile>>& announced,
                          ExistingFile existing, bool finished);

  private:
    void takeFile(const QByteArray& stored, const QByteArray& sentName, qint64 expectedSize,
                  bool finished, ExistingFile existing, ReceiveSummary& summary);
    void empty();

    QString folder_;
    QString path_;
    QByteArray privateName_;
    int folderFd_ = -1;
    int privateFd_ = -1;
};

// The private folder's name for process pid, as mkdtemp's pattern, and the process a name
// was made for (none when the name is not one of them).
inline constexpr char kPrivatePrefix[] = ".lumarc-receiving-";
QByteArray privateFolderName(qint64 pid);
std::optional<qint64> privateFolderOwner(const QByteArray& name);

// The summary as the user reads it; empty when there is nothing to tell.
QString receiveSummaryText(const ReceiveSummary& summary);

}  // namespace lumarc
