#pragma once
// The File menu's protocol commands where they meet the window: "Send File (XMODEM / YMODEM /
// ZMODEM)...", "Receive File (XMODEM / YMODEM / ZMODEM)..." and ZMODEM auto-start. Owns the
// transfer, its progress window, the auto-start watch and the saved choices (section
// "Transfer"). A refused start and a failed transfer each give one message; the terminal
// goes on working after either. A receive's summary (what was saved where, what was refused
// and why) is one message when there is more to tell than that every file arrived under its
// own name; otherwise the Status panel says how many files went where. A far end cannot make
// the auto-start question come back quickly: after an answer that started nothing, the same
// port's next start headers for kAutoStartQuietMs only leave a note in the Status panel.
// A send whose receiver did not confirm the end of the batch leaves the progress window up
// saying so, with Close.

#include "transfer/protocols/ProtocolTransfer.h"
#include "transfer/protocols/frmTransferProgress.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace lumarc {

class CommEventHandler;
class SerialComponent;
class TerminalHost;

inline const QString kTransferSection = QStringLiteral("Transfer");
inline const QString kSavedReceiveFolder = QStringLiteral("ReceiveFolder");
inline const QString kSavedAutoStart = QStringLiteral("ZmodemAutoStart");
inline const QString kSavedExisting = QStringLiteral("ExistingFile");

inline constexpr qint64 kAutoStartQuietMs = 30000;

// What the progress window says when a YMODEM send's files were all acknowledged but the
// end of the batch was not: the file's name, or how many files.
QString endUnconfirmedText(const QStringList& files);

// The question an auto-start asks, naming the folder the files go to.
QString autoStartQuestion(const QString& folder);
// The Status panel's note for a start header that is not asked about, n seconds after the
// answer.
QString autoStartQuietNote(qint64 secondsAgo);

// The download folder a desktop's user-dirs.dirs names ($HOME expanded), empty when it
// names none.
QString desktopDownloadFolder(const QString& userDirs, const QString& home);
// The folder receives go to when none was chosen: the desktop's download folder, made (mode
// 0700) when it is missing; when that cannot be, HOME's folder Downloads, made so.
QString defaultReceiveFolder();

class ProtocolCommands : public QObject {
    Q_OBJECT
  public:
    ProtocolCommands(TerminalHost& host, SerialComponent& serial, CommEventHandler& events,
                     QObject* parent = nullptr);
    ~ProtocolCommands() override;

    // The two commands: the dialog, then the transfer.
    void SendFile();
    void ReceiveFile();

    bool autoStart() const { return autoStart_; }
    void setAutoStart(bool on);
    // The folder receives go to: the saved one, or defaultReceiveFolder().
    QString receiveFolder() const;
    // Sets and saves the folder receives go to.
    void setReceiveFolder(const QString& folder);
    ExistingFile existingFile() const { return existing_; }

    // Starts as the dialogs do; a refused start is reported, and nothing else changes.
    void startTransfer(const TransferRequest& request);
    bool running() const { return transfer_.running(); }
    ProtocolTransfer& transfer() { return transfer_; }
    frmTransferProgress* progressWindow() const { return progress_; }
    // Milliseconds from any fixed point; the auto-start quiet time is measured on it.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

  Q_SIGNALS:
    void runningChanged(bool running);

  private:
    void watchReceived(const QByteArray& chunk);
    void offerAutoStart();
    void onFinished(const TransferOutcome& outcome);
    void refresh();
    void saveChoices(const TransferRequest& request);

    TerminalHost& host_;
    SerialComponent& serial_;
    CommEventHandler& events_;
    // Its auto-start watch among the event handler's watchers.
    int watchNumber_ = 0;
    ProtocolTransfer transfer_;
    ZmodemStartWatch startWatch_;
    QPointer<frmTransferProgress> progress_;
    QTimer refresh_;
    bool autoStart_ = true;
    bool offerPending_ = false;
    std::function<qint64()> clock_;
    // When an auto-start question was last answered without a transfer, and for which port.
    qint64 answeredAt_ = 0;
    QString answeredPort_;
    QString lastTitle_;
    QStringList lastFiles_;
    QString folder_;
    ExistingFile existing_ = ExistingFile::Skip;
};

}  // namespace lumarc
