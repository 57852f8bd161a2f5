/*
 * Runs a file transfer by putting an lrzsz program between the serial port and a socket pair.
 * Bytes from the port go through pullFromPort(), an optional ZMODEM filter and toChild_ to
 * writeToChild(); the child's answers go through readFromChild() to the port, one block at a time.
 * state_ moves from Idle to Running in start(), perhaps to Cancelling, and back to Idle in
 * conclude(), where the outcomes meet and finished() is emitted. Timers, port events and the
 * child's exit can each end a run, so handlers check state_ first and return at once after a call
 * that may have concluded it.
 */
#include "transfer/protocols/ProtocolTransfer.h"

#include "common/Failure.h"
#include "common/FailureTrap.h"
#include "receive/CommEventHandler.h"
#include "serial/SerialComponent.h"
#include "transfer/frmCancelSend.h"
#include "transfer/protocols/ReceivedNames.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace lumarc {
namespace {

// Blocks moved per wake-up from the child, so other events get their turn in a flood.
constexpr int kBlocksPerWakeup = 8;
// Whether the port is still open, and how often the progress is refreshed.
constexpr int kPortWatchMs = 100;
// After Cancel the far end may still send for a moment; that is swallowed until the line has
// been quiet this long (but no longer than the deadline), so it does not land on the screen.
constexpr int kQuietMs = 300;
constexpr int kCancelDeadlineMs = 3000;
// How often the cancel sequence is sent again to a far end that goes on asking.
constexpr int kCancelRepeats = 3;
// A killed child is gone at once; this only bounds the wait for the kernel to say so.
constexpr int kReapMs = 2000;

// Goes by the first letter of the lrzsz program name: sb gives "sends files", rz gives "receives
// files".
QString programPurpose(const QString& program) {
    const bool sends = program.startsWith(QLatin1Char('s'));
    return sends ? QStringLiteral("sends files") : QStringLiteral("receives files");
}

}  // namespace

// Only fills in the fields; the files are not looked at until start().
TransferRequest sendRequest(Protocol protocol, const QStringList& files) {
    TransferRequest request;
    request.direction = Direction::Send;
    request.protocol = protocol;
    request.files = files;
    return request;
}

// The folder and the names are checked in start(), not here. xmodemName matters only for a
// protocol that carries no file names.
TransferRequest receiveRequest(Protocol protocol, const QString& folder, ExistingFile existing,
                               const QString& xmodemName) {
    TransferRequest request;
    request.direction = Direction::Receive;
    request.protocol = protocol;
    request.folder = folder;
    request.existing = existing;
    request.xmodemName = xmodemName;
    return request;
}

// The direction is in lower case because the title is put in the middle of sentences such as "The
// %1 failed".
QString transferTitle(const TransferRequest& request) {
    return QStringLiteral("%1 %2").arg(
        protocolName(request.protocol),
        request.direction == Direction::Send ? QStringLiteral("send") : QStringLiteral("receive"));
}

