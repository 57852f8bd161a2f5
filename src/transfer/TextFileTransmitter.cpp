#include "transfer/TextFileTransmitter.h"

#include "common/EventPump.h"
#include "common/FailureTrap.h"
#include "common/FileKind.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "serial/SerialComponent.h"
#include "transfer/frmCancelSend.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumarc {
namespace {

const QString kDialogTitle = QStringLiteral("Send Text File");
const QString kDialogFilter = QStringLiteral("Text Files (*.TXT)|*.txt|All Files (*.*)|*.*");
const QString kNotFoundSuffix = QStringLiteral(" not found!");
const QString kTransmittingPrefix = QStringLiteral("Transmitting Text File - ");

// The bar follows what has left the send queue three times a second: often enough to see a
// slow line move, seldom enough that its repaint (about 0.35 ms) is not most of what a
// transmission waiting on a slow line costs.
constexpr int kProgressIntervalMs = 333;
// A block that a line takes at once (a pty) gives the window a turn at most this often: soon
// enough for a click or a key to feel immediate, without a pass through the event loop for
// every block.
constexpr qint64 kTurnIntervalMs = 5;

// Reads the next block of at most wanted bytes into block (reusing its storage).
void readBlock(QFile& file, qint64 wanted, QByteArray& block) {
    block.resize(wanted);
    const qint64 got = file.read(block.data(), wanted);
    if (got < 0) {
        throw Failure(
            QStringLiteral("Cannot read \"%1\": %2").arg(file.fileName(), file.errorString()));
    }
    block.resize(got);
}

// Opens path for reading into file, only when it is a regular file: the open never waits (a
// named pipe without a writer would wait for one for good) and the file's size is its length.
void openRegularFile(const QString& path, QFile& file) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw Failure(QStringLiteral("Cannot open \"%1\": %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw Failure(QStringLiteral("Cannot open \"%1\": %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    if (!S_ISREG(info.st_mode)) {
        const QString kind = fileKindName(info.st_mode);
        ::close(fd);
        throw Failure(
            QStringLiteral("Cannot open \"%1\": it is %2, not a regular file.").arg(path, kind));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Failure(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
    }
}

}  // namespace

TextFileTransmitter::TextFileTransmitter(TerminalHost& host, SerialComponent& serial,
                                         FileDialog& openLog, QObject* parent)
    : QObject(parent), host_(host), serial_(serial), openLog_(openLog) {}

TextFileTransmitter::~TextFileTransmitter() {
    // The window may have gone with a parent window already; QPointer knows.
    delete frmCancelSend_.data();
}

frmCancelSend* TextFileTransmitter::cancelDialog() const {
    return frmCancelSend_.data();
}

frmCancelSend& TextFileTransmitter::ensureCancelDialog() {
    if (frmCancelSend_.isNull()) {
        frmCancelSend_ = new frmCancelSend(host_.flags().sendCancelled, host_.dialogParent());
    }
    return *frmCancelSend_;
}

void TextFileTransmitter::reenableCommand() {
    host_.setCommandEnabled(kCmdTransmitTextFile, serial_.PortOpen());
}

void TextFileTransmitter::TransmitTextFile() {
    if (running_) {
        return;
    }
    // Cleared again however the command ends.
    const QScopedValueRollback running(running_, true);
    FailureTrap trap;

    trap.attempt([&] { host_.setCommandEnabled(kCmdTransmitTextFile, false); });
    // The flags and the default extension stay as the dialog holds them.
    openLog_.title = kDialogTitle;
    openLog_.filter = kDialogFilter;

    const QString path = chooseFile(trap);
    if (path.isEmpty()) {
        return;
    }
    sendFile(path, trap);
}

QString TextFileTransmitter::chooseFile(FailureTrap& trap) {
    Prompts& prompts = host_.prompts();
    for (;;) {
        openLog_.cancelError = true;
        openLog_.fileName.clear();
        if (!trap.attempt([&] { prompts.ShowOpen(openLog_); }) &&
            trap.current().number() == kDialogCancelled) {
            reenableCommand();
            return QString();
        }
        QString path = openLog_.fileName;
        const bool found = !path.isEmpty() && QFileInfo::exists(path);
        if (trap.failed()) {
            trap.report(prompts);
            reenableCommand();
            return QString();
        }
        if (found) {
            return path;
        }
        prompts.MsgBox(path + kNotFoundSuffix, kMbOk | kMbExclamation, QString());
    }
}

void TextFileTransmitter::sendFile(const QString& path, FailureTrap& trap) {
    Prompts& prompts = host_.prompts();
    QFile file(path);
    trap.attempt([&] { openRegularFile(path, file); });
    if (trap.failed()) {
        trap.report(prompts);
    } else {
        const qint64 length = file.size();
        const qint64 blockSize = serial_.OutBufferSize();

        host_.flags().sendCancelled = false;
        frmCancelSend& dialog = ensureCancelDialog();
        dialog.setLabelText(kTransmittingPrefix + path);
        dialog.setProgress(0, length, 0);
        dialog.show();
        dialog.raise();
        dialog.activateWindow();

        QElapsedTimer clock;
        clock.start();
        sinceTurn_.start();
        qint64 position = 0;
        // What has left: the bytes handed over less those the send queue still holds.
        const auto showProgress = [&] {
            const qint64 left = std::max<qint64>(position - serial_.OutBufferCount(), 0);
            dialog.setProgress(left, length, clock.elapsed());
        };
        QTimer progressTick;
        progressTick.setInterval(kProgressIntervalMs);
        connect(&progressTick, &QTimer::timeout, &dialog, showProgress);
        progressTick.start();
        bool endOfFile = false;
        QByteArray block;
        // The last block is exactly the bytes left, so an empty file sends nothing; a file
        // that shrinks meanwhile ends at its short read.
        while (!endOfFile && !host_.flags().sendCancelled && position < length) {
            const qint64 wanted = std::min(blockSize, length - position);
            trap.attempt([&] {
                readBlock(file, wanted, block);
                endOfFile = block.size() < wanted;
                if (!block.isEmpty()) {
                    serial_.setOutput(block);
                }
            });
            if (trap.failed()) {
                // A device that vanished under the transfer has told the user already, by its
                // message or by waiting for it to return: one fault, one message.
                if (!serial_.deviceVanished()) {
                    trap.report(prompts);
                }
                break;
            }
            position += block.size();
            Q_EMIT blockWritten(block.size());
            waitForDrain(trap);
            if (trap.failed()) {
                trap.report(prompts);
                break;
            }
        }
        progressTick.stop();
        showProgress();
    }

    file.close();
    reenableCommand();
    // True before hiding, so the deactivation that hiding causes does not show it again.
    host_.flags().sendCancelled = true;
    ensureCancelDialog().hide();
}

void TextFileTransmitter::waitForDrain(FailureTrap& trap) {
    // Sleeps in the event loop until something happens: the port's write readiness, its drain
    // timer, received text, a click on Cancel.
    bool drained = false;
    const auto look = [&] {
        int pending = 0;
        if (host_.flags().sendCancelled ||
            !trap.attempt([&] { pending = serial_.OutBufferCount(); })) {
            return true;
        }
        drained = pending == 0;
        return drained;
    };
    // A pty takes most blocks at once: the first look is made here, and the pump (with its
    // deadline timer) set up only for a block that has to be waited for.
    const bool waited = !look();
    if (waited) {
        pumpEventsUntil(look);
    }
    if (drained) {
        // Drained at the first look: the window still gets its turn, every kTurnIntervalMs.
        // After a wait it has had it; another pass would only keep a fast line idle longer.
        // What the last turn posted runs before the next block (a device that went away in it
        // is told as that, not as the next block's refusal).
        if (waited) {
            sinceTurn_.restart();
        } else if (sinceTurn_.hasExpired(kTurnIntervalMs)) {
            QCoreApplication::processEvents();
            sinceTurn_.restart();
        }
        QCoreApplication::sendPostedEvents();
    }
}

}  // namespace lumarc
