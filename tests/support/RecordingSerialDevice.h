#pragma once
// A device that passes everything through to another device and keeps the bytes the component
// read from it until they are claimed. With a slot on OnComm connected after the window's own
// handler, the bytes read since the last claim are exactly the chunk that handler took from
// Input, so a test can replay the received-text filter over the same chunks the program saw.
// It also records every open and counts the component's presence checks (its line polls); it
// says whether it announces line changes as the inner device does only when asked to.

#include "serial/ForwardingSerialDevice.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace lumarc::test {

struct OpenCall {
    QString path;
    LineSettings settings;
    Handshaking handshaking = Handshaking::None;
    bool dtr = false;
    bool rts = false;
};

class RecordingSerialDevice : public ForwardingSerialDevice {
    Q_OBJECT
  public:
    explicit RecordingSerialDevice(std::unique_ptr<SerialDevice> inner,
                                   bool passAnnouncing = false);
    ~RecordingSerialDevice() override;

    // How many bytes the component has read, in all.
    qint64 bytesRead() const { return bytesRead_; }
    // The bytes read since the last claim, but for the last keepLast of them: those are still
    // in the component's receive buffer (InBufferCount), not yet part of a delivered chunk.
    QByteArray takeUnclaimed(qsizetype keepLast = 0);

    const QList<OpenCall>& opens() const { return opens_; }
    int presenceChecks() const { return presenceChecks_; }

    qint64 read(char* data, qint64 maxSize) override;
    void open(const QString& path, const LineSettings& settings, Handshaking handshaking, bool dtr,
              bool rts) override;
    bool stillThere() override;
    bool announcesLineChanges() const override;

  protected:
    SerialDevice& target() const override { return *inner_; }

  private:
    std::unique_ptr<SerialDevice> inner_;
    QByteArray unclaimed_;
    qint64 bytesRead_ = 0;
    bool passAnnouncing_;
    QList<OpenCall> opens_;
    int presenceChecks_ = 0;
};

}  // namespace lumarc::test
