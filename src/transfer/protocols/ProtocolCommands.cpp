/*
 * Joins the protocol transfer to the terminal window. A request, built from a dialog or after a
 * ZMODEM start header in the received data, goes through startTransfer; a timer then copies
 * progress into a window, and onFinished turns the outcome into status text and at most one
 * message box. Auto-start works in two stages: the received-data watch queues a question, and the
 * event loop asks it later. The receive folder, existing-file rule and auto-start switch are
 * loaded at construction and written back on change unless the settings are read-only.
 */
#include "transfer/protocols/ProtocolCommands.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "receive/CommEventHandler.h"
#include "serial/SerialComponent.h"
#include "transfer/frmCancelSend.h"
#include "transfer/protocols/frmProtocolReceive.h"
#include "transfer/protocols/frmProtocolSend.h"
#include "transfer/protocols/frmTransferProgress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>

namespace lumarc {
namespace {

constexpr int kRefreshMs = 200;
constexpr qint64 kMsPerSecond = 1000;
// The desktop's folder list is a few lines; more is not read.
constexpr qint64 kUserDirsBytes = 64 * 1024;

// The clock starts at the first call, so only differences between two readings mean anything.
// Being monotonic, it is not moved by changes to the system time.
qint64 monotonicMs() {
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return clock.elapsed();
}

// Makes the folder and any missing folder above it, each 0700; true when it is a folder now.
bool makeFolder(const QString& path) {
    if (QFileInfo(path).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(path).absolutePath();
    // Parents are made first because mkdir creates one level only. The recursion ends at the first
    // folder that exists, or at a path that is its own parent, such as "/".
    if (parent != path && !makeFolder(parent)) {
        return false;
    }
    // EEXIST can mean that another process made the folder since the check above, or that a plain
    // file has the name; the second isDir tells these apart.
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST
               ? QFileInfo(path).isDir()
               : false;
}

QString summaryStatus(const ReceiveSummary& summary) {
    qint64 bytes = 0;
    for (const ReceivedFile& file : summary.received) {
        bytes += file.size;
    }
    const qsizetype count = summary.received.size();
    // The folder is filled in by the last arg call, together with the other texts, so a "%1"
    // within its name is not taken for a placeholder.
    return QStringLiteral("%1 %2 (%3 bytes) received into %4")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"), groupedNumber(bytes),
             summary.folder);
}

// Whether the summary says more than "each file arrived under the name it was sent with".
bool worthTelling(const ReceiveSummary& summary) {
    if (!summary.refused.isEmpty()) {
        return true;
    }
    // The name shown is compared with the quoted name on disk: for a file saved as /d/a.txt,
    // anything but "a.txt" in quotes makes the summary worth a message.
    return std::any_of(summary.received.begin(), summary.received.end(), [](const auto& file) {
        const QString plain =
            QLatin1Char('"') + QFileInfo(file.savedAs).fileName() + QLatin1Char('"');
        return file.shownName != plain;
    });
}

}  // namespace

QString autoStartQuietNote(qint64 secondsAgo) {
    return QStringLiteral("ZMODEM start not asked again (answered %1 s ago)").arg(secondsAgo);
}

QString desktopDownloadFolder(const QString& userDirs, const QString& home) {
    static const QRegularExpression entry(
        QStringLiteral("^\\s*XDG_DOWNLOAD_DIR\\s*=\\s*\"([^\"]*)\"\\s*$"));
    // The first matching line decides, even when its value turns out unusable. With home /home/u,
    // the value "$HOME/Get" gives /home/u/Get, while a relative "Get" gives an empty string. A
    // line starting with '#' does not match the anchored pattern.
    for (const QString& line : userDirs.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch()) {
            continue;
        }
        QString value = match.captured(1);
        if (value.startsWith(QStringLiteral("$HOME"))) {
            value = home + value.mid(5);
        }
        // Only a folder below HOME or an absolute one; "$HOME/" itself means HOME.
        return value.startsWith(QLatin1Char('/')) ? QDir::cleanPath(value) : QString();
    }
    return {};
}

