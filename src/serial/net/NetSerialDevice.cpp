/*
 * Runs a serial port over a TCP socket without blocking, as a state machine driven by socket
 * signals and timers. A connection goes from Connecting to Ready, for rfc2217 by way of
 * Negotiating, and a failure in any of these leads to Gone. Incoming bytes pass through pull(),
 * and the session if there is one, into rx_, from which read() takes them. Outgoing bytes wait in
 * pending_ until the port is ready and output is not suspended. Listeners may call back into the
 * device from a signal, so several methods test socket_ again after emitting. A router at the end
 * picks this device or another one by the path.
 */
#include "serial/net/NetSerialDevice.h"

#include "common/Failure.h"
#include "serial/ForwardingSerialDevice.h"
#include "serial/SerialFailures.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>

namespace lumarc {

namespace {

// How long a closing connection may take to hand its last requests to the server.
constexpr int kCloseLingerMs = 2000;
// Bytes taken from the socket in one go.
constexpr qsizetype kPullChunk = qsizetype(16) * 1024;
// More than this unsent (the data window, requests and answers) means the server reads nothing.
constexpr qint64 kMaxUnsent = 8 * kNetWriteWindow;

// Gives the common errors a plain wording; the socket's own text is used for a network error and
// for those not listed.
QString socketCause(QAbstractSocket::SocketError error, const QString& detail) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral(
                "the connection was refused (is the server running there, and is the port "
                "number right?)");
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("no host of that name was found");
        case QAbstractSocket::RemoteHostClosedError:
            return QStringLiteral("the server closed the connection");
        case QAbstractSocket::NetworkError:
            return QStringLiteral("the network cannot reach the host (%1)").arg(detail);
        default:
            return detail;
    }
}

}  // namespace

// The two timers with interval 0 move a signal to the next turn of the event loop and merge
// several requests into one. Delivery tests its condition again when it fires, because the bytes
// may have been read or the notification switched off since.
NetSerialDevice::NetSerialDevice() {
    answerTimer_.setSingleShot(true);
    slowTimer_.setSingleShot(true);
    slowTimer_.setInterval(kSlowConnectMs);
    deliveryTimer_.setSingleShot(true);
    deliveryTimer_.setInterval(0);
    statusTimer_.setSingleShot(true);
    statusTimer_.setInterval(0);
    connect(&statusTimer_, &QTimer::timeout, this, &SerialDevice::statusChanged);
    connect(&answerTimer_, &QTimer::timeout, this, &NetSerialDevice::onAnswerTimeout);
    connect(&slowTimer_, &QTimer::timeout, this, &NetSerialDevice::onSlowConnect);
    connect(&deliveryTimer_, &QTimer::timeout, this, [this] {
        if (readNotification_ && available() > 0) {
            Q_EMIT readyRead();
        }
    });
}

NetSerialDevice::~NetSerialDevice() {
    close();
}

// Both checks that can throw come after close() and before the fields are set, so a refused path
// leaves the device closed.
void NetSerialDevice::open(const QString& path, const LineSettings& settings,
                           Handshaking handshaking, bool dtr, bool rts) {
    close();
    const DeviceUrl url = parseDeviceUrl(path);
    if (url.protocol == NetProtocol::Rfc2217 && handshaking == Handshaking::XonRts) {
        throw Failure(kInvalidPropertyValue,
                      QStringLiteral("The flow control Xon/RTS is not supported by %1 (a network "
                                     "port has one kind of flow control at a time: choose "
                                     "Xon/Xoff or RTS).")
                          .arg(path));
    }
    url_ = url;
    path_ = path.trimmed();
    settings_ = settings;
    handshaking_ = handshaking;
    dtr_ = dtr;
    rts_ = rts;
    settingsSent_ = false;
    failureText_.clear();
    failureCause_.clear();
    neverConnected_ = false;
    rx_.clear();
    rxHead_ = 0;
    pending_.clear();
    session_ = url_.protocol == NetProtocol::Rfc2217
                   ? std::make_unique<ComPortSession>(path_, url_.ignoreSetControl)
                   : nullptr;

    socket_ = std::make_unique<QTcpSocket>();
    // Beyond this the socket stops reading, so TCP holds a fast sender instead of memory.
    socket_->setReadBufferSize(kNetReadLimit);
    QTcpSocket* socket = socket_.get();
    connect(socket, &QAbstractSocket::connected, this, &NetSerialDevice::onConnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &NetSerialDevice::onSocketError);
    connect(socket, &QIODevice::readyRead, this, &NetSerialDevice::onSocketReadable);
    connect(socket, &QIODevice::bytesWritten, this, &NetSerialDevice::onBytesWritten);
    // State and timers are set before connectToHost(), so a slot that runs for this socket finds
    // Connecting. In Closed, fail() would ignore the error.
    state_ = State::Connecting;
    answerTimer_.start(url_.timeoutSeconds * 1000);
    slowTimer_.start();
    // Name lookup and connect run in the event loop; nothing here waits for the network.
    socket->connectToHost(url_.host, url_.port);
}

