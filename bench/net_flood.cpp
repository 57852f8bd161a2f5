// A port on another machine under a flood, through a real ser2net (RFC 2217) over loopback.
//
// Receive: a far end writes CR LF text lines into a pty as fast as it can; ser2net serves the
// pty; the real main window (offscreen) has the port open on rfc2217://127.0.0.1:PORT and its
// capture log open. Baseline in the same run: the same ser2net and flood into a plain blocking
// socket reader. Transmit: the component sends the lines, paced by OutBufferCount as the text
// transmission paces itself, while a reader takes them off the pty. Baseline: a plain blocking
// socket writer into the same kind of ser2net. Prints MB/s of each, the ratios, and whether the
// log and the far end hold exactly the bytes sent.
//
// Usage: net_flood [mebibytes=16]
#include "BenchSupport.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "serial/net/ComPortSession.h"
#include "support/PtyPair.h"
#include "support/Ser2Net.h"
#include "support/TestSettings.h"
#include "terminal/frmTerminal.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace lumarc;
using lumarc::test::kMB;
using lumarc::test::kMiB;
using lumarc::test::PtyPair;
using lumarc::test::Ser2Net;

namespace {

constexpr int kDefaultMiB = 16;
constexpr int kLineLength = 64;
constexpr int kBlock = 64 * 1024;
constexpr int kGiveUpMs = 300000;
constexpr int kDoneCheckMs = 5;
constexpr double kGoalRatio = 0.5;
// The component is fed while less than this waits for the network.
constexpr int kSendLowWater = 16 * 1024;
constexpr int kSendChunk = 8 * 1024;

// The flood: numbered fixed-length lines ending CR LF, the same every time.
QByteArray floodBytes(qint64 total) {
    QByteArray out;
    out.reserve(total);
    char line[kLineLength + 1];
    for (long long number = 0; out.size() < total; ++number) {
        std::snprintf(line, sizeof line, "%010lld the quick brown fox jumps over the dog", number);
        std::memset(line + std::strlen(line), '.', size_t(kLineLength - 2 - std::strlen(line)));
        line[kLineLength - 2] = '\r';
        line[kLineLength - 1] = '\n';
        out.append(line, kLineLength);
    }
    out.truncate(total);
    return out;
}

// Writes all of bytes into fd from a thread of its own, waiting as it fills.
class Writer {
  public:
    Writer(int fd, const QByteArray& bytes)
        : thread_([fd, &bytes, this] {
              qsizetype done = 0;
              while (done < bytes.size() && !stop_) {
                  const ssize_t n =
                      ::write(fd, bytes.constData() + done,
                              size_t(std::min<qsizetype>(kBlock, bytes.size() - done)));
                  if (n > 0) {
                      done += n;
                  } else if (n < 0 && errno == EAGAIN) {
                      pollfd wait{fd, POLLOUT, 0};
                      ::poll(&wait, 1, 50);
                  } else if (!(n < 0 && errno == EINTR)) {
                      return;
                  }
              }
          }) {}
    ~Writer() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads from fd until total bytes arrived, in a thread of its own; keeps them.
class Reader {
  public:
    Reader(int fd, qint64 total)
        : thread_([fd, total, this] {
              QByteArray buffer(kBlock, Qt::Uninitialized);
              while (got.size() < total && !stop_) {
                  const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
                  if (n > 0) {
                      got.append(buffer.constData(), n);
                  } else if (n < 0 && errno == EAGAIN) {
                      pollfd wait{fd, POLLIN, 0};
                      ::poll(&wait, 1, 50);
                  } else if (!(n < 0 && errno == EINTR)) {
                      return;
                  }
              }
              done = true;
          }) {}
    ~Reader() { join(); }
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    void stop() { stop_ = true; }
    QByteArray got;
    std::atomic<bool> done{false};

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int connectLoopback(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// A plain socket to ser2net that asks for binary mode and com port control as the device does,
// so ser2net moves the data as it does for the device; it answers nothing after that.
int connectPlain(quint16 port) {
    const int fd = connectLoopback(port);
    ComPortSession session(QStringLiteral("baseline"));
    const QByteArray opening = session.start();
    if (::send(fd, opening.constData(), size_t(opening.size()), 0) != opening.size()) {
        std::perror("send");
        std::exit(1);
    }
    return fd;
}

double seconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

// ser2net's own pace: the flood from the pty into a plain socket reader.
double plainReceiveMBps(const QByteArray& flood) {
    PtyPair pty;
    Ser2Net server(pty.slavePath());
    const int fd = connectPlain(server.port());
    QThread::msleep(200);  // ser2net opens the tty once the connection is in
    QElapsedTimer clock;
    clock.start();
    qint64 received = 0;
    {
        Writer writer(pty.masterFd(), flood);
        QByteArray buffer(kBlock, Qt::Uninitialized);
        // The stream carries ser2net's few negotiation bytes before the data.
        while (received < flood.size() && clock.elapsed() < kGiveUpMs) {
            const ssize_t n = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
            if (n <= 0) {
                break;
            }
            received += n;
        }
    }
    const double rate = double(flood.size()) / kMB / seconds(clock);
    ::close(fd);
    return rate;
}

// ser2net's own pace the other way: a plain socket writer, the pty read at the far end.
double plainTransmitMBps(const QByteArray& flood) {
    PtyPair pty;
    Ser2Net server(pty.slavePath());
    const int fd = connectPlain(server.port());
    QThread::msleep(200);
    QElapsedTimer clock;
    clock.start();
    Reader reader(pty.masterFd(), flood.size());
    for (qsizetype done = 0; done < flood.size();) {
        const ssize_t n = ::send(fd, flood.constData() + done,
                                 size_t(std::min<qsizetype>(kBlock, flood.size() - done)), 0);
        if (n <= 0) {
            break;
        }
        done += n;
    }
    while (!reader.done && clock.elapsed() < kGiveUpMs) {
        QThread::msleep(1);
    }
    const double rate = double(reader.got.size()) / kMB / seconds(clock);
    reader.stop();
    reader.join();
    ::close(fd);
    return rate;
}

struct Result {
    double mbps = 0;
    bool exact = false;
};

// The main window receiving the flood through ser2net with its capture log open.
Result windowReceive(const QByteArray& flood, const QString& logPath) {
    QFile::remove(logPath);
    test::BenchPrompts prompts(logPath, kAnswerOk);
    PtyPair pty;
    Ser2Net server(pty.slavePath());
    const QString url = server.url();
    frmTerminal window(makeSystemSerialDevice(), prompts, {}, [url](int) { return url; });
    window.setEndProgram([] {});
    window.show();
    window.findChild<QAction*>(QStringLiteral("mnuOpenLog"))->trigger();
    window.togglePortOpen();
    // Connected and negotiated before the clock starts, as the baseline's socket is.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    QEventLoop loop;
    QTimer done;
    done.setInterval(kDoneCheckMs);
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (QFileInfo(logPath).size() >= flood.size()) {
            loop.quit();
        }
    });
    QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
    Result result;
    QElapsedTimer clock;
    clock.start();
    {
        Writer writer(pty.masterFd(), flood);
        done.start();
        loop.exec();
        done.stop();
    }
    result.mbps = double(QFileInfo(logPath).size()) / kMB / seconds(clock);
    window.togglePortOpen();
    window.findChild<QAction*>(QStringLiteral("mnuCloseLog"))->trigger();
    QFile file(logPath);
    result.exact = file.open(QIODevice::ReadOnly) && file.readAll() == flood;
    if (prompts.count > 0) {
        std::printf("prompts: %d\n", prompts.count);
    }
    return result;
}

// The component sending the flood through ser2net, fed as OutBufferCount drains.
Result componentTransmit(const QByteArray& flood) {
    PtyPair pty;
    Ser2Net server(pty.slavePath());
    const QString url = server.url();
    SerialComponent serial(makeSystemSerialDevice(), [url](int) { return url; });
    serial.setPortOpen(true);
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    Result result;
    QElapsedTimer clock;
    clock.start();
    Reader reader(pty.masterFd(), flood.size());
    qsizetype sent = 0;
    QEventLoop loop;
    QTimer feed;
    feed.setInterval(0);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        while (sent < flood.size() && serial.OutBufferCount() < kSendLowWater) {
            const qsizetype count = std::min<qsizetype>(kSendChunk, flood.size() - sent);
            serial.setOutput(flood.mid(sent, count));
            sent += count;
        }
        if (reader.done || clock.elapsed() > kGiveUpMs || !serial.PortOpen()) {
            loop.quit();
        }
    });
    feed.start();
    loop.exec();
    result.mbps = double(reader.got.size()) / kMB / seconds(clock);
    reader.stop();
    reader.join();
    result.exact = reader.got == flood;
    serial.setPortOpen(false);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    test::useTemporarySettings(dir);
    const int mib = argc > 1 ? std::atoi(argv[1]) : kDefaultMiB;
    const QByteArray flood = floodBytes(qint64(mib) * kMiB);
    const QString logPath = dir.filePath(QStringLiteral("net.log"));