QString defaultReceiveFolder() {
    // Qt leaves out a folder the desktop names but that does not exist, so it is read here.
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // An unset variable and an empty one both read as empty here, and both lead to .config under
    // the home folder.
    if (config.isEmpty()) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    QFile userDirs(config + QStringLiteral("/user-dirs.dirs"));
    QString desktop;
    if (userDirs.open(QIODevice::ReadOnly)) {
        desktop = desktopDownloadFolder(QString::fromUtf8(userDirs.read(kUserDirsBytes)),
                                        QDir::homePath());
    }
    if (desktop.isEmpty()) {
        desktop = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    // Failing to make the desktop's folder is not an error; the home folder's Downloads is tried
    // next.
    if (!desktop.isEmpty() && makeFolder(desktop)) {
        return desktop;
    }
    QString home = QDir::homePath() + QStringLiteral("/Downloads");
    makeFolder(home);
    return home;
}

QString endUnconfirmedText(const QStringList& files) {
    const QString sent =
        files.size() == 1 ? QStringLiteral("%1 was sent").arg(QFileInfo(files.first()).fileName())
                          : QStringLiteral("%1 files were sent").arg(files.size());
    return sent + QStringLiteral(
                      ": the receiver acknowledged every byte, but did not confirm the end of "
                      "the batch.");
}

QString autoStartQuestion(const QString& folder) {
    return QStringLiteral(
               "A ZMODEM sender on the line is starting to send files. Receive them "
               "into %1?")
        .arg(folder);
}

ProtocolCommands::ProtocolCommands(TerminalHost& host, SerialComponent& serial,
                                   CommEventHandler& events, QObject* parent)
    : QObject(parent),
      host_(host),
      serial_(serial),
      events_(events),
      transfer_(serial, events),
      clock_(monotonicMs) {
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(kTransferSection);
    autoStart_ = store->value(kSavedAutoStart, true).toBool();
    folder_ = store->value(kSavedReceiveFolder).toString();
    // A missing or non-numeric value becomes Skip, and a number outside the enum, such as 7,
    // leaves the member's default in place. The range check relies on Skip being the first
    // enumerator and Rename the last.
    const int existing = store->value(kSavedExisting, int(ExistingFile::Skip)).toInt();
    if (existing >= int(ExistingFile::Skip) && existing <= int(ExistingFile::Rename)) {
        existing_ = ExistingFile(existing);
    }
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &ProtocolCommands::refresh);
    connect(&transfer_, &ProtocolTransfer::finished, this, &ProtocolCommands::onFinished);
    // The watch captures this, so its number is kept for the destructor to take it off again.
    watchNumber_ =
        events.addReceivedWatch([this](const QByteArray& chunk) { watchReceived(chunk); });
}

ProtocolCommands::~ProtocolCommands() {
    // The event handler can outlive this object, and a watch left behind would call into a
    // destroyed one.
    events_.removeReceivedWatch(watchNumber_);
    // The progress window is ours even when it has no parent window to take it along.
    delete progress_;
}

void ProtocolCommands::SendFile() {
    frmProtocolSend dialog(host_.dialogParent());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    startTransfer(dialog.request());
}

void ProtocolCommands::ReceiveFile() {
    frmProtocolReceive dialog(host_.dialogParent());
    dialog.setFolder(receiveFolder());
    dialog.setExisting(existing_);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const TransferRequest request = dialog.request();
    // Saved before the start is tried, so the choices are kept even when the transfer is refused.
    saveChoices(request);
    startTransfer(request);
}

