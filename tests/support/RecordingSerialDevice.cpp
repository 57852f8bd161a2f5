#include "support/RecordingSerialDevice.h"

namespace lumarc::test {

RecordingSerialDevice::RecordingSerialDevice(std::unique_ptr<SerialDevice> inner)
    : inner_(std::move(inner)) {
    connect(inner_.get(), &SerialDevice::readyRead, this, &SerialDevice::readyRead);
    connect(inner_.get(), &SerialDevice::readyWrite, this, &SerialDevice::readyWrite);
    connect(inner_.get(), &SerialDevice::statusChanged, this, &SerialDevice::statusChanged);
}

RecordingSerialDevice::~RecordingSerialDevice() = default;

QByteArray RecordingSerialDevice::takeUnclaimed(qsizetype keepLast) {
    const qsizetype count = unclaimed_.size() - qBound<qsizetype>(0, keepLast, unclaimed_.size());
    QByteArray chunk = unclaimed_.left(count);
    unclaimed_.remove(0, count);
    return chunk;
}

void RecordingSerialDevice::open(const QString& path, const LineSettings& settings, int handshaking,
                                 bool dtr, bool rts) {
    inner_->open(path, settings, handshaking, dtr, rts);
}

void RecordingSerialDevice::close() {
    inner_->close();
}

bool RecordingSerialDevice::isOpen() const {
    return inner_->isOpen();
}

void RecordingSerialDevice::configure(const LineSettings& settings, int handshaking) {
    inner_->configure(settings, handshaking);
}

qint64 RecordingSerialDevice::read(char* data, qint64 maxSize) {
    const qint64 count = inner_->read(data, maxSize);
    if (count > 0) {
        unclaimed_.append(data, count);
        bytesRead_ += count;
    }
    return count;
}

qint64 RecordingSerialDevice::write(const char* data, qint64 size) {
    return inner_->write(data, size);
}

int RecordingSerialDevice::pendingOutput() const {
    return inner_->pendingOutput();
}

void RecordingSerialDevice::setReadNotification(bool on) {
    inner_->setReadNotification(on);
}

void RecordingSerialDevice::setWriteNotification(bool on) {
    inner_->setWriteNotification(on);
}

void RecordingSerialDevice::setDtr(bool on) {
    inner_->setDtr(on);
}

void RecordingSerialDevice::setRts(bool on) {
    inner_->setRts(on);
}

std::optional<ModemLines> RecordingSerialDevice::modemLines() const {
    return inner_->modemLines();
}

std::optional<LineCounters> RecordingSerialDevice::counters() const {
    return inner_->counters();
}

bool RecordingSerialDevice::stillThere() {
    return inner_->stillThere();
}

}  // namespace lumarc::test
