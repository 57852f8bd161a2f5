/*
 * Runs a ser2net process that offers a tty on a loopback TCP port. The constructor tries fresh
 * ports until start succeeds; start writes the configuration, forks, and waits until the port is
 * listed as listening. restart stops the process and starts it on the same port, so an earlier
 * url() stays valid. If the attempts run out, the test program is aborted.
 */
#include "support/Ser2Net.h"

#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace lumarc::test {

namespace {

constexpr int kStartWaitMs = 5000;
constexpr int kStopWaitMs = 3000;
constexpr int kStartAttempts = 5;

// Whether something listens on 127.0.0.1:port (as /proc/net/tcp lists it).
bool listening(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray wanted =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address and field 3 the state, where 0A means listening;
        // simplified() has removed the column padding that would shift these indexes.
        if (fields.size() > 3 && fields[1] == wanted && fields[3] == "0A") {
            return true;
        }
    }
    return false;
}

}  // namespace

quint16 freeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    // The port in address is still zero, so the kernel picks a free one and getsockname reads it
    // back. The result is 0 if either call fails.
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(probe);
    return port;
}

Ser2Net::Ser2Net(const QString& ttyPath, Accepter accepter)
    : ttyPath_(ttyPath), accepter_(accepter) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (start(freeLoopbackPort())) {
            return;
        }
    }
    std::fprintf(stderr, "ser2net could not be started on 127.0.0.1\n");
    std::abort();
}

void Ser2Net::restart() {
    stop();
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (start(port_)) {
            return;
        }
        QThread::msleep(100);
    }
    std::fprintf(stderr, "ser2net could not be started again on 127.0.0.1:%u\n", port_);
    std::abort();
}

Ser2Net::~Ser2Net() {
    stop();
}

QString Ser2Net::url() const {
    return (accepter_ == Accepter::Rfc2217 ? QStringLiteral("rfc2217://127.0.0.1:%1")
                                           : QStringLiteral("socket://127.0.0.1:%1"))
        .arg(port_);
}

bool Ser2Net::start(quint16 port) {
    port_ = port;
    const QString accepter = accepter_ == Accepter::Rfc2217
                                 ? QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(port_)
                                 : QStringLiteral("tcp,127.0.0.1,%1").arg(port_);
    const QString config = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(QStringLiteral("connection: &test\n"
                              "  accepter: %1\n"
                              "  connector: serialdev,%2,9600n81,local\n")
                   .arg(accepter, ttyPath_)
                   .toUtf8());
    // Flushes the text to disk before the fork, as ser2net reads the file as soon as it runs.
    file.close();

    const QByteArray configPath = config.toLocal8Bit();
    const QByteArray logPath = dir_.filePath(QStringLiteral("ser2net.log")).toLocal8Bit();
    // The child becomes ser2net. If the exec fails, it leaves through _exit, which skips the exit
    // handlers and stdio buffers copied from the test program, and the parent's waitpid notices
    // the exit.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // -n stays in the foreground so the PID is ser2net's; -u leaves UUCP locks alone.
        FILE* log = std::freopen(logPath.constData(), "w", stdout);
        (void)log;
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        ::execlp("ser2net", "ser2net", "-n", "-u", "-c", configPath.constData(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        return false;
    }
    pid_ = pid;
    for (int waited = 0; waited < kStartWaitMs; waited += 10) {
        if (listening(port_)) {
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped, so its number may be reused and stop() must not signal
            // it.
            pid_ = -1;
            return false;
        }
        QThread::msleep(10);
    }
    // Ends a child that never began to listen, so the next attempt does not leave it running.
    stop();
    return false;
}

void Ser2Net::stop() {
    // Guards the kill below, where 0 would signal the test's own process group and -1 every
    // process it may signal.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Allows about three seconds for a normal exit, in 10 ms steps; after that SIGKILL is sent and
    // a blocking waitpid reaps the child.
    for (int waited = 0; waited < kStopWaitMs; waited += 10) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        QThread::msleep(10);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace lumarc::test
