#include "serial/SerialComponent.h"

#include "common/Failure.h"
#include "common/FailureTrap.h"
#include "common/PreciseTimer.h"
#include "serial/LineEvents.h"
#include "serial/LineSettings.h"
#include "serial/ParityMarks.h"
#include "serial/PortMap.h"
#include "serial/SerialDevice.h"
#include "serial/SerialFailures.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

namespace lumarc {

namespace {

// The device's output queue drains at the line rate, so the next look at it is due when it
// should have reached the level that matters; but at least as often as the line poll, for a
// queue that does not follow the rate (held by flow control, a device that counts it loosely).
constexpr std::chrono::milliseconds kLongestDrainLook{kLinePollIntervalMs};
// Reads per read notification: a tty hands over at most its 4 KiB line buffer per read.
constexpr int kReadsPerWakeup = 8;
// Chunks moved into the receive buffer per event-loop turn, each with its receive event; the
// rest follows on the next turn, so timers and keys run in between during a flood.
constexpr int kChunksPerTurn = 16;
// The 16-bit properties (counts, lengths, thresholds).
constexpr int kMax16Bit = 32767;
// The send queue is compacted once this much of its front has been written.
constexpr qsizetype kCompactAfter = qsizetype(64) * 1024;

void check16Bit(const QString& what, int value) {
    if (value < 0 || value > kMax16Bit) {
        refuseValue(QStringLiteral("The %1 %2 is not valid: it must be 0 to %3.")
                        .arg(what)
                        .arg(value)
                        .arg(kMax16Bit));
    }
}

}  // namespace

struct SerialComponent::Impl {
    SerialComponent* q;
    std::unique_ptr<SerialDevice> device;
    PortResolver resolver;

    bool open = false;
    int commPort = kFirstPort;
    LineSettings settings;
    lumarc::Handshaking handshaking = lumarc::Handshaking::None;
    int inputLen = 0;
    int rThreshold = 1;
    int sThreshold = 0;
    QString parityReplace = QStringLiteral("?");
    bool dtr = true;
    bool rts = true;
    QString refusal;
    int commEvent = 0;
    QString devicePath;
    // Counts breaks, so only the latest one's timer releases the line.
    int breaks = 0;

    QByteArray received;
    QByteArray sendQueue;
    qsizetype sendHead = 0;  // bytes at the front of sendQueue already written
    // Bytes read from the device (parity marks decoded), in order, not yet in the receive
    // buffer; what is before readAheadHead has been moved on.
    QByteArray readAhead;
    qsizetype readAheadHead = 0;
    QByteArray rawRead;  // a marked read before decoding
    bool readPaused = false;
    bool vanished = false;  // the port closed because its device went away
    bool deliverPosted = false;
    // A run of receive events is being raised (see deliver()).
    bool inReceiveRun = false;
    bool receiveCheckPosted = false;
    bool sendArmed = false;  // the send count was at or above SThreshold since the last send event
    ParityMarkDecoder decoder;
    LineSnapshot lastSnapshot;
    QTimer pollTimer;
    // Wakes loops that pump events (the transmission's wait) when the device's output queue
    // should have drained; Qt's millisecond timers are coarser than a block on a fast line.
    PreciseTimer drainWake;

    Impl(SerialComponent* owner, std::unique_ptr<SerialDevice> dev, PortResolver portResolver)
        : q(owner), device(std::move(dev)), resolver(std::move(portResolver)) {
        received.reserve(kReceiveBufferSize);
        readAhead.reserve(kReadAheadSize);
        pollTimer.setInterval(kLinePollIntervalMs);
    }

    // Emits OnComm with code as CommEvent. Returns false when a handler destroyed the component;
    // then nothing of it may be touched any more.
    bool raise(int code) {
        const QPointer<SerialComponent> alive(q);
        const int previous = commEvent;
        commEvent = code;
        Q_EMIT q->OnComm();
        if (!alive) {
            return false;
        }
        commEvent = previous;
        return true;
    }

