/*
 * Puts the modem engine behind the serial device interface and adds a router that picks between it
 * and another device by path. write() feeds the engine and answer() stores the reply; a
 * zero-interval timer then announces it, so readyRead is not emitted from inside write(). Every
 * exchange with the engine through answer() also rearms the tick timer and checks the carrier,
 * because either may have changed. While the port is closed, timers and notifications have no
 * effect.
 */
#include "vmodem/VirtualModemDevice.h"

#include "serial/ForwardingSerialDevice.h"
#include "serial/PortMap.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace lumarc {

namespace {

// Answers are handed over in one piece once this much of the front has been read.
constexpr qsizetype kCompactAfter = qsizetype(64) * 1024;

}  // namespace

VirtualModemDevice::VirtualModemDevice(VirtualModemOptions options) : modem_(std::move(options)) {
    // The one time base for the engine. It is started once and not restarted by open(), so the
    // times passed on do not go back.
    clock_.start();
    tickTimer_.setSingleShot(true);
    deliveryTimer_.setSingleShot(true);
    deliveryTimer_.setInterval(0);
    writableTimer_.setSingleShot(true);
    writableTimer_.setInterval(0);
    connect(&tickTimer_, &QTimer::timeout, this, [this] { onTick(); });
    connect(&deliveryTimer_, &QTimer::timeout, this, [this] { deliver(); });
    connect(&writableTimer_, &QTimer::timeout, this, [this] {
        if (open_) {
            Q_EMIT readyWrite();
        }
    });
}

VirtualModemDevice::~VirtualModemDevice() = default;

void VirtualModemDevice::open(const QString& /*path*/, const LineSettings& settings,
                              Handshaking handshaking, bool dtr, bool /*rts*/) {
    // Reopening an open port counts as a hang-up first. Otherwise a call and unread answers from
    // the previous use would carry over.
    close();
    configure(settings, handshaking);
    open_ = true;
    dtr_ = dtr;
    carrier_ = modem_.online();
}

void VirtualModemDevice::close() {
    if (!open_) {
        return;
    }
    modem_.hangUp();
    open_ = false;
    readNotification_ = false;
    answers_.clear();
    answersHead_ = 0;
    tickTimer_.stop();
    deliveryTimer_.stop();
    writableTimer_.stop();
    // Reset directly and not through noteCarrier(), so closing the port emits no statusChanged.
    carrier_ = false;
}

void VirtualModemDevice::configure(const LineSettings& settings, Handshaking /*handshaking*/) {
    // Any framing suits a modem that is no further away than the program itself.
    modem_.setConnectSpeed(settings.speed);
}

qint64 VirtualModemDevice::read(char* data, qint64 maxSize) {
    if (!open_ || maxSize <= 0) {
        return 0;
    }
    const qint64 count = std::min<qint64>(maxSize, answers_.size() - answersHead_);
    std::memcpy(data, answers_.constData() + answersHead_, size_t(count));
    answersHead_ += count;
    // Reading only moves the head forward, because removing bytes from the front shifts all the
    // rest. Reads of 4096 bytes from a large answer compact it once in 16 reads, at 65536.
    if (answersHead_ == answers_.size()) {
        answers_.clear();
        answersHead_ = 0;
    } else if (answersHead_ >= kCompactAfter) {
        answers_.remove(0, answersHead_);
        answersHead_ = 0;
    }
    return count;
}

qint64 VirtualModemDevice::write(const char* data, qint64 size) {
    if (!open_) {
        return 0;
    }
    answer(modem_.receive(QByteArray(data, size), clock_.elapsed()));
    return size;
}

void VirtualModemDevice::setReadNotification(bool on) {
    readNotification_ = on;
    scheduleDelivery();
}

void VirtualModemDevice::setWriteNotification(bool on) {
    // Always writable: say so on the next turn, as a notifier on an empty tty queue would.
    if (on && open_) {
        writableTimer_.start();
    } else {
        writableTimer_.stop();
    }
}

