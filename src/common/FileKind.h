#pragma once
// What a file that is not a regular one is, in words for a refusal ("a named pipe"), from the
// st_mode that stat() gave; and the one way a log is opened.

#include <QString>

#include <sys/types.h>

namespace lumarc {

QString fileKindName(mode_t mode);

// Opens a log for writing, every write appending (replace: a regular file is emptied first),
// without ever waiting: a named pipe no program reads is refused at once, as is anything but a
// regular file, a character device (/dev/null, a printer port) or a read pipe. Throws Failure
// "Cannot open <what> <path>: <cause>".
int openLogForWriting(const QString& path, const QString& what, bool replace);

}  // namespace lumarc