// Safe to repeat: without a socket it just resets the state. The failure texts are kept until the
// next open().
void NetSerialDevice::close() {
    answerTimer_.stop();
    slowTimer_.stop();
    deliveryTimer_.stop();
    statusTimer_.stop();
    if (socket_) {
        // Taking the socket out of the member first makes isOpen() false at once, and cutting its
        // signals keeps the steps below from calling back into this device.
        std::unique_ptr<QTcpSocket> socket = std::move(socket_);
        socket->disconnect(this);
        if (state_ == State::Ready && session_) {
            // The server drops what it still holds for the line either way.
            socket->write(session_->requestPurge());
        }
        // Never deleted at once (close() may be reached from inside one of its signals), and
        // never left behind: at the latest the application takes it down.
        socket->setParent(QCoreApplication::instance());
        // Only a port that was ready gets a lingering end, so that the purge and earlier requests
        // can still leave. A connection still being made, or already gone, is aborted.
        if (state_ == State::Ready && socket->state() == QAbstractSocket::ConnectedState) {
            // The last requests still reach the server; the socket ends itself.
            QTcpSocket* closing = socket.release();
            // Owned by the application meanwhile, so a program that ends first still frees it.
            closing->setParent(QCoreApplication::instance());
            connect(closing, &QAbstractSocket::disconnected, closing, &QObject::deleteLater);
            // The socket is the context of this timer, so if it is deleted after a normal
            // disconnect the lambda does not run on a dead pointer.
            QTimer::singleShot(kCloseLingerMs, closing, [closing] {
                closing->abort();
                closing->deleteLater();
            });
            closing->disconnectFromHost();
        } else {
            socket->abort();
            socket.release()->deleteLater();
        }
    }
    session_.reset();
    pending_.clear();
    state_ = State::Closed;
    endProgress();
}

void NetSerialDevice::configure(const LineSettings& settings, Handshaking handshaking) {
    if (!socket_ || !session_) {
        // socket:// carries bytes only; the far end keeps its own settings.
        return;
    }
    if (handshaking == Handshaking::XonRts) {
        throw Failure(kInvalidPropertyValue,
                      QStringLiteral("The flow control Xon/RTS is not supported by %1 (a network "
                                     "port has one kind of flow control at a time: choose "
                                     "Xon/Xoff or RTS).")
                          .arg(path_));
    }
    settings_ = settings;
    handshaking_ = handshaking;
    // Before the settings were sent they are only stored; afterSession() sends the stored values,
    // so a change made while connecting needs no request of its own.
    if (settingsSent_) {
        sendControl(session_->requestSettings(settings, handshaking));
    }
}

void NetSerialDevice::onConnected() {
    if (!session_) {
        becomeReady();
        return;
    }
    // The timer is restarted directly, not through armAnswerTimer(), which would leave the still
    // running connect timer as it is. Negotiation thus gets a full period of its own.
    state_ = State::Negotiating;
    socket_->write(session_->start());
    answersAtArm_ = session_->answersSeen();
    answerTimer_.start(url_.timeoutSeconds * 1000);
}

