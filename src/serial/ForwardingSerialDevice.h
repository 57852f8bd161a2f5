/*
 * Forwards device calls downward and signals upward between a wrapper and the device behind it. A
 * subclass supplies target(), which every override asks afresh, so the subclass can change devices
 * between calls without rewiring the calls. Signals need a step of their own: the subclass calls
 * relayFrom() for a device, and what that device emits is repeated only while it is the current
 * target. No pointer to a device is stored as a member here.
 */
#pragma once
// A device that hands every call to another one, so a wrapper overrides only the calls it adds
// to. Signals are not passed on here: each wrapper decides which of its target's reach it.

#include "serial/SerialDevice.h"

namespace lumarc {

class ForwardingSerialDevice : public SerialDevice {
  public:
    // The target is looked up at the moment of the call: a subclass that changes it between open()
    // and close() has close() reach the new device, not the one opened.
    void open(const QString& path, const LineSettings& settings, Handshaking handshaking, bool dtr,
              bool rts) override {
        target().open(path, settings, handshaking, dtr, rts);
    }
    void close() override { target().close(); }
    bool isOpen() const override { return target().isOpen(); }
    void configure(const LineSettings& settings, Handshaking handshaking) override {
        target().configure(settings, handshaking);
    }
    qint64 read(char* data, qint64 maxSize) override { return target().read(data, maxSize); }
    qint64 write(const char* data, qint64 size) override { return target().write(data, size); }
    int pendingOutput() const override { return target().pendingOutput(); }
    void setReadNotification(bool on) override { target().setReadNotification(on); }
    void setWriteNotification(bool on) override { target().setWriteNotification(on); }
    void setDtr(bool on) override { target().setDtr(on); }
    void setRts(bool on) override { target().setRts(on); }
    std::optional<ModemLines> modemLines() const override { return target().modemLines(); }
    std::optional<LineCounters> counters() const override { return target().counters(); }
    bool stillThere() override { return target().stillThere(); }
    bool announcesLineChanges() const override { return target().announcesLineChanges(); }
    QString failureText() const override { return target().failureText(); }
    QString failureCause() const override { return target().failureCause(); }
    bool neverConnected() const override { return target().neverConnected(); }
    bool connecting() const override { return target().connecting(); }
    void setBreak(bool on) override { target().setBreak(on); }

  protected:
    // The device the calls go to now.
    virtual SerialDevice& target() const = 0;

    // Passes on source's signals while it is the target.
    void relayFrom(SerialDevice& source) {
        // The lambdas capture this address by value, since a QObject cannot be copied and the
        // parameter's name ends with the call.
        SerialDevice* from = &source;
        // The test runs at each emission, not when connecting: with devices A and B both relayed
        // and B the target, a readyRead from A is dropped, not kept for later. Call this once per
        // device, as a second call would make each signal arrive twice.
        connect(from, &SerialDevice::readyRead, this, [this, from] {
            if (from == &target()) {
                Q_EMIT readyRead();
            }
        });
        connect(from, &SerialDevice::readyWrite, this, [this, from] {
            if (from == &target()) {
                Q_EMIT readyWrite();
            }
        });
        connect(from, &SerialDevice::statusChanged, this, [this, from] {
            if (from == &target()) {
                Q_EMIT statusChanged();
            }
        });
        connect(from, &SerialDevice::progress, this, [this, from](const QString& text) {
            if (from == &target()) {
                Q_EMIT progress(text);
            }
        });
        connect(from, &SerialDevice::settingRefused, this, [this, from](const QString& text) {
            if (from == &target()) {
                Q_EMIT settingRefused(text);
            }
        });
    }
};

}  // namespace lumarc
