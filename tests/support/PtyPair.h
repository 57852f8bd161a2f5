#pragma once
// A pseudo-terminal pair for tests and benchmarks: the slave is the "serial port" the component
// opens, the master is the far end the test plays. Both sides are raw. A slave descriptor is
// kept open by the pair itself (it never reads), so the pair outlives the component's opens.
//
// The waiting calls pump the Qt event loop, so a component in the same thread keeps working.

#include <QByteArray>
#include <QString>

#include <termios.h>

#include <atomic>
#include <thread>

namespace lumarc::test {

class PtyPair {
  public:
    // A pair that cannot be made says why in failure(); its calls then do nothing.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Why the pair could not be made; empty when it was.
    const QString& failure() const { return failure_; }
    QString slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    // The line settings of the slave side, as whoever opened it last set them (all zero when
    // they cannot be read).
    termios slaveAttributes() const;

    // Writes all of bytes to the master, pumping events while the pty is full. Returns false if
    // the master failed (closed, or the slave side hung up) before all was written.
    bool writeMaster(const QByteArray& bytes, int timeoutMs = 10000);
    // Reads until count bytes arrived or timeoutMs passed, pumping events; returns what came.
    QByteArray readMaster(int count, int timeoutMs);
    // Everything readable at the master right now (pumping events once first).
    QByteArray readMasterAvailable();
    void closeMaster();

    // A writer thread that writes all of bytes to the master, waiting as the pty fills, so the
    // test thread can stay away from the event loop meanwhile.
    void startBackgroundWrite(QByteArray bytes);
    // Waits for the writer to finish; returns the bytes it wrote.
    qint64 finishBackgroundWrite();

  private:
    int master_ = -1;
    int slaveHolder_ = -1;
    QString slavePath_;
    QString failure_;
    std::thread writer_;
    std::atomic<qint64> writerDone_{0};
    std::atomic<bool> writerStop_{false};
};

}  // namespace lumarc::test