void NetSerialDevice::failToConnect(const QString& cause) {
    fail(QStringLiteral("Cannot connect to %1 for %2: %3.").arg(url_.endpoint(), path_, cause),
         cause);
}

void NetSerialDevice::onSocketError() {
    if (!socket_) {
        return;
    }
    // The cause is taken before pull(), which can end in fail() and abort the socket.
    const QAbstractSocket::SocketError error = socket_->error();
    const QString cause = socketCause(error, socket_->errorString());
    // What arrived before the drop is still read first.
    pull(true);
    // pull() may have changed the state: the last answers can make the port Ready, and a protocol
    // error makes it Gone. In Gone the fail() below returns at once, so the first reason stands.
    if (state_ == State::Ready) {
        fail(QStringLiteral("The connection to %1 for %2 was lost: %3. The port is closed; "
                            "everything received before is kept. Open the port again to "
                            "reconnect.")
                 .arg(url_.endpoint(), path_, cause),
             cause);
    } else {
        failToConnect(cause);
    }
}

void NetSerialDevice::onSocketReadable() {
    pull();
    if (readNotification_ && available() > 0) {
        Q_EMIT readyRead();
    }
}

void NetSerialDevice::pull(bool everything) {
    if (!socket_) {
        return;
    }
    // The part already read is cut off once it is at least half of the buffer, so no cut moves
    // more bytes than it frees. With 100 bytes held, a head of 40 is left alone and a head of 50
    // is cut.
    if (rxHead_ > 0 && rxHead_ >= rx_.size() / 2) {
        rx_.remove(0, rxHead_);
        rxHead_ = 0;
    }
    // The limit is tested before each chunk, so a raw port can go over it by almost one chunk:
    // 65535 bytes waiting plus 16384 make 81919. socket_ is tested each round because a listener
    // called from afterSession() may close the device.
    while ((everything || available() < kNetReadLimit) && socket_ &&
           socket_->bytesAvailable() > 0) {
        // Sized anew each round, since flushPending() and write() use the same scratch buffer and
        // can run inside afterSession().
        scratch_.resize(kPullChunk);
        const qint64 got = socket_->read(scratch_.data(), kPullChunk);
        if (got <= 0) {
            break;
        }
        if (!session_) {
            rx_.append(scratch_.constData(), got);
            continue;
        }
        QByteArray reply;
        session_->receive(scratch_.constData(), got, rx_, reply);
        if (!reply.isEmpty()) {
            socket_->write(reply);
            // Answers do not pass through the write window, so a server that asks without reading
            // would let the socket's buffer grow without end. The bound is 8 * 32768 = 262144
            // bytes.
            if (socket_->bytesToWrite() > kMaxUnsent) {
                fail(QStringLiteral("The server at %1 for %2 keeps sending requests but does not "
                                    "read the answers. The connection is closed.")
                         .arg(url_.endpoint(), path_),
                     QStringLiteral("the server does not read the answers"));
                return;
            }
        }
        afterSession();
    }
}

// Runs after each received chunk and acts on what the session learned from it. A protocol error
// comes first because it ends the connection whatever else arrived.
void NetSerialDevice::afterSession() {
    if (!session_ || state_ == State::Gone) {
        return;
    }
    if (!session_->protocolError().isEmpty()) {
        fail(QStringLiteral("The server at %1 for %2 broke the Telnet protocol: %3. The "
                            "connection is closed.")
                 .arg(url_.endpoint(), path_, session_->protocolError()),
             session_->protocolError());
        return;
    }
    const QStringList refusals = session_->takeRefusals();
    if (state_ == State::Negotiating) {
        if (!refusals.isEmpty()) {
            fail(refusals.first(), refusals.first());
            return;
        }
        if (session_->comPortRefused()) {
            failToConnect(QStringLiteral(
                "the server refused serial port control (RFC 2217); for a plain TCP port use "
                "socket://"));
            return;
        }
        // settingsSent_ makes this happen once, although the test is reached with every chunk.
        // From here on, configure(), setDtr() and setRts() send their requests themselves.
        if (session_->comPortAccepted() && !settingsSent_) {
            settingsSent_ = true;
            QByteArray requests = session_->requestSettings(settings_, handshaking_);
            requests += session_->requestNotifications();
            requests += session_->requestDtr(dtr_);
            requests += session_->requestRts(rts_);
            sendControl(requests);
        }
        if (settingsSent_ && !session_->awaitingAnswers()) {
            becomeReady();
        }
        return;
    }
    for (const QString& text : refusals) {
        Q_EMIT settingRefused(text);
        // A listener may have closed the device, which also destroys session_, used right below.
        if (!socket_) {
            return;
        }
    }
    if (session_->takeStatusChange()) {
        // While output is suspended write() puts bytes into pending_; this is where they leave
        // once the server allows output again.
        if (!session_->outputSuspended()) {
            flushPending();
        }
        scheduleStatus();
    }
}

