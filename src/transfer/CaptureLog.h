#pragma once
// The capture log: at most one file, chosen by the user, that receives every filtered chunk of
// received text, one byte per character, appended after whatever the file held (or after
// deleting it, when the user chooses to replace it). The main window owns one CaptureLog and
// forwards its logOpen()/writeLog() and the log command pairs to it.
//
// Each chunk is handed to the operating system with write(2) before write() returns: there is
// no user-space buffer, so a crash of the program loses no logged text. Only between hold() and
// flush() (the receive path's run of receive events, which ends before control returns to the
// event loop) are chunks gathered in memory, so the run costs one write(2).
//
// Backspaces in a chunk (the receive path hands over one for each shown character it took back
// from the terminal) take back what this log wrote last, one character each (a CR LF line end
// is one), by cutting the file's end: the file holds what the terminal showed, however the bytes
// were chunked. A backspace that finds nothing to take back (nothing written since the log
// opened, or about kLogTakeBackLimit bytes back) or a file that cannot be cut (a pipe, a
// device) is logged as the byte 8.

#include "transfer/LogStamper.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumarc {

class Prompts;
class TerminalHost;
struct FileDialog;

inline const QString kOpenLogTitle = QStringLiteral("Open Communications Log File");
inline const QString kOpenLogFilter = QStringLiteral("Log Files (*.LOG)|*.log|All Files (*.*)|*.*");
// 0x4 hides the read-only check box, 0x80000 asks for the Explorer-style dialog.
inline constexpr int kOpenLogFlags = 0x80004;
inline const QString kLogCaptionPrefix = QStringLiteral("Lumarc - ");
// How far back backspaces may take back logged bytes: what the terminal area keeps.
inline constexpr qsizetype kLogTakeBackLimit = 16000;

class CaptureLog {
  public:
    // openLog is the main window's shared file dialog; its settings stay set after openLog().
    CaptureLog(TerminalHost& host, Prompts& prompts, FileDialog& openLog);
    // Closes a log still open, without touching the window.
    ~CaptureLog();
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    // The open-log procedure (OpenLogFile): dialog, replace question, open for appending,
    // caption and command pairs. Failures are reported; a cancelled dialog ends it silently.
    // A log may be a regular file, a character device or a named pipe that a program reads;
    // anything else (a pipe nobody reads, a folder, a disk, a socket) is refused, never waited
    // for.
    void openLog();
    // Opens the log at a path given beforehand (the command line's --log), for appending: no
    // dialog and no replace question; otherwise as openLog(), its failure reported.
    void openLogAt(const QString& path);
    // The close-log procedure (CloseLogFile, a given-up write, shut-down): what was gathered
    // is written first, a failure asking Retry/Cancel as for write(). Only while open.
    void closeLog();
    // The log-write step: writes the chunk's characters, one byte each, a backspace taking back
    // a byte of the unfinished line as above. A failed write asks Retry/Cancel; Retry goes on
    // with the bytes not yet written, Cancel closes the log.
    void write(const QString& chunk);
    // Writes bytes exactly as given (the raw log format): no backspace takes anything back, and
    // nothing written before may be cut afterwards. Failures as for write().
    void writeRaw(const QByteArray& bytes);
    // Until flush(), write() and writeRaw() gather what they are handed in memory (backspaces
    // take back from it as from the file). Only while open.
    void hold();
    // Writes what was gathered at once (a failure asks Retry/Cancel as for write()) and ends
    // the hold. Nothing to write costs nothing.
    void flush();

    // What the log keeps: the received text as shown, or the received bytes as they came; and
    // whether a stamp goes before each line. They are the log's own and hold for every log
    // opened; the receive path hands it both and the format decides which is written.
    LogFormat format() const { return format_; }
    void setFormat(LogFormat format);
    bool timestamps() const { return timestamps_; }
    void setTimestamps(bool on) { timestamps_ = on; }
    // The text of a line's stamp, asked as the line starts (empty: the time of day).
    void setStampText(std::function<QString()> stampText) { stampText_ = std::move(stampText); }
    // The receive path's two feeds: a filtered chunk (written in the as-shown format) and the
    // received bytes (written in the raw format). Each only while open.
    void writeShown(const QString& chunk);
    void writeReceived(const QByteArray& bytes);

    // The open log's file number; 0 when none is open.
    int LogFileNumber() const { return isOpen() ? kLogFileNumber : 0; }
    bool isOpen() const { return fd_ >= 0; }

  private:
    // Writes all of bytes from offset on; throws Failure naming the file and the cause.
    void writeAll(const QByteArray& bytes, qsizetype& offset) const;
    struct Waiting;
    void writeInTurn(Waiting next);
    // Adds a chunk to pending_, its backspaces applied.
    void gather(const Waiting& next);
    void gatherText(const QString& chunk);
    void writeBytesUntilDoneOrCancelled(const QByteArray& bytes);
    // Cuts up to count characters that this log took last: from pending_, and from the file's
    // end for the rest; returns how many it cut.
    qsizetype takeBack(qsizetype count);
    // The end of every open: the file, the caption, the command pairs. Reports a failure.
    void startLog(const QString& path, const QString& title);

    QString stamp() const;

    TerminalHost& host_;
    Prompts& prompts_;
    LogFormat format_ = LogFormat::AsShown;
    bool timestamps_ = false;
    LogStamper stamper_;
    std::function<QString()> stampText_;
    FileDialog& openLog_;
    // The log is the only file the program keeps open across events, so it has one number.
    static constexpr int kLogFileNumber = 1;
    int fd_ = -1;
    // Only while open, for error texts.
    QString path_;
    // The last bytes logged since the log opened (or since a backspace was logged as the byte
    // 8, which stands for what it took back): as far back as a backspace may cut. The file and
    // then pending_ end with these bytes.
    QByteArray tail_;
    // Gathered and not yet written; outside a hold it is empty between calls.
    QByteArray pending_;
    bool holding_ = false;
    // A regular file, whose end can be cut; elsewhere a backspace is logged as the byte 8.
    bool cuttable_ = false;
    // Chunks that arrived while a failed write's prompt was open; written after it, in order.
    struct Waiting {
        QString chunk;
        QByteArray raw;
        bool isRaw = false;
    };
    QList<Waiting> waiting_;
    bool writing_ = false;
};

// Existence test by a directory search: true for a file (not a folder) at path. Throws Failure
// when the search itself fails (a folder on the way that cannot be searched).
bool logFileExists(const QString& path);

}  // namespace lumarc