void VirtualModemDevice::setDtr(bool on) {
    // Only a change from on to off hangs up. The engine goes first, so that armTick() finds no
    // deadline left and noteCarrier() sees the call gone.
    if (open_ && dtr_ && !on) {
        modem_.hangUp();
        armTick();
        noteCarrier();
    }
    dtr_ = on;
}

std::optional<ModemLines> VirtualModemDevice::modemLines() const {
    ModemLines lines;
    lines.cts = open_;
    lines.dsr = open_;
    lines.cd = open_ && modem_.online();
    return lines;
}

// The bytes are stored before noteCarrier() runs, so a slot on statusChanged can already read the
// result that goes with the change.
void VirtualModemDevice::answer(const QByteArray& bytes) {
    answers_ += bytes;
    scheduleDelivery();
    armTick();
    noteCarrier();
}

void VirtualModemDevice::scheduleDelivery() {
    if (open_ && readNotification_ && answersHead_ < answers_.size() &&
        !deliveryTimer_.isActive()) {
        deliveryTimer_.start();
    }
}

void VirtualModemDevice::deliver() {
    if (!open_ || !readNotification_ || answersHead_ == answers_.size()) {
        return;
    }
    Q_EMIT readyRead();
    // Level-triggered like a tty's notifier: what is still unread is offered again.
    scheduleDelivery();
}

void VirtualModemDevice::armTick() {
    const auto deadline = modem_.nextDeadline();
    if (!open_ || !deadline) {
        tickTimer_.stop();
        return;
    }
    // A deadline already past gives 0 and fires on the next turn. One beyond the range of int is
    // cut to INT_MAX, and the early tick it causes does no harm.
    tickTimer_.start(int(std::clamp<qint64>(*deadline - clock_.elapsed(), 0, INT_MAX)));
}

void VirtualModemDevice::onTick() {
    if (open_) {
        // Also called when the timer fires a little early: the engine then returns nothing, and
        // answer() arms the timer for the remainder.
        answer(modem_.tick(clock_.elapsed()));
    }
}

void VirtualModemDevice::noteCarrier() {
    const bool carrier = open_ && modem_.online();
    if (carrier != carrier_) {
        // Stored before the signal, so a slot that calls back into the device does not trigger the
        // same change again.
        carrier_ = carrier;
        Q_EMIT statusChanged();
    }
}

namespace {

// Opens the built-in modem for its path and the other device for every other path; all else
// goes to the one opened last.
class VirtualModemRouter : public ForwardingSerialDevice {
  public:
    explicit VirtualModemRouter(std::unique_ptr<SerialDevice> other)
        : other_(std::move(other)), active_(other_.get()) {
        relayFrom(modem_);
        relayFrom(*other_);
    }

    void open(const QString& path, const LineSettings& settings, Handshaking handshaking, bool dtr,
              bool rts) override {
        // The device used so far is closed before the switch, so a call on the modem ends when
        // another path is opened.
        active_->close();
        active_ = path == kVirtualModemPath ? static_cast<SerialDevice*>(&modem_) : other_.get();
        active_->open(path, settings, handshaking, dtr, rts);
    }

    bool announcesLineChanges() const override { return active_->announcesLineChanges(); }

  protected:
    SerialDevice& target() const override { return *active_; }

  private:
    VirtualModemDevice modem_;
    std::unique_ptr<SerialDevice> other_;
    // Must stay declared after other_, from which it is initialised. It does not own the device it
    // points to.
    SerialDevice* active_;
};

}  // namespace

// The device passed in must not be null, since the router dereferences it on construction. It is
// also the active one until the first open().
std::unique_ptr<SerialDevice> withVirtualModem(std::unique_ptr<SerialDevice> other) {
    return std::make_unique<VirtualModemRouter>(std::move(other));
}

}  // namespace lumarc