    qsizetype queued() const { return sendQueue.size() - sendHead; }

    std::optional<char> replacement() const {
        if (parityReplace.isEmpty()) {
            return std::nullopt;
        }
        return parityReplace[0].toLatin1();
    }

    void pauseReading() {
        readPaused = true;
        device->setReadNotification(false);
        updatePollTimer();
    }

    qsizetype readAheadCount() const { return readAhead.size() - readAheadHead; }
    qsizetype readAheadRoom() const { return kReadAheadSize - readAheadCount() - decoder.held(); }

    // After the receive buffer gave room: what was read ahead moves on (next turn), and the
    // device is read again while the read-ahead has room.
    void resumeReadingIfRoom() {
        if (readAheadCount() > 0 && received.size() < kReceiveBufferSize) {
            postDeliver();
        }
        if (open && readPaused && readAheadRoom() > 0) {
            readPaused = false;
            device->setReadNotification(true);
            updatePollTimer();
        }
    }

    // A device that announces its changes is idle without a timer, unless reading is paused:
    // then nothing else would notice it vanish.
    void updatePollTimer() {
        if (open && (readPaused || !device->announcesLineChanges())) {
            if (!pollTimer.isActive()) {
                pollTimer.start();
            }
        } else {
            pollTimer.stop();
        }
    }

    // Without a poll, error counts are looked at when bytes arrive, the only time they change.
    void checkCountsAfterRead() {
        if (open && lastSnapshot.counters && !pollTimer.isActive()) {
            onPoll();
        }
    }

    // Bytes that must follow everything read so far (a parity mark cut off by a close or a
    // settings change, kept as the bytes that arrived).
    void keepHeldBytes() {
        const QByteArray held = decoder.takeHeld();
        if (!held.isEmpty()) {
            readAhead.append(held);
            postDeliver();
        }
    }

    void postDeliver() {
        if (deliverPosted) {
            return;
        }
        deliverPosted = true;
        QMetaObject::invokeMethod(
            q,
            [component = q] {
                Impl& self = *component->d;
                self.deliverPosted = false;
                if (self.deliver()) {
                    self.resumeReadingIfRoom();
                }
            },
            Qt::QueuedConnection);
    }

    // Moves read-ahead bytes into the receive buffer, at most its room at a time, with a receive
    // event for each move that reaches the threshold. false: a handler destroyed the component.
    // The events raised here form one run: inReceiveRun holds while they are raised, and
    // receiveRunEnded follows the last one.
    bool deliver() {
        const bool outerRun = inReceiveRun;
        inReceiveRun = true;
        bool raised = false;
        for (int chunk = 0; chunk < kChunksPerTurn; ++chunk) {
            const qsizetype count =
                std::min<qsizetype>(kReceiveBufferSize - received.size(), readAheadCount());
            if (count <= 0) {
                break;
            }
            received.append(readAhead.constData() + readAheadHead, count);
            readAheadHead += count;
            if (readAheadHead == readAhead.size()) {
                readAhead.clear();
                readAheadHead = 0;
            }
            if (thresholdReached()) {
                raised = true;
                if (!raise(comEvReceive)) {
                    return false;
                }
            }
        }
        inReceiveRun = outerRun;
        if (readAheadCount() > 0 && received.size() < kReceiveBufferSize) {
            postDeliver();
        }
        if (raised) {
            const QPointer<SerialComponent> alive(q);
            Q_EMIT q->receiveRunEnded();
            return !alive.isNull();
        }
        return true;
    }

    bool thresholdReached() const { return rThreshold > 0 && received.size() >= rThreshold; }

    // A receive event on the next event-loop turn when the waiting bytes reach the threshold:
    // after a read that left enough behind, or a new threshold. Never raised from inside the
    // call that caused it, so a handler reading Input is not re-entered.
    void postReceiveCheck() {
        if (receiveCheckPosted || !thresholdReached()) {
            return;
        }
        receiveCheckPosted = true;
        QMetaObject::invokeMethod(
            q,
            [component = q] {
                Impl& self = *component->d;
                self.receiveCheckPosted = false;
                if (self.thresholdReached()) {
                    self.raise(comEvReceive);
                }
            },
            Qt::QueuedConnection);
    }