// The timers and connections made here serve every later transfer, so their handlers test state_
// before they act on one.
ProtocolTransfer::ProtocolTransfer(SerialComponent& serial, CommEventHandler& events,
                                   QObject* parent)
    : QObject(parent), serial_(serial), events_(events) {
    connect(&serial_, &SerialComponent::sendQueueEmpty, this, [this] {
        portBusy_ = false;
        // The wait starts when the queue has drained, not when the block was handed over, so time
        // spent in the queue does not use up the 5000 ms.
        if (endOfBatchQueued_ && state_ == State::Running) {
            endOfBatchQueued_ = false;
            endOfBatch_.start();
        }
        // readFromChild() switches this notifier off while the port is behind; without switching
        // it on again here the relay would stand still. The pointer is null between transfers.
        if (childReadable_ != nullptr && state_ == State::Running) {
            childReadable_->setEnabled(true);
        }
    });
    portWatch_.setInterval(kPortWatchMs);
    connect(&portWatch_, &QTimer::timeout, this, &ProtocolTransfer::checkPort);
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    cancelDeadline_.setSingleShot(true);
    cancelDeadline_.setInterval(kCancelDeadlineMs);
    // Shared by quiet_ and cancelDeadline_: whichever fires first concludes. conclude() stops both
    // and leaves Cancelling, so the other cannot conclude a second time.
    const auto quietEnough = [this] {
        if (state_ == State::Cancelling && childDone_) {
            conclude({TransferOutcome::Cancelled, {}, {}});
        }
    };
    connect(&quiet_, &QTimer::timeout, this, quietEnough);
    endOfBatch_.setSingleShot(true);
    endOfBatch_.setInterval(kEndOfBatchWaitMs);
    connect(&endOfBatch_, &QTimer::timeout, this, [this] {
        if (state_ == State::Running) {
            endUnconfirmed();
        }
    });
    connect(&cancelDeadline_, &QTimer::timeout, this, quietEnough);
}

// Ends a running transfer without a finished() signal. The tap goes first because its function
// holds this object's pointer.
ProtocolTransfer::~ProtocolTransfer() {
    if (running()) {
        events_.setEventTap({});
        stopChild();
        closeSocket();
    }
}