void NetSerialDevice::becomeReady() {
    // Set first, because flushPending() does nothing in any other state.
    state_ = State::Ready;
    answerTimer_.stop();
    slowTimer_.stop();
    if (session_) {
        // Changes noted during negotiation are dropped here; the one status signal scheduled below
        // covers them.
        session_->takeStatusChange();
    }
    flushPending();
    endProgress();
    // The two calls above can emit signals whose listeners close the device, so both pointers are
    // tested again.
    if (socket_ && session_ && session_->awaitingAnswers()) {
        armAnswerTimer();
    }
    scheduleStatus();
}

// Requests go straight to the socket without escape(), and so they overtake data bytes still
// waiting in pending_.
void NetSerialDevice::sendControl(const QByteArray& request) {
    if (!socket_ || request.isEmpty()) {
        return;
    }
    socket_->write(request);
    armAnswerTimer();
}

// A running timer is left alone, so a steady flow of requests cannot keep pushing the timeout
// back.
void NetSerialDevice::armAnswerTimer() {
    if (session_ && !answerTimer_.isActive()) {
        answersAtArm_ = session_->answersSeen();
        answerTimer_.start(url_.timeoutSeconds * 1000);
    }
}

void NetSerialDevice::onAnswerTimeout() {
    if (!socket_) {
        return;
    }
    const QString seconds = QString::number(url_.timeoutSeconds);
    if (state_ == State::Connecting) {
        failToConnect(QStringLiteral("no answer within %1 s").arg(seconds));
        return;
    }
    if (state_ == State::Negotiating && !session_->comPortAccepted()) {
        failToConnect(QStringLiteral("the server did not agree to serial port control "
                                     "(RFC 2217) within %1 s (for a plain TCP port use "
                                     "socket://)")
                          .arg(seconds));
        return;
    }
    // Arriving answers do not stop the timer. It may therefore expire with nothing outstanding,
    // which is no failure.
    if (!session_ || !session_->awaitingAnswers()) {
        return;
    }
    // The timeout measures silence, not the total time. Armed at 12 answers and expiring at 15, it
    // starts again from 15; if the count is still 15 after another period, the connection fails.
    if (session_->answersSeen() != answersAtArm_) {
        // Answers are coming, only slowly: wait for the rest.
        armAnswerTimer();
        return;
    }
    fail(QStringLiteral("The server at %1 for %2 did not answer the port settings within %3 s. "
                        "The connection is closed.")
             .arg(url_.endpoint(), path_, seconds),
         QStringLiteral("the server did not answer the port settings within %1 s").arg(seconds));
}

// The timer runs from open() and is not restarted on connect, so the delay covers lookup, connect
// and negotiation together.
void NetSerialDevice::onSlowConnect() {
    if (state_ == State::Connecting || state_ == State::Negotiating) {
        progressShown_ = true;
        Q_EMIT progress(QStringLiteral("Connecting to %1…").arg(url_.endpoint()));
    }
}

void NetSerialDevice::endProgress() {
    if (progressShown_) {
        // Cleared before the signal, so a listener that calls close() does not cause a second one.
        progressShown_ = false;
        Q_EMIT progress(QString());
    }
}

