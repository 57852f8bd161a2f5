#pragma once
// The File menu's protocol commands where they meet the window: "Send File (XMODEM / YMODEM /
// ZMODEM)...", "Receive File (XMODEM / YMODEM / ZMODEM)..." and ZMODEM auto-start. Owns the
// transfer, its progress window, the auto-start watch and the saved choices (section
// "Transfer"). A refused start and a failed transfer each give one message; the terminal
// goes on working after either.

#include "transfer/protocols/ProtocolTransfer.h"
#include "transfer/protocols/frmTransferProgress.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace lumarc {

class CommEventHandler;
class SerialComponent;
class TerminalHost;

inline const QString kTransferSection = QStringLiteral("Transfer");
inline const QString kSavedReceiveFolder = QStringLiteral("ReceiveFolder");
inline const QString kSavedAutoStart = QStringLiteral("ZmodemAutoStart");
inline const QString kSavedExisting = QStringLiteral("ExistingFile");

// The question an auto-start asks, naming the folder the files go to.
QString autoStartQuestion(const QString& folder);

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
    // The folder receives go to: the saved one, or the user's downloads folder.
    QString receiveFolder() const;
    // Sets and saves the folder receives go to.
    void setReceiveFolder(const QString& folder);
    ExistingFile existingFile() const { return existing_; }

    // Starts as the dialogs do; a refused start is reported, and nothing else changes.
    void startTransfer(const TransferRequest& request);
    bool running() const { return transfer_.running(); }
    ProtocolTransfer& transfer() { return transfer_; }
    frmTransferProgress* progressWindow() const { return progress_; }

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
    ProtocolTransfer transfer_;
    ZmodemStartWatch startWatch_;
    QPointer<frmTransferProgress> progress_;
    QTimer refresh_;
    bool autoStart_ = true;
    bool offerPending_ = false;
    QString folder_;
    ExistingFile existing_ = ExistingFile::Skip;
};

}  // namespace lumarc