// Everything that can be refused is tested with local variables, and members change only once the
// child has started. A Failure therefore leaves the object idle, with the data of the previous
// transfer untouched.
void ProtocolTransfer::start(const TransferRequest& request) {
    if (running()) {
        throw Failure(
            QStringLiteral("A file transfer is already running; wait for it to end "
                           "or cancel it first."));
    }
    if (!serial_.PortOpen()) {
        throw Failure(QStringLiteral("Cannot start the %1: the port is not open.")
                          .arg(transferTitle(request)));
    }
    const TransferCommand command = request.direction == Direction::Send
                                        ? sendCommand(request.protocol, request.files)
                                        : receiveCommand(request.protocol, request.xmodemName);
    QString workingFolder;
    QString targetFolder;
    // -1 means that the size is not known, which is how a receive stays. A send adds up its files:
    // 1000 and 500 bytes give 1500.
    qint64 totalSize = -1;
    if (request.direction == Direction::Send) {
        totalSize = 0;
        for (const QString& file : request.files) {
            const QFileInfo info(file);
            if (!info.isFile() || !info.isReadable()) {
                throw Failure(QStringLiteral("The file %1 cannot be sent: %2.")
                                  .arg(file, info.exists() ? QStringLiteral("it cannot be read")
                                                           : QStringLiteral("it does not exist")));
            }
            totalSize += info.size();
        }
        // Relative paths were just checked against the current folder, so the child has to run
        // there to find the same files.
        workingFolder = QDir::currentPath();
    } else {
        const QFileInfo folder(request.folder);
        if (request.folder.isEmpty() || !folder.isDir() || !folder.isWritable()) {
            // The causes are asked in the order of the tests above, so the first one that applies
            // is named.
            const QString cause = request.folder.isEmpty() ? QStringLiteral("no folder was chosen")
                                  : !folder.exists()       ? QStringLiteral("it does not exist")
                                  : !folder.isDir()        ? QStringLiteral("it is not a folder")
                                                           : QStringLiteral("it is not writable");
            throw Failure(QStringLiteral("The files cannot be received into the folder %1: %2.")
                              .arg(request.folder, cause));
        }
        workingFolder = folder.absoluteFilePath();
        // Without names from the sender the target name is known now, so a clash under Skip can be
        // refused before anything is sent. For the other protocols request_.existing is applied in
        // conclude(), when the folder is settled.
        if (!carriesFileNames(request.protocol) && request.existing == ExistingFile::Skip &&
            QFileInfo::exists(QDir(workingFolder).filePath(request.xmodemName))) {
            throw Failure(QStringLiteral("The file %1 already exists in %2; choose another name, "
                                         "or let the transfer overwrite it.")
                              .arg(request.xmodemName, workingFolder));
        }
    }
    const QString program = QStandardPaths::findExecutable(command.program, searchPath_);
    if (program.isEmpty()) {
        throw Failure(QStringLiteral("The program %1, which %2 with %3, was not found on the "
                                     "PATH. Install the Debian package %4 "
                                     "(sudo apt install %4) and try again.")
                          .arg(command.program, programPurpose(command.program),
                               protocolName(request.protocol), kLrzszPackage));
    }
    // A local owner until the child runs: a throw further down destroys the folder object with it.
    std::unique_ptr<IncomingFolder> incoming;
    if (request.direction == Direction::Receive) {
        incoming = std::make_unique<IncomingFolder>(workingFolder);
        // The two folders part here: the child writes into the incoming folder, while targetFolder
        // keeps the chosen one for request_.
        targetFolder = workingFolder;
        workingFolder = incoming->path();
    }

    // One socket carries both directions: the child's end becomes its stdin and stdout, and a
    // write to it after the child is gone fails with EPIPE instead of raising SIGPIPE.
    int ends[2] = {-1, -1};
    // SOCK_CLOEXEC closes both ends in any program that is executed. The copies that dup2 makes do
    // not inherit the flag, so the child keeps the socket only as its stdin and stdout.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw Failure(QStringLiteral("Cannot start %1: no socket for its input and output (%2).")
                          .arg(command.program, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    // Only the parent's end is non-blocking. The child's end still blocks, so lrzsz simply waits
    // when the relay is behind.
    const int childEnd = ends[1];

    auto* child = new QProcess(this);
    child->setProgram(program);
    child->setArguments(command.arguments);
    child->setWorkingDirectory(workingFolder);
    // Null devices keep QProcess from making pipes for the two channels that the modifier
    // replaces. Only stderr stays a QProcess pipe, and it feeds report_.
    child->setStandardInputFile(QProcess::nullDevice());
    child->setStandardOutputFile(QProcess::nullDevice());
    child->setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child after its channels are set up: the socket replaces stdin and stdout.
    child->setChildProcessModifier([childEnd] {
        ::dup2(childEnd, STDIN_FILENO);
        ::dup2(childEnd, STDOUT_FILENO);
    });
    // The parent's copy of the child's end is closed right after this. Left open, it would keep
    // recv() from ever reporting end of file once the child is gone.
    child->start(QIODevice::ReadOnly);
    ::close(childEnd);
    if (!child->waitForStarted()) {
        // Read before the delete, since the text comes from the process object.
        const QString why = child->errorString();
        delete child;
        ::close(ends[0]);
        throw Failure(QStringLiteral("The program %1 could not be started: %2.").arg(program, why));
    }

    child_ = child;
    socket_ = ends[0];
    request_ = request;
    incoming_ = std::move(incoming);
    filter_.reset();
    childSucceeded_ = false;
    if (incoming_) {
        // From now on the request holds the absolute folder, which messages and progress can use
        // whatever the current folder is.
        request_.folder = targetFolder;
        // Taken once per receive; judgeAnnounced() then deducts each accepted file from it.
        freeLeft_ = incoming_->freeBytes();
        if (request.protocol == Protocol::Zmodem) {
            filter_ = std::make_unique<ZmodemFileFilter>(
                [this](const QByteArray& name, qint64 size) { return judgeAnnounced(name, size); });
        }
    }
    program_ = command.program;
    report_ = LrzszReport();
    toChild_.clear();
    lineBytesIn_ = 0;
    lineBytesOut_ = 0;
    totalSize_ = totalSize;
    childDone_ = false;
    portBusy_ = false;
    endOfBatchQueued_ = false;
    sendWatch_.reset();
    // Of the protocols that carry names only YMODEM is left here, the one whose end of batch can
    // stay unanswered.
    if (request.direction == Direction::Send && carriesFileNames(request.protocol) &&
        request.protocol != Protocol::Zmodem) {
        sendWatch_.emplace();
    }
    state_ = State::Running;
    clock_.start();

    connect(child, &QProcess::readyReadStandardError, this,
            [this, child] { report_.feed(child->readAllStandardError()); });
    connect(child, &QProcess::finished, this, [this, child](int exitCode, QProcess::ExitStatus st) {
        // Keeps a signal from an earlier child away from the transfer that runs now.
        if (child == child_) {
            onChildFinished(exitCode, st == QProcess::CrashExit);
        }
    });
    childReadable_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(childReadable_, &QSocketNotifier::activated, this, [this] { readFromChild(false); });
    childWritable_ = new QSocketNotifier(socket_, QSocketNotifier::Write, this);
    // A socket with room counts as writable all the time, so this would fire without pause.
    // writeToChild() switches it on only while bytes are left over.
    childWritable_->setEnabled(false);
    connect(childWritable_, &QSocketNotifier::activated, this, [this] { writeToChild(); });

    // Set once the child, socket and notifiers exist, because the first event may relay bytes at
    // once.
    events_.setEventTap([this](int code) { return onEvent(code); });
    portWatch_.start();
    // Whatever already waits in the receive buffer belongs to the transfer.
    pullFromPort();
}

// True means the event is used up here, false lets the event handler go on with it.
bool ProtocolTransfer::onEvent(int code) {
    if (code == comEvReceive) {
        if (state_ == State::Cancelling) {
            // The far end's last words after Cancel: swallowed. A far end that still asks (a
            // NAK, a header) did not take the cancel, which may have landed inside a block it
            // was reading: it is sent again, a few times at most.
            if (!serial_.Input().isEmpty() && cancelsRepeated_ < kCancelRepeats &&
                serial_.PortOpen()) {
                // Input() comes first in the condition, so the bytes are taken even when the
                // repeats are used up. With the one from cancel() the far end gets at most 1 + 3 =
                // 4 sequences.
                ++cancelsRepeated_;
                // A failure to write is dropped: the transfer is ending anyway and its outcome
                // stays Cancelled.
                FailureTrap().attempt([this] { serial_.setOutput(cancelSequence()); });
            }
            // Each receive event starts the 300 ms anew, while cancelDeadline_ runs on from
            // cancel().
            quiet_.start();
        } else {
            pullFromPort();
        }
        return true;
    }
    if (code == comEventDeviceGone) {
        abort(deviceGoneText(serial_.devicePath()));
        return true;
    }
    // Line changes still reach the Status panel.
    return false;
}

// Moves received bytes into toChild_ and then tries to pass them on. It is called for receive
// events, at the start, and by writeToChild() when room has appeared.
void ProtocolTransfer::pullFromPort() {
    if (state_ != State::Running) {
        return;
    }
    // Only as much as the child's backlog allows; the rest stays in the component and the
    // kernel until the child has taken this.
    while (toChild_.size() < kChildBacklog && serial_.InBufferCount() > 0) {
        const QByteArray chunk = serial_.Input();
        if (chunk.isEmpty()) {
            break;
        }
        // Counted before the filter, so this is the traffic on the line and not what the child
        // gets.
        lineBytesIn_ += chunk.size();
        toChild_.append(filter_ ? filter_->feed(chunk) : chunk);
        if (filter_ && filter_->fellBack()) {
            // abort() concludes the transfer, which resets filter_ and empties toChild_, so
            // neither may be touched afterwards.
            abort(
                QStringLiteral("the sender began ZMODEM and went on with YMODEM, whose file "
                               "names rz would take as they are. Receive with YMODEM "
                               "instead."));
            return;
        }
    }
    writeToChild();
}

// Sends until the socket is full. With 10000 bytes waiting and room for 6000, the remaining 4000
// stay in toChild_ and the write notifier brings the method back for them.
void ProtocolTransfer::writeToChild() {
    if (socket_ < 0) {
        return;
    }
    qsizetype written = 0;
    while (written < toChild_.size()) {
        const ssize_t n = ::send(socket_, toChild_.constData() + written,
                                 size_t(toChild_.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                // The child closed its end; its exit tells the outcome.
                toChild_.clear();
                // The buffer is empty now, so nothing may be cut from it below, and zero also
                // prevents another pull for a child that no longer reads.
                written = 0;
            }
            break;
        }
    }
    toChild_.remove(0, written);
    childWritable_->setEnabled(!toChild_.isEmpty());
    // This method and pullFromPort() call each other; asking for written > 0 ends that as soon as
    // the socket takes nothing more.
    if (toChild_.size() < kChildBacklog && serial_.InBufferCount() > 0 &&
        state_ == State::Running && written > 0) {
        pullFromPort();
    }
}

// Normally a block is read only when the port has sent the one before, so the loop goes round
// again only if sendQueueEmpty came during setOutput(). With untilEmpty the child has ended, and
// what the kernel still holds is sent without regard to portBusy_ or the limit of 8 blocks.
void ProtocolTransfer::readFromChild(bool untilEmpty) {
    if (socket_ < 0 || state_ != State::Running) {
        return;
    }
    char chunk[kRelayBlock];
    for (int round = 0; untilEmpty || round < kBlocksPerWakeup; ++round) {
        if (!serial_.PortOpen()) {
            return;
        }
        if (portBusy_ && !untilEmpty) {
            // The port is behind: the child waits in the kernel until the block has gone.
            childReadable_->setEnabled(false);
            return;
        }
        // The parent's end does not block, so an empty socket gives EAGAIN instead of stopping the
        // event loop.
        const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // EOF (the child closed its output) or nothing more now.
            childReadable_->setEnabled(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
            return;
        }
        // Must be set before setOutput(): sendQueueEmpty can clear it inside that call, and
        // setting it afterwards would leave the relay waiting for a signal that has already come.
        portBusy_ = true;
        // Done before the block is handed over for the same reason: the sendQueueEmpty handler
        // must find endOfBatchQueued_ set to start the wait.
        if (sendWatch_ && !sendWatch_->endOfBatchSent()) {
            sendWatch_->feed(chunk, n);
            endOfBatchQueued_ = sendWatch_->endOfBatchSent();
        }
        FailureTrap trap;
        // sendQueueEmpty comes inside this call when the device took the whole block.
        if (!trap.attempt([&] { serial_.setOutput(QByteArray(chunk, n)); })) {
            abort(trap.current().text());
            return;
        }
        lineBytesOut_ += n;
    }
    // More may wait: the notifier (still on) brings the relay back after other events ran.
}

// Collects the rest of stderr and then of the output before it judges the exit code, so that the
// reason is complete and the far end gets the last frames.
void ProtocolTransfer::onChildFinished(int exitCode, bool crashed) {
    childDone_ = true;
    if (child_) {
        report_.feed(child_->readAllStandardError());
    }
    if (state_ == State::Cancelling) {
        if (!quiet_.isActive()) {
            quiet_.start();
        }
        return;
    }
    if (state_ != State::Running) {
        return;
    }
    // The child's last frames (ZMODEM's "OO") still go out.
    readFromChild(true);
    // The relay above may have failed on the port and concluded already; going on would emit
    // finished() twice.
    if (state_ != State::Running) {
        return;
    }
    // Kept as a member because conclude() passes it to the incoming folder's settle().
    childSucceeded_ = !crashed && exitCode == 0;
    if (!childSucceeded_ && sendWatch_ && sendWatch_->endOfBatchSent()) {
        // sb gave up on the answer to its end-of-batch header: every file had gone across.
        endUnconfirmed();
        return;
    }
    const QString reason = report_.reason();
    // Starts with a space, so it can follow the full stop of either message or vanish when there
    // is no reason.
    const QString said =
        reason.isEmpty() ? QString() : QStringLiteral(" lrzsz said: %1.").arg(reason);
    if (crashed) {
        conclude({TransferOutcome::Failed,
                  QStringLiteral("The %1 failed: %2 was ended by a signal.%3")
                      .arg(transferTitle(request_), program_, said),
                  {}});
    } else if (exitCode != 0) {
        conclude({TransferOutcome::Failed,
                  QStringLiteral("The %1 failed: %2 ended with exit code %3.%4")
                      .arg(transferTitle(request_), program_)
                      .arg(exitCode)
                      .arg(said),
                  {}});
    } else {
        conclude({TransferOutcome::Done, {}, {}});
    }
}

// Polled every 100 ms to notice a port that was closed without an event. If a queued event ends
// the transfer first, the delayed abort() finds it idle and does nothing.
void ProtocolTransfer::checkPort() {
    if (state_ == State::Running && !serial_.PortOpen()) {
        // After the events already queued: a vanished device tells why it closed.
        QTimer::singleShot(
            0, this, [this] { abort(QStringLiteral("The port was closed during the transfer.")); });
    }
}

// Disconnects before the kill because waitForFinished() can emit finished() inside the call, which
// would run onChildFinished() in the middle of this. child_ stays set; conclude() releases it.
void ProtocolTransfer::stopChild() {
    if (!child_) {
        return;
    }
    // Its end is this transfer's decision, not an outcome of its own.
    child_->disconnect(this);
    if (child_->state() != QProcess::NotRunning) {
        child_->kill();
        child_->waitForFinished(kReapMs);
    }
}

// The state changes first, so that onEvent() swallows what arrives from now on. The child is
// stopped and its socket closed before the cancel sequence goes out, so none of its data can
// follow it. With a closed port nothing is sent, but the timers still lead to finished().
void ProtocolTransfer::cancel() {
    if (state_ != State::Running) {
        return;
    }
    state_ = State::Cancelling;
    cancelsRepeated_ = 0;
    toChild_.clear();
    stopChild();
    closeSocket();
    // Set by hand, since stopChild() has cut the signal that would have reported the exit; the
    // timers conclude only when this is true.
    childDone_ = true;
    if (serial_.PortOpen()) {
        FailureTrap trap;
        trap.attempt([this] { serial_.setOutput(cancelSequence()); });
        // Bytes that wait for the child now are the far end's, not the user's text.
        serial_.Input();
    }
    quiet_.start();
    cancelDeadline_.start();
}

// Does nothing when idle, so several causes may report the same end. The child is stopped first
// because conclude() needs the contents of its folder to be final.
void ProtocolTransfer::abort(const QString& message) {
    if (!running()) {
        return;
    }
    stopChild();
    // The user had already cancelled, so a port that fails meanwhile does not turn the outcome
    // into a failure.
    if (state_ == State::Cancelling) {
        conclude({TransferOutcome::Cancelled, {}, {}});
        return;
    }
    conclude({TransferOutcome::Failed,
              QStringLiteral("The %1 stopped: %2").arg(transferTitle(request_), message),
              {}});
}

// Reached from the timer while sb still waits, or after sb has failed. In the second case
// stopChild() finds no running process and only disconnects.
void ProtocolTransfer::endUnconfirmed() {
    stopChild();
    TransferOutcome outcome{TransferOutcome::Done, {}, {}};
    outcome.endUnconfirmed = true;
    conclude(outcome);
}

// The notifiers go before the descriptor, so that they never watch a closed or reused number. A
// second call finds nothing left to do.
void ProtocolTransfer::closeSocket() {
    delete childReadable_;
    childReadable_ = nullptr;
    delete childWritable_;
    childWritable_ = nullptr;
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

// An empty result accepts the file. The free space is one budget for the whole batch: with 1000
// bytes free, a file of 600 leaves 400, so a following one of 500 is refused. A size that is not
// positive deducts nothing.
QString ProtocolTransfer::judgeAnnounced(const QByteArray& name, qint64 size) {
    QString refused = refusedNameReason(name);
    if (!refused.isEmpty()) {
        return refused;
    }
    if (size > freeLeft_) {
        return QStringLiteral(
                   "it is announced as %1 bytes, and the file system of %2 has %3 "
                   "bytes free")
            .arg(groupedNumber(size), request_.folder,
                 groupedNumber(std::max<qint64>(freeLeft_, 0)));
    }
    if (size > 0) {
        freeLeft_ -= size;
    }
    return {};
}

// First cuts off every source of further events, then settles the received files, and only then
// returns to Idle and reports. It works on a copy of the outcome, because a receive adds its
// summary.
void ProtocolTransfer::conclude(const TransferOutcome& given) {
    TransferOutcome outcome = given;
    events_.setEventTap({});
    portWatch_.stop();
    quiet_.stop();
    cancelDeadline_.stop();
    endOfBatch_.stop();
    endOfBatchQueued_ = false;
    closeSocket();
    toChild_.clear();
    if (child_) {
        child_->disconnect(this);
        // Deleted later, since this may be running inside the process object's own finished()
        // signal.
        child_->deleteLater();
        child_ = nullptr;
    }
    if (incoming_) {
        // The child has been reaped: what its folder holds now is final.
        outcome.summary =
            incoming_->settle(filter_ ? std::optional(filter_->files()) : std::nullopt,
                              request_.existing, childSucceeded_);
        // Files beyond the list have no entries of their own, so they are reported as one refusal
        // with their number.
        if (filter_ && filter_->beyondList() > 0) {
            outcome.summary->refused << RefusedFile{
                QStringLiteral("%1 more files").arg(groupedNumber(filter_->beyondList())),
                QStringLiteral("one transfer takes at most %1 files")
                    .arg(groupedNumber(kMostAnnounced))};
        }
        incoming_.reset();
    }
    filter_.reset();
    state_ = State::Idle;
    // Comes last, with the state already Idle, so a receiver of the signal may call start() again.
    Q_EMIT finished(outcome);
}

TransferProgress ProtocolTransfer::progress() const {
    TransferProgress now;
    now.elapsedMs = clock_.isValid() ? clock_.elapsed() : 0;
    // With a filter the name comes from the last file announced to it, otherwise from what lrzsz
    // reported.
    now.fileName = filter_ ? QString() : visibleText(report_.fileName());
    if (filter_ && !filter_->files().isEmpty()) {
        now.fileName = shownFileName(filter_->files().last().name);
    }
    // Until lrzsz reports bytes of a file, the traffic on the line stands in. That includes the
    // protocol's own framing, so it can differ from the file sizes.
    if (report_.filesStarted() > 0 && report_.fileBytes() > 0) {
        now.bytes = report_.fileBytes();
        now.size = report_.fileSize();
    } else {
        now.bytes = request_.direction == Direction::Send ? lineBytesOut_ : lineBytesIn_;
        now.size = request_.direction == Direction::Send ? totalSize_ : -1;
    }
    // No name is known yet: a send shows its first file, and a receive without names on the line
    // shows the name it was given.
    if (now.fileName.isEmpty() && request_.direction == Direction::Send &&
        !request_.files.isEmpty()) {
        now.fileName = QFileInfo(request_.files.first()).fileName();
    } else if (now.fileName.isEmpty() && !carriesFileNames(request_.protocol)) {
        now.fileName = request_.xmodemName;
    }
    return now;
}

qint64 ProtocolTransfer::childPid() const {
    return child_ ? child_->processId() : 0;
}

}  // namespace lumarc
