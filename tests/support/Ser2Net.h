#pragma once
// A real ser2net for tests and benchmarks: started on 127.0.0.1 on a free port with a generated
// YAML configuration whose connector is the given tty (a pty pair's slave), ended by its PID.

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace lumarc::test {

class Ser2Net {
  public:
    enum class Accepter { Rfc2217, Tcp };

    // Aborts the test program when ser2net cannot be started.
    Ser2Net(const QString& ttyPath, Accepter accepter = Accepter::Rfc2217);
    ~Ser2Net();
    Ser2Net(const Ser2Net&) = delete;
    Ser2Net& operator=(const Ser2Net&) = delete;

    quint16 port() const { return port_; }
    // rfc2217://127.0.0.1:PORT or socket://127.0.0.1:PORT, as the accepter is.
    QString url() const;
    // Ends ser2net (SIGTERM, then SIGKILL) and reaps it.
    void stop();
    // Starts it again on the same port (after stop()); aborts the test program when it cannot.
    void restart();

  private:
    bool start(quint16 port);

    QString ttyPath_;
    Accepter accepter_;
    QTemporaryDir dir_;
    pid_t pid_ = -1;
    quint16 port_ = 0;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
quint16 freeLoopbackPort();

}  // namespace lumarc::test