    enum class ReadOutcome { Done, Gone, Destroyed };

    // Reads what the device has into the read-ahead, until it is full or the device has no
    // more for now.
    ReadOutcome readAheadOfBuffer() {
        for (int round = 0; round < kReadsPerWakeup; ++round) {
            const qsizetype room = readAheadRoom();
            if (room <= 0) {
                return ReadOutcome::Done;
            }
            if (readAheadHead > 0) {
                // Only when the handler lags: the unread rest moves to the front.
                readAhead.remove(0, readAheadHead);
                readAheadHead = 0;
            }
            const bool marked = settings.parityEnabled();
            const qsizetype had = readAhead.size();
            qint64 count = 0;
            if (marked) {
                rawRead.resize(room);
                count = device->read(rawRead.data(), room);
            } else {
                // Unmarked bytes go straight in: no per-byte work on the common path.
                readAhead.resize(had + room);
                count = device->read(readAhead.data() + had, room);
                readAhead.resize(had + std::max<qint64>(count, 0));
            }
            if (count == SerialDevice::kGone) {
                return ReadOutcome::Gone;
            }
            if (count == 0) {
                return ReadOutcome::Done;
            }
            if (marked) {
                const ParityMarkDecoder::Counts marks =
                    decoder.decode(rawRead.constData(), count, replacement(), readAhead);
                // Where the device counts errors, the poll raises them; otherwise the marks do.
                if (!lastSnapshot.counters) {
                    if (marks.breaks > 0 && !raise(comEventBreak)) {
                        return ReadOutcome::Destroyed;
                    }
                    if (marks.badBytes > 0 && !raise(comEventRxParity)) {
                        return ReadOutcome::Destroyed;
                    }
                    if (!open) {
                        return ReadOutcome::Done;
                    }
                }
            }
        }
        return ReadOutcome::Done;
    }

    void onReadable() {
        if (!open) {
            return;
        }
        const ReadOutcome outcome = readAheadOfBuffer();
        if (outcome == ReadOutcome::Destroyed) {
            return;
        }
        if (outcome == ReadOutcome::Gone) {
            // What was read before stays and is still delivered.
            deviceGone();
        }
        if (!deliver()) {
            return;
        }
        if (open && readAheadRoom() <= 0) {
            pauseReading();
        }
    }

    // Moves the send queue to the device as far as it takes it. false: the device vanished.
    bool flushOutput() {
        while (sendHead < sendQueue.size()) {
            const qint64 count =
                device->write(sendQueue.constData() + sendHead, sendQueue.size() - sendHead);
            if (count == SerialDevice::kGone) {
                deviceGone();
                return false;
            }
            if (count == 0) {
                break;
            }
            sendHead += count;
        }
        if (sendHead == sendQueue.size()) {
            sendQueue.clear();
            sendHead = 0;
            device->setWriteNotification(false);
            Q_EMIT q->sendQueueEmpty();
        } else {
            if (sendHead >= kCompactAfter) {
                sendQueue.remove(0, sendHead);
                sendHead = 0;
            }
            device->setWriteNotification(true);
        }
        return true;
    }

    int outBufferCount() const {
        const qint64 count = queued() + (open ? device->pendingOutput() : 0);
        return int(std::min<qint64>(count, kMax16Bit));
    }

    // Bytes in the send queue move on the device's write notification; the wake is for what
    // the device itself holds, and for a send event that is due.
    void updateDrainWake() {
        const int pending = open ? device->pendingOutput() : 0;
        if (!open || (pending == 0 && !sendArmed)) {
            drainWake.stop();
            return;
        }
        // The level waited for: empty, or below SThreshold while a send event is due.
        const qint64 target = sendArmed ? std::max(sThreshold - 1, 0) : 0;
        const qint64 toDrain = std::max<qint64>(queued() + pending - target, 0);
        drainWake.start(std::min<std::chrono::nanoseconds>(toDrain * characterTime(settings),
                                                           kLongestDrainLook));
    }

