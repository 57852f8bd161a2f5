#pragma once
// The timeline log: at most one file, chosen by the user, that gets each timeline line as it is
// added (the caller formats them). Opening never waits: the file is opened non-blocking, and a
// named pipe that no program reads, a folder, a socket or a disk is refused with a message that
// names the path and the cause. A regular file, a character device or a pipe that a program
// reads may be a log.
//
// Writes never wait either: what a full pipe or device does not take now is kept (up to
// kTimelineLogBacklog bytes) and goes first at the next write. A write that fails closes the
// log and is reported once; the timeline itself loses nothing.

#include "common/Prompts.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace lumarc {

inline const QString kTimelineLogTitle = QStringLiteral("Open Timeline Log");
inline const QString kTimelineLogFilter =
    QStringLiteral("Log Files (*.log)|*.log|All Files (*.*)|*.*");
inline constexpr qsizetype kTimelineLogBacklog = 4 * 1024 * 1024;

class TimelineLog {
  public:
    explicit TimelineLog(Prompts& prompts);
    ~TimelineLog();
    TimelineLog(const TimelineLog&) = delete;
    TimelineLog& operator=(const TimelineLog&) = delete;

    // Called whenever the log opens or closes (a failed write closes it too).
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    // Asks for the file; a file that exists is replaced (Yes), appended to (No) or another
    // chosen (Cancel). A cancelled dialog ends it silently, a refused open is reported.
    void open();
    // Opens path for appending, no questions; a refusal is reported. True when open.
    bool openAt(const QString& path);
    // Writes what is still kept and closes; a failure is reported.
    void close();
    void write(const QByteArray& bytes);

    bool isOpen() const { return fd_ >= 0; }
    const QString& path() const { return path_; }

  private:
    bool start(const QString& path, bool replace);
    // Writes what the file takes now; throws Failure when it fails or is over the backlog.
    void drain();
    void fail(const QString& text);

    Prompts& prompts_;
    FileDialog dialog_;
    std::function<void()> changed_;
    int fd_ = -1;
    QString path_;
    QByteArray backlog_;
    qsizetype backlogStart_ = 0;
};

}  // namespace lumarc
