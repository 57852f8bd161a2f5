/*
 * Wraps another serial device and notes what passes through it. Calls go down to the inner device,
 * and its signals are emitted again from this one, so the component need only know the wrapper.
 * Bytes gather in read and leave in takeUnclaimed.
 */
#include "support/RecordingSerialDevice.h"

namespace lumarc::test {

RecordingSerialDevice::RecordingSerialDevice(std::unique_ptr<SerialDevice> inner,
                                             bool passAnnouncing)
    : inner_(std::move(inner)), passAnnouncing_(passAnnouncing) {
    connect(inner_.get(), &SerialDevice::readyRead, this, &SerialDevice::readyRead);
    connect(inner_.get(), &SerialDevice::readyWrite, this, &SerialDevice::readyWrite);
    connect(inner_.get(), &SerialDevice::statusChanged, this, &SerialDevice::statusChanged);
}

RecordingSerialDevice::~RecordingSerialDevice() = default;

QByteArray RecordingSerialDevice::takeUnclaimed(qsizetype keepLast) {
    // With 100 bytes unclaimed and keepLast 30, the first 70 are returned and 30 stay for the next
    // claim. A keepLast above the size is clamped, so nothing is taken.
    const qsizetype count = unclaimed_.size() - qBound<qsizetype>(0, keepLast, unclaimed_.size());
    QByteArray chunk = unclaimed_.left(count);
    unclaimed_.remove(0, count);
    return chunk;
}

qint64 RecordingSerialDevice::read(char* data, qint64 maxSize) {
    const qint64 count = inner_->read(data, maxSize);
    if (count > 0) {
        unclaimed_.append(data, count);
        bytesRead_ += count;
    }
    return count;
}

void RecordingSerialDevice::open(const QString& path, const LineSettings& settings,
                                 Handshaking handshaking, bool dtr, bool rts) {
    inner_->open(path, settings, handshaking, dtr, rts);
    // Noted after the inner open returns, so an open that throws is not listed.
    opens_.append({path, settings, handshaking, dtr, rts});
}

bool RecordingSerialDevice::stillThere() {
    ++presenceChecks_;
    return inner_->stillThere();
}

bool RecordingSerialDevice::announcesLineChanges() const {
    return passAnnouncing_ && inner_->announcesLineChanges();
}

}  // namespace lumarc::test
