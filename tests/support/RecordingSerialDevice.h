#pragma once
// A device that passes everything through to another device and keeps the bytes the component
// read from it until they are claimed. With a slot on OnComm connected after the window's own
// handler, the bytes read since the last claim are exactly the chunk that handler took from
// Input, so a test can replay the received-text filter over the same chunks the program saw.

#include "serial/ForwardingSerialDevice.h"

#include <QByteArray>

#include <memory>

namespace lumarc::test {

class RecordingSerialDevice : public ForwardingSerialDevice {
    Q_OBJECT
  public:
    explicit RecordingSerialDevice(std::unique_ptr<SerialDevice> inner);
    ~RecordingSerialDevice() override;

    // How many bytes the component has read, in all.
    qint64 bytesRead() const { return bytesRead_; }
    // The bytes read since the last claim, but for the last keepLast of them: those are still
    // in the component's receive buffer (InBufferCount), not yet part of a delivered chunk.
    QByteArray takeUnclaimed(qsizetype keepLast = 0);

    qint64 read(char* data, qint64 maxSize) override;

  protected:
    SerialDevice& target() const override { return *inner_; }

  private:
    std::unique_ptr<SerialDevice> inner_;
    QByteArray unclaimed_;
    qint64 bytesRead_ = 0;
};

}  // namespace lumarc::test
