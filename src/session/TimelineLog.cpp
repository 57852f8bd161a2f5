/*
 * Writes the timeline's log to a file descriptor, keeping what the target does not take yet.
 * open() asks for a path and start() opens it; write() appends to backlog_ and drain() writes from
 * backlogStart_ on until the data is gone or the descriptor would block. drain() throws on
 * failure, and its callers trap that and go through fail(), which closes the log and reports once.
 * State is cleared and changed_ called before a message is shown, so code that runs meanwhile
 * finds the log closed.
 */
#include "session/TimelineLog.h"

#include "common/Failure.h"
#include "common/FailureTrap.h"
#include "common/FileKind.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumarc {
namespace {

// Takes the error as a value, since later calls may overwrite errno, and copies the text out of
// strerror()'s buffer.
QString causeOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

int openLogFile(const QString& path, bool replace) {
    return openLogForWriting(path, QStringLiteral("the timeline log"), replace);
}

}  // namespace

TimelineLog::TimelineLog(Prompts& prompts) : prompts_(prompts) {}

TimelineLog::~TimelineLog() {
    if (isOpen()) {
        ::close(fd_);
    }
}

// Loops so that Cancel on the replace question leads back to the file dialog. Cancelling the
// dialog itself arrives as a failure, because cancelError is set, and ends without a message.
void TimelineLog::open() {
    dialog_.title = kTimelineLogTitle;
    dialog_.filter = kTimelineLogFilter;
    dialog_.defaultExt = QStringLiteral("log");
    dialog_.cancelError = true;
    FailureTrap trap;
    for (;;) {
        dialog_.fileName.clear();
        if (!trap.attempt([this] { prompts_.ShowOpen(dialog_); })) {
            if (trap.current().number() != kDialogCancelled) {
                trap.report(prompts_);
            }
            return;
        }
        const QString path = dialog_.fileName;
        if (path.isEmpty()) {
            return;
        }
        struct stat info;
        bool replace = false;
        // Only an existing regular file raises the question. A new path, a pipe or a device goes
        // straight on with replace false, as does the answer No.
        if (::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
            const int answer = prompts_.MsgBox(
                QStringLiteral("Replace existing file - ") + path + QLatin1Char('?'),
                kMbYesNoCancel | kMbQuestion, QString());
            if (answer == kAnswerCancel) {
                continue;
            }
            replace = answer == kAnswerYes;
        }
        start(path, replace);
        return;
    }
}

bool TimelineLog::openAt(const QString& path) {
    return start(path, false);
}

// The earlier log is closed first, so if the new one cannot be opened, none is open afterwards.
// fd_ is assigned only when the open succeeds.
bool TimelineLog::start(const QString& path, bool replace) {
    if (isOpen()) {
        close();
    }
    FailureTrap trap;
    if (!trap.attemptOrReport(prompts_, [&] { fd_ = openLogFile(path, replace); })) {
        return false;
    }
    path_ = path;
    backlog_.clear();
    backlogStart_ = 0;
    if (changed_) {
        changed_();
    }
    return true;
}

void TimelineLog::close() {
    if (!isOpen()) {
        return;
    }
    FailureTrap trap;
    if (!trap.attempt([this] { drain(); })) {
        fail(trap.current().text());
        return;
    }
    // drain() also returns normally when the descriptor would block. Closing cannot wait for a
    // later write, so the remainder is reported as lost.
    if (backlogStart_ < backlog_.size()) {
        fail(QStringLiteral("Cannot write to the timeline log %1: it took no more data; its "
                            "last %2 bytes were not written")
                 .arg(path_)
                 .arg(backlog_.size() - backlogStart_));
        return;
    }
    const int closed = ::close(std::exchange(fd_, -1));
    // Saved at once, before other calls can change errno.
    const int error = errno;
    const QString path = std::exchange(path_, QString());
    backlog_.clear();
    if (changed_) {
        changed_();
    }
    // After EINTR the close is not repeated: on Linux the descriptor is already released, and its
    // number may belong to another file.
    if (closed != 0 && error != EINTR) {
        reportFailure(
            prompts_,
            Failure(
                QStringLiteral("Cannot close the timeline log %1: %2").arg(path, causeOf(error))));
    }
}

void TimelineLog::write(const QByteArray& bytes) {
    if (!isOpen() || bytes.isEmpty()) {
        return;
    }
    if (backlogStart_ == backlog_.size()) {
        backlog_ = bytes;
        backlogStart_ = 0;
    } else {
        // What was written is let go once it is most of the buffer, so keeping costs no copy a
        // line.
        if (backlogStart_ > backlog_.size() / 2) {
            backlog_.remove(0, backlogStart_);
            backlogStart_ = 0;
        }
        backlog_ += bytes;
    }
    FailureTrap trap;
    if (!trap.attempt([this] { drain(); })) {
        fail(trap.current().text());
    }
}

// A short write only moves the start: if 120 of 300 bytes are taken, the next call offers the
// other 180. Needs an open fd_ when the backlog is not empty.
void TimelineLog::drain() {
    while (backlogStart_ < backlog_.size()) {
        const ssize_t written = ::write(fd_, backlog_.constData() + backlogStart_,
                                        static_cast<size_t>(backlog_.size() - backlogStart_));
        if (written > 0) {
            backlogStart_ += written;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            // The limit counts unwritten bytes only, not the written part still held in the
            // buffer.
            if (backlog_.size() - backlogStart_ > kTimelineLogBacklog) {
                throw Failure(QStringLiteral("Cannot write to the timeline log %1: it takes no "
                                             "more data (the program reading it does not keep up)")
                                  .arg(path_));
            }
            // Kept for the next write.
            return;
        }
        // A return of 0 sets no errno, so it gets a text of its own.
        throw Failure(QStringLiteral("Cannot write to the timeline log %1: %2")
                          .arg(path_, written < 0 ? causeOf(errno)
                                                  : QStringLiteral("it accepts no more data")));
    }
    backlog_.clear();
    backlogStart_ = 0;
}

void TimelineLog::fail(const QString& text) {
    // Closed before the message shows: lines added while it is open are not written, so the
    // user sees one message, not one a line.
    ::close(std::exchange(fd_, -1));
    path_.clear();
    backlog_.clear();
    backlogStart_ = 0;
    if (changed_) {
        changed_();
    }
    reportFailure(prompts_, Failure(text));
}

}  // namespace lumarc
