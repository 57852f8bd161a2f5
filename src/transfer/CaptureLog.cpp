#include "transfer/CaptureLog.h"

#include "common/AppTitle.h"
#include "common/Failure.h"
#include "common/FailureTrap.h"
#include "common/FileKind.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"

#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace lumarc {
namespace {

constexpr char kBackspaceByte = 8;
constexpr char kLineFeedByte = 10;
constexpr char kCarriageReturnByte = 13;
constexpr char16_t kLastLatin1 = 0xFF;
// How long one write may wait for a full pipe or device to take data again.
constexpr int kFullWaitMs = 250;

QString causeOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Failure fileFailure(const QString& what, const QString& path, int error) {
    return Failure(QStringLiteral("%1 %2: %3").arg(what, path, causeOf(error)));
}

void deleteLogFile(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        throw fileFailure(QStringLiteral("Cannot delete the log file"), path, errno);
    }
}

// Opens for writing without truncating; a missing file is created. Every write appends.
int openForAppending(const QString& path) {
    return openLogForWriting(path, QStringLiteral("the log file"), false);
}

// Appends text one byte per character, as QString::toLatin1 does ('?' past ISO-8859-1),
// without a string of its own for every stretch.
void appendLatin1(QByteArray& bytes, QStringView text) {
    const qsizetype at = bytes.size();
    bytes.resize(at + text.size());
    char* out = bytes.data() + at;
    const char16_t* in = text.utf16();
    const char16_t* const end = in + text.size();
#if defined(__SSE2__)
    // Sixteen characters at a time while all of them are in ISO-8859-1, as received text always
    // is: the byte is the character's low half.
    constexpr qsizetype kBlock = 16;
    while (end - in >= kBlock) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + kBlock / 2));
        const __m128i highHalves = _mm_srli_epi16(_mm_or_si128(first, second), 8);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(highHalves, _mm_setzero_si128())) != 0xFFFF) {
            break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
        in += kBlock;
        out += kBlock;
    }
#endif
    for (; in != end; ++in) {
        *out++ = *in > kLastLatin1 ? '?' : char(*in);
    }
}

}  // namespace

bool logFileExists(const QString& path) {
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        return !S_ISDIR(info.st_mode);
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    throw fileFailure(QStringLiteral("Cannot look for the log file"), path, errno);
}

CaptureLog::CaptureLog(TerminalHost& host, Prompts& prompts, FileDialog& openLog)
    : host_(host), prompts_(prompts), openLog_(openLog) {}

CaptureLog::~CaptureLog() {
    if (isOpen()) {
        ::close(fd_);
    }
}

void CaptureLog::openLog() {
    FailureTrap trap;
    trap.attempt([this] {
        openLog_.flags = kOpenLogFlags;
        openLog_.cancelError = true;
        openLog_.title = kOpenLogTitle;
        openLog_.filter = kOpenLogFilter;
    });

    QString path;
    for (;;) {
        openLog_.fileName.clear();
        if (!trap.attempt([this] { prompts_.ShowOpen(openLog_); }) &&
            trap.current().number() == kDialogCancelled) {
            return;
        }
        bool exists = false;
        if (!trap.attemptOrReport(prompts_, [&] {
                path = openLog_.fileName;
                exists = logFileExists(path);
            })) {
            return;
        }
        if (!exists) {
            break;
        }
        const int answer =
            prompts_.MsgBox(QStringLiteral("Replace existing file - ") + path + QLatin1Char('?'),
                            kMbYesNoCancel | kMbQuestion, QString());
        if (answer == kAnswerCancel) {
            continue;
        }
        if (answer == kAnswerYes) {
            if (!trap.attemptOrReport(prompts_, [&] { deleteLogFile(path); })) {
                return;
            }
        }
        break;
    }

    startLog(path, openLog_.fileTitle);
}

void CaptureLog::openLogAt(const QString& path) {
    startLog(path, QFileInfo(path).fileName());
}

void CaptureLog::startLog(const QString& path, const QString& title) {
    // A refused open throws before fd_ is set, so no log is left open.
    FailureTrap trap;
    if (!trap.attemptOrReport(prompts_, [&] { fd_ = openForAppending(path); })) {
        return;
    }
    path_ = path;
    tail_.clear();
    pending_.clear();
    holding_ = false;
    // A new log's first character starts a line, which gets its stamp.
    stamper_.restart();
    struct stat info;
    cuttable_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    host_.setCaption(kLogCaptionPrefix + title);
    host_.setCommandEnabled(kCmdOpenLogFile, false);
    host_.setCommandEnabled(kCmdCloseLogFile, true);
}

void CaptureLog::setFormat(LogFormat format) {
    format_ = format;
    stamper_.restart();
}

QString CaptureLog::stamp() const {
    return stampText_ ? stampText_()
                      : QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz "));
}

void CaptureLog::writeShown(const QString& chunk) {
    if (format_ == LogFormat::AsShown && isOpen()) {
        write(timestamps_ ? stamper_.stamped(chunk, stamp()) : chunk);
    }
}

void CaptureLog::writeReceived(const QByteArray& bytes) {
    if (format_ == LogFormat::Raw && isOpen()) {
        writeRaw(timestamps_ ? stamper_.stamped(bytes, stamp().toLatin1()) : bytes);
    }
}

