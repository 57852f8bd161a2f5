/*
 * Turns the two dialogs and a ZMODEM header seen on the line into a TransferRequest, and brings
 * all three paths together in startTransfer. From there the relay runs on its own: a timer copies
 * its progress into the window until the finished signal reaches onFinished, which puts the screen
 * back and gives the message. A header in the received stream is only noted inside the receive
 * handler; the question, and the start it may lead to, run later from the event loop. The folder
 * and the existing-file choice live in members and go to the settings store only when it can be
 * written.
 */
#include "transfer/protocols/ProtocolCommands.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "receive/CommEventHandler.h"
#include "serial/SerialComponent.h"
#include "transfer/protocols/frmProtocolReceive.h"
#include "transfer/protocols/frmProtocolSend.h"
#include "transfer/protocols/frmTransferProgress.h"

#include <QDir>
#include <QStandardPaths>

namespace lumarc {
namespace {

constexpr int kRefreshMs = 200;

}  // namespace

QString autoStartQuestion(const QString& folder) {
    return QStringLiteral(
               "A ZMODEM sender on the line is starting to send files. Receive them "
               "into %1?")
        .arg(folder);
}

ProtocolCommands::ProtocolCommands(TerminalHost& host, SerialComponent& serial,
                                   CommEventHandler& events, QObject* parent)
    : QObject(parent), host_(host), serial_(serial), events_(events), transfer_(serial, events) {
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(kTransferSection);
    autoStart_ = store->value(kSavedAutoStart, true).toBool();
    folder_ = store->value(kSavedReceiveFolder).toString();
    const int existing = store->value(kSavedExisting, int(ExistingFile::Skip)).toInt();
    // A saved number outside the enum is ignored and Skip stays: 2 gives Rename, while 7 changes
    // nothing.
    if (existing >= int(ExistingFile::Skip) && existing <= int(ExistingFile::Rename)) {
        existing_ = ExistingFile(existing);
    }
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &ProtocolCommands::refresh);
    connect(&transfer_, &ProtocolTransfer::finished, this, &ProtocolCommands::onFinished);
    events.setReceivedWatch([this](const QByteArray& chunk) { watchReceived(chunk); });
}

ProtocolCommands::~ProtocolCommands() {
    // The watch holds a plain pointer to this object, so it has to go before the members it uses
    // do.
    events_.setReceivedWatch({});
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
    // Saved before the start, so the choices are kept even when the transfer is then refused.
    saveChoices(request);
    startTransfer(request);
}

void ProtocolCommands::setAutoStart(bool on) {
    // The switch works for this run even when the settings cannot be written.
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
    // The fallback is worked out on each call and not stored, so folder_ stays empty until a
    // folder is chosen.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

void ProtocolCommands::setReceiveFolder(const QString& folder) {
    TransferRequest request;
    request.folder = folder;
    // saveChoices writes both values; without this copy, setting the folder would also replace the
    // existing-file choice with the request's default.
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
    if (!trap.attemptOrReport(host_.prompts(), [&] { transfer_.start(request); })) {
        return;
    }
    // A header half matched before the transfer must not be completed by bytes that come after it.
    startWatch_.reset();
    // The window is made once and reused; the QPointer turns null if a parent window destroyed it,
    // and then a new one is made.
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
    if (progress_) {
        progress_->hide();
    }
    // The order must follow the values of TransferOutcome's kind, which is the index into this
    // array.
    static const QString texts[] = {QStringLiteral("Transfer complete"),
                                    QStringLiteral("Transfer cancelled"),
                                    QStringLiteral("Transfer failed")};
    host_.setPanelText(kPanelStatus, kStatusPrefix + texts[outcome.kind]);
    host_.enableStatusReset();
    if (!serial_.PortOpen()) {
        host_.syncPortIndicators();
    }
    // Sent before the message box, so that listeners need not wait for the user's answer.
    Q_EMIT runningChanged(false);
    if (!outcome.message.isEmpty()) {
        const int icon = outcome.kind == TransferOutcome::Failed ? kMbExclamation : 0;
        host_.prompts().MsgBox(outcome.message, kMbOk | icon, QString());
    }
}

void ProtocolCommands::watchReceived(const QByteArray& chunk) {
    // feed() stands last so that it sees no bytes while auto-start is off, a transfer runs or a
    // question is open.
    if (!autoStart_ || transfer_.running() || offerPending_ || !startWatch_.feed(chunk)) {
        return;
    }
    // Asked once control is back in the event loop, not inside the receive handler.
    offerPending_ = true;
    QTimer::singleShot(0, this, &ProtocolCommands::offerAutoStart);
}

void ProtocolCommands::offerAutoStart() {
    const QString folder = receiveFolder();
    const bool yes = host_.prompts().MsgBox(autoStartQuestion(folder), kMbOkCancel | kMbQuestion,
                                            QString()) == kAnswerOk;
    // Cleared only after the answer, so a sender that repeats its header cannot stack up
    // questions. The port and the transfer are then looked at again, since either may have changed
    // while the question was open.
    offerPending_ = false;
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