void ProtocolCommands::setAutoStart(bool on) {
    // The member changes first, so with read-only settings the switch still works for the rest of
    // this session.
    autoStart_ = on;
    if (settingsReadOnly()) {
        return;
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(kTransferSection);
    store->setValue(kSavedAutoStart, on);
}

QString ProtocolCommands::receiveFolder() const {
    if (!folder_.isEmpty()) {
        return folder_;
    }
    // This also makes the default folder when it is missing, so even a plain query can create a
    // folder on disk.
    return defaultReceiveFolder();
}

void ProtocolCommands::setReceiveFolder(const QString& folder) {
    TransferRequest request;
    request.folder = folder;
    // saveChoices stores both values, so the current rule is passed along to keep it from being
    // overwritten by the request's default.
    request.existing = existing_;
    saveChoices(request);
}

void ProtocolCommands::saveChoices(const TransferRequest& request) {
    folder_ = request.folder;
    existing_ = request.existing;
    if (settingsReadOnly()) {
        return;
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(kTransferSection);
    store->setValue(kSavedReceiveFolder, folder_);
    store->setValue(kSavedExisting, int(existing_));
}

void ProtocolCommands::startTransfer(const TransferRequest& request) {
    FailureTrap trap;
    // Nothing below may run before the start has succeeded, since a refused start must leave the
    // remembered answer, the titles and the progress window as they were.
    if (!trap.attemptOrReport(host_.prompts(), [&] { transfer_.start(request); })) {
        return;
    }
    // A started transfer ends the quiet time, so the next start header after it is asked about at
    // once.
    answeredPort_.clear();
    lastTitle_ = transferTitle(request);
    lastFiles_ = request.files;
    // No bytes are fed to the watch during a transfer. A half-matched header from before it must
    // not be completed by bytes that come after it.
    startWatch_.reset();
    // One window serves all transfers, so its cancel signal is connected once. The QPointer turns
    // null if a parent window destroyed it, and a new one is then made.
    if (!progress_) {
        progress_ = new frmTransferProgress(host_.dialogParent());
        connect(progress_, &frmTransferProgress::cancelRequested, this,
                [this] { transfer_.cancel(); });
    }
    progress_->begin(request);
    progress_->show();
    refresh_.start();
    host_.setPanelText(kPanelStatus,
                       kStatusPrefix + QStringLiteral("%1 running").arg(transferTitle(request)));
    Q_EMIT runningChanged(true);
}

void ProtocolCommands::refresh() {
    if (progress_ && transfer_.running()) {
        progress_->showProgress(transfer_.progress());
    }
}

void ProtocolCommands::onFinished(const TransferOutcome& outcome) {
    refresh_.stop();
    // The window stays up only in this case, with the byte count raised to the full size so that
    // it agrees with the text.
    if (progress_ && outcome.endUnconfirmed) {
        // Every byte went across, whatever lrzsz last reported.
        TransferProgress done = transfer_.progress();
        done.bytes = transfer_.totalSize();
        progress_->showEnded(endUnconfirmedText(lastFiles_), done);
    } else if (progress_) {
        progress_->hide();
    }
    static const QString texts[] = {QStringLiteral("Transfer complete"),
                                    QStringLiteral("Transfer cancelled"),
                                    QStringLiteral("Transfer failed")};
    // The kind is used as an index, so the order of the texts must follow the order of the
    // enumerators.
    QString status = texts[outcome.kind];
    QString message = outcome.message;
    if (outcome.summary) {
        const ReceiveSummary& summary = *outcome.summary;
        if (!summary.received.isEmpty()) {
            status += QStringLiteral(": ") + summaryStatus(summary);
        }
        // A cancel that kept nothing needs no words; a failure says what it kept.
        const bool tell =
            worthTelling(summary) || (!message.isEmpty() && !summary.received.isEmpty());
        // Even refused files go unmentioned in a message when a cancelled receive kept nothing.
        const bool cancelledEmpty =
            outcome.kind == TransferOutcome::Cancelled && summary.received.isEmpty();
        if (tell && !cancelledEmpty) {
            const QString lines = receiveSummaryText(summary);
            const QString heading = outcome.kind == TransferOutcome::Cancelled
                                        ? QStringLiteral("The %1 was cancelled.").arg(lastTitle_)
                                        : QStringLiteral("The %1 is done.").arg(lastTitle_);
            // A failure's own message leads and the file list follows it; the heading stands in
            // only when the outcome brought no message.
            message = (message.isEmpty() ? heading : message) + QStringLiteral("\n\n") + lines;
        }
    }
    host_.setPanelText(kPanelStatus, kStatusPrefix + status);
    host_.enableStatusReset();
    if (!serial_.PortOpen()) {
        host_.syncPortIndicators();
    }
    // Sent before the message box, which waits for an answer, so listeners learn at once that the
    // transfer is over.
    Q_EMIT runningChanged(false);
    if (!message.isEmpty()) {
        const int icon = outcome.kind == TransferOutcome::Failed ? kMbExclamation : 0;
        host_.prompts().MsgBox(message, kMbOk | icon, QString());
    }
}

void ProtocolCommands::watchReceived(const QByteArray& chunk) {
    // The feed comes last because it changes the watch's state: chunks that arrive while
    // auto-start is off, a transfer runs or a question is pending are not matched at all.
    if (!autoStart_ || transfer_.running() || offerPending_ || !startWatch_.feed(chunk)) {
        return;
    }
    // With an answer at 10000 ms, a header at 22500 gives 12500, under the 30000 limit, and the
    // note says 12 s. At 40000 the difference is no longer below the limit and the question is
    // asked again. Another port is asked about straight away, and an empty answeredPort_ means no
    // answer is being held.
    const qint64 since = clock_() - answeredAt_;
    if (!answeredPort_.isEmpty() && answeredPort_ == serial_.devicePath() &&
        since < kAutoStartQuietMs) {
        host_.setPanelText(
            kPanelStatus,
            kStatusPrefix + autoStartQuietNote(std::max<qint64>(since, 0) / kMsPerSecond));
        host_.enableStatusReset();
        return;
    }
    // Asked once control is back in the event loop, not inside the receive handler.
    offerPending_ = true;
    // Passing this as the context drops the queued call if the object is destroyed first.
    QTimer::singleShot(0, this, &ProtocolCommands::offerAutoStart);
}

void ProtocolCommands::offerAutoStart() {
    // Read once, so that the files go to the folder the question named even if the setting changes
    // while the box is open.
    const QString folder = receiveFolder();
    const bool yes = host_.prompts().MsgBox(autoStartQuestion(folder), kMbOkCancel | kMbQuestion,
                                            QString()) == kAnswerOk;
    offerPending_ = false;
    // Until a transfer starts, the sender's repeated headers are this same question.
    answeredAt_ = clock_();
    answeredPort_ = serial_.devicePath();
    // The port may have closed, or another transfer begun, while the question was open.
    if (!yes || !serial_.PortOpen() || transfer_.running()) {
        return;
    }
    TransferRequest request;
    request.direction = Direction::Receive;
    request.protocol = Protocol::Zmodem;
    request.folder = folder;
    request.existing = existing_;
    startTransfer(request);
}

}  // namespace lumarc
