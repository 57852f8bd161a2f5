#pragma once
// One XMODEM / YMODEM / ZMODEM transfer: runs lrzsz's program as a child process (no shell,
// an argument list) and relays bytes between its stdin/stdout and the serial component.
//
// Owns the child, the socket its stdin and stdout are on, and the relay. Promises:
// - The port, its settings and the log stay Lumarc's; while the transfer runs, received bytes
//   go to the child instead of the received-text path (and so not to the log), and the event
//   handler's own prompts for a vanished device are replaced by one outcome.
// - Both directions are non-blocking on the event loop with bounded buffers: at most
//   kChildBacklog bytes wait for the child, and one block of kRelayBlock in the component's
//   send queue; beyond that the kernel holds the rest (the child blocks, or the component
//   stops reading).
// - Every run ends with exactly one finished() signal, after the tap is gone and the child has
//   been reaped; Cancel stops the child and sends the cancel sequence.
// - A receive runs the child in an IncomingFolder; ZMODEM's file frames pass through a
//   ZmodemFileFilter on their way to it. The outcome's summary is what the folder held when
//   the child had ended, never what the child or the far end said.
// - A YMODEM send whose end-of-batch header (which sb writes only after the receiver
//   acknowledged every file) is not answered within kEndOfBatchWaitMs, or whose sb fails after
//   writing it, ends as done with endUnconfirmed: the files went across, the receiver only did
//   not say goodbye. That rests on sb's own output, never on what the far end or a report says.

#include "transfer/protocols/IncomingFolder.h"
#include "transfer/protocols/ProtocolRules.h"
#include "transfer/protocols/ZmodemFiles.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class QProcess;
class QSocketNotifier;

namespace lumarc {

class CommEventHandler;
class SerialComponent;

inline constexpr qsizetype kChildBacklog = qsizetype(16) * 1024;
inline constexpr qsizetype kRelayBlock = qsizetype(64) * 1024;
// How long a YMODEM send waits for the answer to its end-of-batch header once that has left
// the component. A receiver answers at once; lrzsz's rb on a terminal never does (its last
// ACK is flushed away when it exits), and sb would try for minutes. Longer than the header
// (133 bytes) needs in the kernel's buffer at 300 bit/s (4.4 s), shorter than sb's own 10 s
// wait before it repeats the header.
inline constexpr int kEndOfBatchWaitMs = 5000;

struct TransferRequest {
    Direction direction = Direction::Send;
    Protocol protocol = Protocol::Zmodem;
    // Send: the files, as paths.
    QStringList files;
    // Receive: the folder the files are written to, what happens to a name that exists, and
    // the file name an XMODEM receive writes.
    QString folder;
    ExistingFile existing = ExistingFile::Skip;
    QString xmodemName;
};

TransferRequest sendRequest(Protocol protocol, const QStringList& files);
TransferRequest receiveRequest(Protocol protocol, const QString& folder,
                               ExistingFile existing = ExistingFile::Skip,
                               const QString& xmodemName = QString());

struct TransferOutcome {
    enum Kind { Done, Cancelled, Failed };
    Kind kind = Done;
    // Failed: what went wrong, with lrzsz's reason. Otherwise empty.
    QString message;
    // A receive: the files saved and the ones refused.
    std::optional<ReceiveSummary> summary;
    // Done, YMODEM send: every file was acknowledged, the end of the batch was not.
    bool endUnconfirmed = false;
};

// What the progress window shows.
struct TransferProgress {
    QString fileName;
    qint64 bytes = 0;
    qint64 size = -1;
    qint64 elapsedMs = 0;
};

// "sends" / "receives" with ZMODEM: the words of the messages.
QString transferTitle(const TransferRequest& request);

class ProtocolTransfer : public QObject {
    Q_OBJECT
  public:
    ProtocolTransfer(SerialComponent& serial, CommEventHandler& events, QObject* parent = nullptr);
    ~ProtocolTransfer() override;

    // Where the programs are looked for; empty (the default) is the PATH.
    void setSearchPath(const QStringList& folders) { searchPath_ = folders; }

    // Checks the request and starts the child. Throws Failure, naming the thing and the cause,
    // when the port is closed, a transfer already runs, a program is missing, a file cannot be
    // read or the folder cannot be written.
    void start(const TransferRequest& request);
    bool running() const { return state_ != State::Idle; }
    // Stops the child and sends the cancel sequence; finished() follows once the line is
    // quiet. Nothing happens when no transfer runs.
    void cancel();

    TransferProgress progress() const;
    // A send: the bytes of its files (-1 for a receive).
    qint64 totalSize() const { return totalSize_; }
    // The child's process id while it runs, 0 otherwise.
    qint64 childPid() const;

  Q_SIGNALS:
    void finished(const TransferOutcome& outcome);

  private:
    // Cancel sequences sent again since Cancel, to a far end that went on asking.
    int cancelsRepeated_ = 0;
    enum class State { Idle, Running, Cancelling };

    bool onEvent(int code);
    void pullFromPort();
    void writeToChild();
    void readFromChild(bool untilEmpty);
    void onChildFinished(int exitCode, bool crashed);
    void checkPort();
    void stopChild();
    void abort(const QString& message);
    void conclude(const TransferOutcome& outcome);
    void closeSocket();
    void endUnconfirmed();
    QString judgeAnnounced(const QByteArray& name, qint64 size);

    SerialComponent& serial_;
    CommEventHandler& events_;
    QStringList searchPath_;
    TransferRequest request_;
    QString program_;
    State state_ = State::Idle;

    QPointer<QProcess> child_;
    int socket_ = -1;
    QSocketNotifier* childReadable_ = nullptr;
    QSocketNotifier* childWritable_ = nullptr;
    QByteArray toChild_;
    QTimer portWatch_;
    QTimer quiet_;
    QTimer cancelDeadline_;
    QTimer endOfBatch_;
    std::optional<YmodemSendWatch> sendWatch_;
    // The end-of-batch header was handed to the component; the wait starts once it has left.
    bool endOfBatchQueued_ = false;
    bool childDone_ = false;
    // A block handed to the port has not all gone to the device yet.
    bool portBusy_ = false;
    QElapsedTimer clock_;
    qint64 lineBytesIn_ = 0;
    qint64 lineBytesOut_ = 0;
    qint64 totalSize_ = -1;
    LrzszReport report_;
    std::unique_ptr<IncomingFolder> incoming_;
    std::unique_ptr<ZmodemFileFilter> filter_;
    qint64 freeLeft_ = 0;
    bool childSucceeded_ = false;
};

}  // namespace lumarc
