#pragma once
// A device that passes everything through to another device and keeps a copy of every byte the
// component read from it. With a slot on OnComm connected after the window's own handler, the
// bytes read since the last receive event are exactly the chunk that handler took from Input,
// so a test can replay the received-text filter over the same chunks the program saw.

#include "serial/SerialDevice.h"

#include <QByteArray>

#include <memory>

namespace lumarc::test {

class RecordingSerialDevice : public SerialDevice {
    Q_OBJECT
  public:
    explicit RecordingSerialDevice(std::unique_ptr<SerialDevice> inner);
    ~RecordingSerialDevice() override;

    // Every byte read so far, in order.
    const QByteArray& readSoFar() const { return read_; }
    // The bytes read since the last call (the chunk of the receive event being delivered).
    QByteArray takeUnclaimed();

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
    QByteArray read_;
    qsizetype claimed_ = 0;
};

}  // namespace lumarc::test