    const double plainRx = plainReceiveMBps(flood);
    const Result rx = windowReceive(flood, logPath);
    const double plainTx = plainTransmitMBps(flood);
    const Result tx = componentTransmit(flood);

    const double rxRatio = rx.mbps / plainRx;
    const double txRatio = tx.mbps / plainTx;
    std::printf("flood: %d MiB through ser2net (telnet rfc2217) over 127.0.0.1\n", mib);
    std::printf(
        "receive: ser2net into a plain socket reader %.1f MB/s; the window with the log "
        "open %.1f MB/s; ratio %.2f; log exact: %s\n",
        plainRx, rx.mbps, rxRatio, rx.exact ? "yes" : "NO");
    std::printf(
        "transmit: a plain socket writer into ser2net %.1f MB/s; the component %.1f "
        "MB/s; ratio %.2f; far end exact: %s\n",
        plainTx, tx.mbps, txRatio, tx.exact ? "yes" : "NO");
    QStringList missed;
    if (rxRatio < kGoalRatio) {
        missed << QStringLiteral("receive ratio %1 < %2").arg(rxRatio, 0, 'f', 2).arg(kGoalRatio);
    }
    if (txRatio < kGoalRatio) {
        missed << QStringLiteral("transmit ratio %1 < %2").arg(txRatio, 0, 'f', 2).arg(kGoalRatio);
    }
    if (!rx.exact || !tx.exact) {
        missed << QStringLiteral("bytes not exact");
    }
    if (missed.isEmpty()) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (%s)\n", qPrintable(missed.join(QStringLiteral("; "))));
    }
    return 0;
}
