#pragma once
// An lrzsz program (sx/sb/sz, rx/rb/rz) on the far end of a pty pair, as on a board across a
// cable: its stdin and stdout are a socket of its own, and a relay thread copies between that
// socket and the pair's master. So the program's own terminal settings and flushes stay on its
// side, as they would on a separate machine. Or, as on a board's console, the program's stdin
// and stdout are a pseudo-terminal of its own (raw), relayed the same way: its terminal
// flushes then act on its own output. The test must not read or write the master while the
// far end runs. Ended by its PID.

#include "support/PtyPair.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

namespace lumarc::test {

class LrzszFarEnd {
  public:
    // What the program writes passes through this on its way to the line (on the relay thread;
    // it may hold bytes back and give them later).
    using Rewrite = std::function<QByteArray(const QByteArray&)>;
    // What the program's stdin and stdout are.
    enum class Stdio { Socket, Terminal };
    LrzszFarEnd(PtyPair& pty, const QString& program, const QStringList& arguments,
                const QString& folder, Rewrite rewrite = {}, Stdio stdio = Stdio::Socket);
    ~LrzszFarEnd();
    LrzszFarEnd(const LrzszFarEnd&) = delete;
    LrzszFarEnd& operator=(const LrzszFarEnd&) = delete;

    bool started() const { return pid_ > 0; }
    qint64 pid() const { return pid_; }
    // Pumps events until the program has ended (and its last bytes are relayed) or timeoutMs
    // passed.
    bool waitFinished(int timeoutMs);
    bool running() const;
    int exitCode() const { return process_.exitCode(); }
    // What it said on stderr.
    QString errors();
    // SIGKILL to its PID, then the wait for it.
    void kill();
    // The far end vanishes at once: the program is killed and the master closed.
    void vanish();

  private:
    void relay();
    void stopRelay();

    PtyPair& pty_;
    Rewrite rewrite_;
    QProcess process_;
    qint64 pid_ = 0;
    int socket_ = -1;
    QByteArray errors_;
    std::thread relay_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> relayEnded_{false};
};

}  // namespace lumarc::test