    void onOutputProgress() {
        if (!open) {
            drainWake.stop();
            return;
        }
        if (!flushOutput()) {
            return;
        }
        if (sendArmed && (sThreshold == 0 || outBufferCount() < sThreshold)) {
            sendArmed = false;
            if (sThreshold > 0 && !raise(comEvSend)) {
                return;
            }
        }
        updateDrainWake();
    }

    void onPoll() {
        if (!open) {
            return;
        }
        if (!device->stillThere()) {
            deviceGone();
            return;
        }
        const LineSnapshot now{device->modemLines(), device->counters()};
        const QList<int> events = lineEvents(lastSnapshot, now);
        const bool linesMoved = now.lines != lastSnapshot.lines;
        lastSnapshot = now;
        if (linesMoved) {
            Q_EMIT q->lineSignalsChanged();
        }
        for (const int code : events) {
            if (!raise(code) || !open) {
                return;
            }
        }
    }

    void closeDevice() {
        pollTimer.stop();
        drainWake.stop();
        device->close();
        open = false;
        sendQueue.clear();
        sendHead = 0;
        sendArmed = false;
        readPaused = false;
        keepHeldBytes();
        Q_EMIT q->lineSignalsChanged();
    }

    // The user's close: nothing of this session waits for the next one, whose first read must
    // not find a full buffer.
    void closeAndEmpty() {
        closeDevice();
        received.clear();
        readAhead.clear();
        readAheadHead = 0;
        decoder.reset();
    }

    // The device is gone: stop everything at once (a hung-up tty would keep the loop busy),
    // keep what was received, and tell the handler once control is back in the event loop.
    void deviceGone() {
        if (!open) {
            return;
        }
        closeDevice();
        vanished = true;
        QMetaObject::invokeMethod(
            q, [component = q] { component->d->raise(comEventDeviceGone); }, Qt::QueuedConnection);
    }

    QString pathFor(int port) const {
        return resolver ? resolver(port) : PortMap::devicePathFor(port);
    }

    void openDevice() { openPath(pathFor(commPort)); }

    void openPath(const QString& path) {
        device->open(path, settings, handshaking, dtr, rts);
        open = true;
        vanished = false;
        devicePath = path;
        decoder.reset();
        sendQueue.clear();
        sendHead = 0;
        sendArmed = false;
        lastSnapshot = LineSnapshot{device->modemLines(), device->counters()};
        // What a vanished device left behind belongs to the old session.
        received.clear();
        readAhead.clear();
        readAheadHead = 0;
        readPaused = false;
        device->setReadNotification(true);
        updatePollTimer();
        Q_EMIT q->portOpened();
        Q_EMIT q->lineSignalsChanged();
    }
};

SerialComponent::SerialComponent(std::unique_ptr<SerialDevice> device, PortResolver resolver,
                                 QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, std::move(device), std::move(resolver))) {
    connect(d->device.get(), &SerialDevice::readyRead, this, [this] {
        const QPointer<SerialComponent> alive(this);
        d->onReadable();
        if (alive) {
            d->checkCountsAfterRead();
        }
    });
    connect(d->device.get(), &SerialDevice::readyWrite, this, [this] { d->onOutputProgress(); });
    connect(d->device.get(), &SerialDevice::statusChanged, this, [this] {
        const QPointer<SerialComponent> alive(this);
        d->onPoll();
        // The device may have found that it cannot announce after all (a driver refusing the
        // line wait).
        if (alive) {
            d->updatePollTimer();
        }
    });
    connect(d->device.get(), &SerialDevice::progress, this, &SerialComponent::deviceProgress);
    connect(d->device.get(), &SerialDevice::settingRefused, this, [this](const QString& text) {
        if (d->open) {
            // The text is there for the handler of this one event only.
            d->refusal = text;
            if (d->raise(comEventSettingRefused)) {
                d->refusal.clear();
            }
        }
    });
    connect(&d->pollTimer, &QTimer::timeout, this, [this] { d->onPoll(); });
    connect(&d->drainWake, &PreciseTimer::timeout, this, [this] { d->onOutputProgress(); });
}

