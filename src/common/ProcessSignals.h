#pragma once
// What the process does with the signals that would otherwise end it abruptly. A reader of a
// pipe that goes away is a failed write (EPIPE) to report, not the end of the program. A request
// to end (SIGTERM, SIGINT, SIGHUP) is carried through a self-pipe into the event loop, so the
// program can close its port and log there instead of dying with them open; the handler itself
// first gives back the held ttys (HeldTtys), so no way the process ends after it leaves one
// exclusive.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace lumarc {

// Sets SIGPIPE to be ignored for the whole process; writes then fail with EPIPE.
void ignoreBrokenPipes();

// While one lives, SIGTERM, SIGINT and SIGHUP raise endRequested in the event loop of the thread
// that made it; while nothing is connected to it, they take their default action there. At
// most one at a time; its destruction restores the default actions.
class EndSignals : public QObject {
    Q_OBJECT
  public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

  Q_SIGNALS:
    void endRequested(int signalNumber);

  private:
    void takeSignals();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace lumarc