// The first failure wins: in Gone or Closed a later one changes nothing. It can be reached from
// inside read(), so the end of the connection is announced on the next turn and not from here.
void NetSerialDevice::fail(const QString& text, const QString& cause) {
    if (state_ == State::Gone || state_ == State::Closed) {
        return;
    }
    failureText_ = text;
    failureCause_ = cause;
    // Must be worked out before the state is overwritten in the next line.
    neverConnected_ = state_ != State::Ready;
    state_ = State::Gone;
    answerTimer_.stop();
    slowTimer_.stop();
    pending_.clear();
    if (socket_) {
        // Signals are cut before abort() so that it does not call back in. The socket object
        // itself stays, because read() and stillThere() treat a missing one as closed, and the
        // bytes in rx_ are still to be read.
        socket_->disconnect(this);
        socket_->abort();
    }
    endProgress();
    if (readNotification_ && available() > 0) {
        scheduleDelivery();
    }
    scheduleStatus();
}

void NetSerialDevice::scheduleStatus() {
    if (!statusTimer_.isActive()) {
        statusTimer_.start();
    }
}

void NetSerialDevice::scheduleDelivery() {
    if (!deliveryTimer_.isActive()) {
        deliveryTimer_.start();
    }
}

// Returns 0 when nothing is there yet, and kGone only when the buffer is empty as well, so the end
// shows after the last byte. With 100 bytes waiting and maxSize 30 it returns 30, and rxHead_
// marks the 70 that remain.
qint64 NetSerialDevice::read(char* data, qint64 maxSize) {
    if (!socket_) {
        return kGone;
    }
    if (available() == 0) {
        pull();
    }
    const qint64 count = std::min<qint64>(maxSize, available());
    if (count == 0) {
        return state_ == State::Gone ? kGone : 0;
    }
    std::memcpy(data, rx_.constData() + rxHead_, size_t(count));
    rxHead_ += count;
    if (available() == 0) {
        rx_.clear();
        rxHead_ = 0;
        // pull() may have stopped at the read limit and left bytes in the socket that were already
        // signalled. Fetching them here keeps the transfer from stalling when the sender has
        // nothing new.
        pull();
    }
    if (available() > 0 && readNotification_) {
        // The reader may stop before taking everything; it hears again on the next turn.
        scheduleDelivery();
    }
    return count;
}

// May take less than offered: with 30000 bytes pending and 5000 given, the room is 2768 and that
// many are accepted. 0 means the window is full and the caller should wait for readyWrite().
qint64 NetSerialDevice::write(const char* data, qint64 size) {
    if (!socket_ || state_ == State::Gone) {
        return kGone;
    }
    const qint64 room = kNetWriteWindow - pendingOutput();
    // Room can be negative, because control requests waiting in the socket count as pending output
    // but are not held to the window.
    if (room <= 0) {
        return 0;
    }
    const qint64 count = std::min<qint64>(size, room);
    if (state_ != State::Ready || (session_ && session_->outputSuspended())) {
        // These bytes count as written; they are escaped later, in flushPending().
        pending_.append(data, count);
        return count;
    }
    if (session_) {
        scratch_.clear();
        session_->escape(data, count, scratch_);
        socket_->write(scratch_);
    } else {
        socket_->write(data, count);
    }
    return count;
}

void NetSerialDevice::flushPending() {
    if (!socket_ || state_ != State::Ready || pending_.isEmpty()) {
        return;
    }
    // The bytes are moved out before anything is emitted, so a listener that writes from
    // readyWrite() does not add to a buffer being sent.
    const QByteArray bytes = std::move(pending_);
    pending_.clear();
    if (session_) {
        scratch_.clear();
        session_->escape(bytes.constData(), bytes.size(), scratch_);
        socket_->write(scratch_);
    } else {
        socket_->write(bytes);
    }
    if (writeNotification_) {
        Q_EMIT readyWrite();
    }
}

void NetSerialDevice::onBytesWritten() {
    if (writeNotification_) {
        Q_EMIT readyWrite();
    }
}

// Counts both the bytes parked here and those the socket has not passed on. After a failure it is
// 0, so nobody waits for bytes that can no longer leave.
int NetSerialDevice::pendingOutput() const {
    if (!socket_ || state_ == State::Gone) {
        return 0;
    }
    return int(std::min<qint64>(pending_.size() + socket_->bytesToWrite(), INT_MAX));
}