SerialComponent::~SerialComponent() {
    if (d->open) {
        d->closeAndEmpty();
    }
}

bool SerialComponent::PortOpen() const {
    return d->open;
}

void SerialComponent::setPortOpen(bool open) {
    if (open == d->open) {
        return;
    }
    if (open) {
        d->openDevice();
    } else {
        d->closeAndEmpty();
    }
}

void SerialComponent::reopenDevice() {
    if (!d->open) {
        // A reconnect continues the session: what was received and not yet taken stays.
        const QString path = d->devicePath;
        const QByteArray kept = d->received;
        d->openPath(path);
        d->received = kept;
        if (d->received.size() >= kReceiveBufferSize) {
            d->pauseReading();
        }
        d->postReceiveCheck();
    }
}

int SerialComponent::CommPort() const {
    return d->commPort;
}

void SerialComponent::setCommPort(int port) {
    PortMap::checkPortNumber(port);
    if (d->open && port != d->commPort) {
        throw Failure(kPortStateWrong,
                      QStringLiteral("The port number cannot change to %1 while COM%2 is open; "
                                     "close the port first.")
                          .arg(port)
                          .arg(d->commPort));
    }
    d->commPort = port;
}

QString SerialComponent::Settings() const {
    return formatSettings(d->settings);
}

void SerialComponent::setSettings(const QString& settings) {
    const LineSettings parsed = parseSettings(settings);
    if (d->open) {
        d->device->configure(parsed, d->handshaking);
    }
    if (parsed.parityEnabled() != d->settings.parityEnabled()) {
        d->keepHeldBytes();
    }
    d->settings = parsed;
}

int SerialComponent::Handshaking() const {
    return handshakingCode(d->handshaking);
}

void SerialComponent::setHandshaking(int code) {
    const lumarc::Handshaking handshaking = handshakingFromCode(code);
    if (d->open) {
        d->device->configure(d->settings, handshaking);
    }
    d->handshaking = handshaking;
}

void SerialComponent::setOutput(const QString& text) {
    setOutput(text.toLatin1());
}

void SerialComponent::setOutput(const QByteArray& bytes) {
    if (!d->open) {
        throw Failure(
            kPortStateWrong,
            QStringLiteral("Cannot send to COM%1: the port is not open.").arg(d->commPort));
    }
    if (bytes.isEmpty()) {
        return;
    }
    if (d->sThreshold > 0 && d->outBufferCount() + bytes.size() >= d->sThreshold) {
        d->sendArmed = true;
    }
    d->sendQueue.append(bytes);
    if (!d->flushOutput()) {
        throw Failure(kDeviceFailure,
                      deviceFailureText(QStringLiteral("send to"), d->devicePath, EIO));
    }
    d->updateDrainWake();
}

QByteArray SerialComponent::Input() {
    const qsizetype available = d->received.size();
    const qsizetype count =
        d->inputLen > 0 ? std::min<qsizetype>(d->inputLen, available) : available;
    // A copy out, so the buffer keeps its allocation for the next arrival.
    QByteArray out(d->received.constData(), count);
    d->received.remove(0, count);
    d->resumeReadingIfRoom();
    d->postReceiveCheck();
    return out;
}

int SerialComponent::InBufferCount() const {
    return int(d->received.size());
}

bool SerialComponent::inReceiveRun() const {
    return d->inReceiveRun;
}

int SerialComponent::readAheadCount() const {
    return int(d->readAheadCount() + d->decoder.held());
}