void CaptureLog::closeLog() {
    // What was gathered still goes to the file, with the prompt of any failed write; its
    // Cancel closes the log itself. While that prompt is open, the answer decides.
    if (isOpen() && !writing_) {
        flush();
        if (!isOpen()) {
            return;
        }
    }
    int closeError = 0;
    const QString path = path_;
    if (isOpen()) {
        // Linux releases the descriptor even when close() reports an error, so it is never
        // retried; the error is still worth telling, since written data may not have landed.
        if (::close(fd_) != 0 && errno != EINTR) {
            closeError = errno;
        }
    }
    fd_ = -1;
    path_.clear();
    tail_.clear();
    pending_.clear();
    holding_ = false;
    waiting_.clear();
    host_.setCommandEnabled(kCmdOpenLogFile, true);
    host_.setCommandEnabled(kCmdCloseLogFile, false);
    host_.setCaption(kAppTitle);
    if (closeError != 0) {
        reportFailure(prompts_,
                      fileFailure(QStringLiteral("Cannot close the log file"), path, closeError));
    }
}

void CaptureLog::write(const QString& chunk) {
    writeInTurn({chunk, {}, false});
}

void CaptureLog::writeRaw(const QByteArray& bytes) {
    writeInTurn({{}, bytes, true});
}

void CaptureLog::hold() {
    holding_ = isOpen();
}

void CaptureLog::writeInTurn(Waiting next) {
    if (!isOpen()) {
        return;
    }
    // A chunk that arrives while a failed write's prompt is open waits its turn, so the log
    // keeps the order of arrival and the user sees one prompt, not one per chunk.
    if (writing_) {
        waiting_.append(std::move(next));
        return;
    }
    gather(next);
    if (!holding_) {
        flush();
    }
}

void CaptureLog::flush() {
    holding_ = false;
    if (!isOpen() || writing_ || pending_.isEmpty()) {
        return;
    }
    writing_ = true;
    for (;;) {
        writeBytesUntilDoneOrCancelled(std::exchange(pending_, QByteArray()));
        if (!isOpen() || waiting_.isEmpty()) {
            break;
        }
        // What came while the prompt was open goes out together, in order.
        while (!waiting_.isEmpty()) {
            gather(waiting_.takeFirst());
        }
    }
    waiting_.clear();
    writing_ = false;
}

void CaptureLog::gather(const Waiting& next) {
    if (next.isRaw) {
        pending_ += next.raw;
        // Raw bytes are never cut by a later backspace.
        tail_.clear();
    } else {
        gatherText(next.chunk);
    }
}

void CaptureLog::gatherText(const QString& chunk) {
    // Each stretch is a run of backspaces and the text up to the next one.
    qsizetype start = 0;
    while (start < chunk.size()) {
        qsizetype textStart = start;
        while (textStart < chunk.size() && chunk[textStart] == QChar(kBackspaceByte)) {
            ++textStart;
        }
        qsizetype end = chunk.indexOf(QChar(kBackspaceByte), textStart);
        if (end < 0) {
            end = chunk.size();
        }
        const qsizetype backspaces = textStart - start;
        if (backspaces > 0) {
            const qsizetype uncut = backspaces - takeBack(backspaces);
            if (uncut > 0) {
                pending_.append(uncut, kBackspaceByte);
                // A logged backspace stands for what it took back, so nothing before it may be
                // cut.
                tail_.clear();
            }
        }
        const qsizetype textAt = pending_.size();
        appendLatin1(pending_, QStringView(chunk).sliced(textStart, end - textStart));
        tail_.append(pending_.constData() + textAt, pending_.size() - textAt);
        if (tail_.size() > 2 * kLogTakeBackLimit) {
            tail_.remove(0, tail_.size() - kLogTakeBackLimit);
        }
        start = end;
    }
}

qsizetype CaptureLog::takeBack(qsizetype count) {
    qsizetype characters = 0;
    qsizetype bytes = 0;
    for (; characters < count && bytes < tail_.size(); ++characters) {
        const qsizetype end = tail_.size() - bytes;
        bytes +=
            end >= 2 && tail_[end - 1] == kLineFeedByte && tail_[end - 2] == kCarriageReturnByte
                ? 2
                : 1;
    }
    if (bytes == 0 || !cuttable_) {
        return 0;
    }
    // What is not written yet is cut in memory; only the rest is cut from the file's end.
    const qsizetype fromFile = bytes - std::min(bytes, pending_.size());
    struct stat info;
    if (fromFile > 0 &&
        (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < fromFile ||
         ::ftruncate(fd_, info.st_size - fromFile) != 0)) {
        return 0;
    }
    pending_.chop(bytes - fromFile);
    tail_.chop(bytes);
    return characters;
}

void CaptureLog::writeBytesUntilDoneOrCancelled(const QByteArray& bytes) {
    qsizetype offset = 0;
    for (;;) {
        FailureTrap trap;
        if (trap.attempt([&] { writeAll(bytes, offset); })) {
            return;
        }
        // Retry goes on after the bytes that did reach the file, so nothing is written twice.
        if (prompts_.MsgBox(trap.current().text(), kMbRetryCancel | kMbCritical, QString()) !=
            kAnswerRetry) {
            if (isOpen()) {
                closeLog();
            }
            return;
        }
        if (!isOpen()) {
            return;
        }
    }
}

void CaptureLog::writeAll(const QByteArray& bytes, qsizetype& offset) const {
    while (offset < bytes.size()) {
        const ssize_t written =
            ::write(fd_, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A pipe or a device that is full for a moment: wait a little, never for long.
            if (errno == EAGAIN) {
                pollfd ready{fd_, POLLOUT, 0};
                if (::poll(&ready, 1, kFullWaitMs) > 0) {
                    continue;
                }
                throw Failure(
                    QStringLiteral("Cannot write to the log file %1: it takes no more data "
                                   "(the program reading it does not keep up)")
                        .arg(path_));
            }
            throw fileFailure(QStringLiteral("Cannot write to the log file"), path_, errno);
        }
        if (written == 0) {
            throw Failure(QStringLiteral("Cannot write to the log file %1: it accepts no more data")
                              .arg(path_));
        }
        offset += written;
    }
}

}  // namespace lumarc
