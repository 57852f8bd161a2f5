#pragma once
// The transmit procedure of the TransmitTextFile command pair: asks for a file through the
// shared file-open dialog, then hands its bytes to the serial component one output-buffer-sized
// block at a time, each block only after the previous one has left the buffer, while
// frmCancelSend names the file, shows the progress and offers Cancel.
//
// Only a regular file is sent; anything else (a named pipe, a device) is refused without
// waiting on its open.
//
// Promises: the file's bytes go out exactly as stored, nothing added; at most one block is in
// memory; the wait between blocks blocks in the event loop (received text, timers and other
// commands run meanwhile) and never spins. Owns frmCancelSend, created on first use and kept
// until the transmitter goes.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

namespace lumarc {

class FailureTrap;
class SerialComponent;
class TerminalHost;
class frmCancelSend;
struct FileDialog;

class TextFileTransmitter : public QObject {
    Q_OBJECT
  public:
    TextFileTransmitter(TerminalHost& host, SerialComponent& serial, FileDialog& openLog,
                        QObject* parent = nullptr);
    ~TextFileTransmitter() override;

    // Runs the whole command; returns when the transmission has ended (or was never begun).
    // A call while a transmission runs (the pair re-enabled by a port switch meanwhile) is
    // ignored: blocks of two files must not interleave on the line.
    void TransmitTextFile();

    // A transmission is running.
    bool sending() const { return running_; }
    // The cancel window, created on first use; null until then.
    frmCancelSend* cancelDialog() const;

  Q_SIGNALS:
    // One block of this many bytes was handed to the component's Output.
    void blockWritten(qint64 bytes);

  private:
    frmCancelSend& ensureCancelDialog();
    // Prompts until an existing file is chosen; empty when the command is to stop.
    QString chooseFile(FailureTrap& trap);
    void sendFile(const QString& path, FailureTrap& trap);
    // Pumps events until the output buffer is empty, Cancel is pressed or the count fails.
    void waitForDrain(FailureTrap& trap);
    // The pair is offered again only where it can work: with the port open.
    void reenableCommand();

    TerminalHost& host_;
    SerialComponent& serial_;
    FileDialog& openLog_;
    QPointer<frmCancelSend> frmCancelSend_;
    bool running_ = false;
    // Since the window last had a turn during the transmission.
    QElapsedTimer sinceTurn_;
};

}  // namespace lumarc