void NetSerialDevice::setReadNotification(bool on) {
    readNotification_ = on;
    // Bytes already in the buffer cause no new socket signal, so they are announced from here.
    if (on && available() > 0) {
        scheduleDelivery();
    }
}

void NetSerialDevice::setWriteNotification(bool on) {
    writeNotification_ = on;
    if (on && socket_ && state_ != State::Gone && pendingOutput() < kNetWriteWindow) {
        // Room now: say so on the next turn, as a writable tty would.
        QTimer::singleShot(0, this, [this] {
            // Tested again because the notification may be switched off or the device closed
            // before the next turn.
            if (writeNotification_ && socket_) {
                Q_EMIT readyWrite();
            }
        });
    }
}

// The value is always kept. Until the settings are sent there is no request, since afterSession()
// will send the kept value; setRts() works the same way.
void NetSerialDevice::setDtr(bool on) {
    dtr_ = on;
    if (session_ && settingsSent_ && state_ != State::Gone) {
        sendControl(session_->requestDtr(on));
    }
}

void NetSerialDevice::setRts(bool on) {
    rts_ = on;
    if (session_ && settingsSent_ && state_ != State::Gone) {
        sendControl(session_->requestRts(on));
    }
}

void NetSerialDevice::setBreak(bool on) {
    if (!socket_ || state_ == State::Gone) {
        return;
    }
    if (!session_) {
        throw Failure(kDeviceFailure,
                      QStringLiteral("Cannot send a break on %1: a socket:// port carries bytes "
                                     "only (rfc2217:// controls the line).")
                          .arg(path_));
    }
    // Unlike DTR and RTS, a break is not remembered for later, so asking too early is an error and
    // not a delayed request.
    if (!settingsSent_) {
        throw Failure(kDeviceFailure,
                      QStringLiteral("Cannot send a break on %1: the connection to %2 is not "
                                     "made yet.")
                          .arg(path_, url_.endpoint()));
    }
    sendControl(session_->requestBreak(on));
}

std::optional<ModemLines> NetSerialDevice::modemLines() const {
    // The session outlives a failure until close(), so without the state test its last known lines
    // would pass for current ones.
    if (!session_ || state_ == State::Gone) {
        return std::nullopt;
    }
    return session_->modemLines();
}

std::optional<LineCounters> NetSerialDevice::counters() const {
    if (!session_ || state_ == State::Gone) {
        return std::nullopt;
    }
    return session_->counters();
}

// A lost connection still counts as present while unread bytes remain, which gives the reader the
// chance to take them.
bool NetSerialDevice::stillThere() {
    return socket_ && (state_ != State::Gone || available() > 0);
}

namespace {

// Opens network URLs with its own device and every other path with the other one.
class NetworkRouter : public ForwardingSerialDevice {
  public:
    // Signals of both devices are relayed from the start, so switching between them needs no
    // reconnecting. active_ is set from the member, as the parameter has been moved from, and this
    // relies on other_ being declared before it.
    explicit NetworkRouter(std::unique_ptr<SerialDevice> other)
        : other_(std::move(other)), active_(other_.get()) {
        relayFrom(net_);
        relayFrom(*other_);
    }

    void open(const QString& path, const LineSettings& settings, Handshaking handshaking, bool dtr,
              bool rts) override {
        // The old device is closed before the switch, so the two are not open together. If the new
        // open throws, active_ already points to the device that refused the path.
        active_->close();
        active_ = isDeviceUrl(path) ? static_cast<SerialDevice*>(&net_) : other_.get();
        active_->open(path, settings, handshaking, dtr, rts);
    }

  protected:
    SerialDevice& target() const override { return *active_; }

  private:
    NetSerialDevice net_;
    std::unique_ptr<SerialDevice> other_;
    SerialDevice* active_;
};

}  // namespace

// Takes ownership of other, which must not be null because the router dereferences it at once.
std::unique_ptr<SerialDevice> withNetworkDevices(std::unique_ptr<SerialDevice> other) {
    return std::make_unique<NetworkRouter>(std::move(other));
}

}  // namespace lumarc
