#pragma once
// A device that passes everything through to another device and keeps the bytes the component
// read from it until they are claimed. With a slot on OnComm connected after the window's own
// handler, the bytes read since the last claim are exactly the chunk that handler took from
// Input, so a test can replay the received-text filter over the same chunks the program saw.

#include "serial/SerialDevice.h"

#include <QByteArray>

#include <memory>

namespace lumarc::test {

class RecordingSerialDevice : public SerialDevice {
    Q_OBJECT
  public:
    explicit RecordingSerialDevice(std::unique_ptr<SerialDevice> inner);
    ~RecordingSerialDevice() override;

    // How many bytes the component has read, in all.
    qint64 bytesRead() const { return bytesRead_; }
    // The bytes read since the last claim, but for the last keepLast of them: those are still
    // in the component's receive buffer (InBufferCount), not yet part of a delivered chunk.
    QByteArray takeUnclaimed(qsizetype keepLast = 0);

    void open(const QString& path, const LineSettings& settings, int handshaking, bool dtr,
              bool rts) override;
    void close() override;
    bool isOpen() const override;
    void configure(const LineSettings& settings, int handshaking) override;
    qint64 read(char* data, qint64 maxSize) override;
    qint64 write(const char* data, qint64 size) override;
    int pendingOutput() const override;
    void setReadNotification(bool on) override;
    void setWriteNotification(bool on) override;
    void setDtr(bool on) override;
    void setRts(bool on) override;
    std::optional<ModemLines> modemLines() const override;
    std::optional<LineCounters> counters() const override;
    bool stillThere() override;

  private:
    std::unique_ptr<SerialDevice> inner_;
    QByteArray unclaimed_;
    qint64 bytesRead_ = 0;
};

}  // namespace lumarc::test
