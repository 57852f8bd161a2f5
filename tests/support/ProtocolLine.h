#pragma once
// A line for protocol-transfer tests: a pty pair whose slave is the real component's port
// (PosixSerialDevice), the real event handler and the protocol commands over a stand-in
// window, and folders for the files of both ends. The far end is an lrzsz program the test
// starts on the master (LrzszFarEnd).

#include "common/FailureTrap.h"
#include "receive/CommEventHandler.h"
#include "serial/PosixSerialDevice.h"
#include "serial/SerialComponent.h"
#include "support/FakeTerminalHost.h"
#include "support/FileContents.h"
#include "support/LrzszFarEnd.h"
#include "support/PtyPair.h"
#include "transfer/protocols/ProtocolCommands.h"

#include <QDir>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace lumarc::test {

// The same bytes for the same size and seed.
inline QByteArray randomBytes(qsizetype size, quint32 seed = 1) {
    QRandomGenerator generator(seed + quint32(size));
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        b = char(generator.bounded(256));
    }
    return bytes;
}

// What an XMODEM receiver keeps: the data padded with SUB to a whole 128-byte block.
inline QByteArray xmodemKept(const QByteArray& data) {
    constexpr qsizetype kBlock = 128;
    const qsizetype padded = (data.size() + kBlock - 1) / kBlock * kBlock;
    return data + QByteArray(padded - data.size(), '\x1a');
}

// A line that could not be made (no pseudo-terminal, or its port refused to open) says why in
// failure(); each case checks ready() first, so only that case fails and the program goes on.
struct ProtocolLine {
    QTemporaryDir near;  // Lumarc's files
    QTemporaryDir far;   // the far end's files
    PtyPair pty;
    FakeTerminalHost host;
    std::unique_ptr<SerialComponent> serial;
    std::unique_ptr<CommEventHandler> events;
    std::unique_ptr<ProtocolCommands> commands;
    QList<TransferOutcome> outcomes;

    // port: the device the component opens; the pair's slave when empty.
    explicit ProtocolLine(const QString& port = QString()) {
        const QString path = port.isEmpty() ? pty.slavePath() : port;
        serial = std::make_unique<SerialComponent>(std::make_unique<PosixSerialDevice>(),
                                                   [path](int) { return path; });
        events = std::make_unique<CommEventHandler>(host, *serial);
        QObject::connect(serial.get(), &SerialComponent::OnComm, events.get(),
                         &CommEventHandler::OnComm);
        commands = std::make_unique<ProtocolCommands>(host, *serial, *events);
        QObject::connect(&commands->transfer(), &ProtocolTransfer::finished,
                         [this](const TransferOutcome& outcome) { outcomes << outcome; });
        if (!pty.failure().isEmpty()) {
            failure_ = pty.failure();
            return;
        }
        if (!near.isValid() || !far.isValid()) {
            failure_ = QStringLiteral("no temporary folder for the files: ") +
                       (near.isValid() ? far : near).errorString();
            return;
        }
        FailureTrap trap;
        if (!trap.attempt([this] { serial->setPortOpen(true); })) {
            failure_ = QStringLiteral("the line's port %1 did not open: %2")
                           .arg(path, trap.current().text());
        }
    }
    ~ProtocolLine() {
        commands.reset();
        events.reset();
        serial.reset();
    }
    ProtocolLine(const ProtocolLine&) = delete;
    ProtocolLine& operator=(const ProtocolLine&) = delete;

    bool ready() const { return failure_.isEmpty(); }
    // Why the line is not ready; empty when it is.
    const QString& failure() const { return failure_; }

    QString nearPath(const QString& name) const { return near.filePath(name); }
    QString farPath(const QString& name) const { return far.filePath(name); }
    // Writes a file of the near end; returns its path.
    QString nearFile(const QString& name, const QByteArray& bytes) const {
        writeFileContents(nearPath(name), bytes);
        return nearPath(name);
    }
    QString farFile(const QString& name, const QByteArray& bytes) const {
        writeFileContents(farPath(name), bytes);
        return farPath(name);
    }

    // Pumps events (blocking until each comes) until Lumarc's transfer has ended.
    bool waitTransfer(int timeoutMs) {
        if (commands->running()) {
            QEventLoop loop;
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            QObject::connect(&commands->transfer(), &ProtocolTransfer::finished, &loop,
                             &QEventLoop::quit);
            loop.exec();
        }
        return !commands->running();
    }

  private:
    QString failure_;
};

}  // namespace lumarc::test