int SerialComponent::InputLen() const {
    return d->inputLen;
}

void SerialComponent::setInputLen(int length) {
    check16Bit(QStringLiteral("input length"), length);
    d->inputLen = length;
}

int SerialComponent::RThreshold() const {
    return d->rThreshold;
}

void SerialComponent::setRThreshold(int threshold) {
    check16Bit(QStringLiteral("receive threshold"), threshold);
    d->rThreshold = threshold;
    d->postReceiveCheck();
}

int SerialComponent::SThreshold() const {
    return d->sThreshold;
}

void SerialComponent::setSThreshold(int threshold) {
    check16Bit(QStringLiteral("send threshold"), threshold);
    d->sThreshold = threshold;
    d->sendArmed = threshold > 0 && d->outBufferCount() >= threshold;
    d->updateDrainWake();
}

QString SerialComponent::ParityReplace() const {
    return d->parityReplace;
}

void SerialComponent::setParityReplace(const QString& replacement) {
    if (replacement.size() > 1 || (replacement.size() == 1 && replacement[0].unicode() > 0xFF)) {
        refuseValue(QStringLiteral("The parity replacement \"%1\" is not valid: it must be one "
                                   "character of the single-byte code page, or empty for none.")
                        .arg(replacement));
    }
    d->parityReplace = replacement;
}

bool SerialComponent::DTREnable() const {
    return d->dtr;
}

void SerialComponent::setDTREnable(bool enable) {
    d->dtr = enable;
    if (d->open) {
        d->device->setDtr(enable);
    }
    Q_EMIT lineSignalsChanged();
}

bool SerialComponent::RTSEnable() const {
    return d->rts;
}

void SerialComponent::setRTSEnable(bool enable) {
    d->rts = enable;
    if (d->open) {
        d->device->setRts(enable);
    }
    Q_EMIT lineSignalsChanged();
}

void SerialDevice::setBreak(bool /*on*/) {
    throw Failure(kDeviceFailure, QStringLiteral("This device cannot send a break."));
}

void SerialComponent::sendBreak(int ms) {
    if (!d->open) {
        throw Failure(QStringLiteral("A break can be sent only while the port is open."));
    }
    d->device->setBreak(true);
    const int breakNumber = ++d->breaks;
    QTimer::singleShot(ms, this, [this, breakNumber] {
        if (d->open && breakNumber == d->breaks) {
            FailureTrap trap;
            trap.attempt([this] { d->device->setBreak(false); });
        }
    });
}

bool SerialComponent::CDHolding() const {
    const auto lines = d->open ? d->device->modemLines() : std::nullopt;
    return lines && lines->cd;
}

bool SerialComponent::CTSHolding() const {
    const auto lines = d->open ? d->device->modemLines() : std::nullopt;
    return lines && lines->cts;
}

bool SerialComponent::DSRHolding() const {
    const auto lines = d->open ? d->device->modemLines() : std::nullopt;
    return lines && lines->dsr;
}

std::optional<ModemLines> SerialComponent::modemLines() const {
    return d->open ? d->device->modemLines() : std::nullopt;
}

int SerialComponent::OutBufferCount() const {
    return d->outBufferCount();
}

int SerialComponent::CommEvent() const {
    return d->commEvent;
}

bool SerialComponent::deviceVanished() const {
    return !d->open && d->vanished;
}

QString SerialComponent::deviceFailure() const {
    const QString text = d->device->failureText();
    return text.isEmpty() ? d->refusal : text;
}

bool SerialComponent::deviceNeverConnected() const {
    return !d->open && d->vanished && d->device->neverConnected();
}

QString SerialComponent::deviceFailureCause() const {
    return d->device->failureCause();
}

bool SerialComponent::deviceConnecting() const {
    return d->open && d->device->connecting();
}

QString SerialComponent::pathToOpen() const {
    return d->pathFor(d->commPort);
}

QString SerialComponent::devicePath() const {
    return d->devicePath;
}

}  // namespace lumarc
