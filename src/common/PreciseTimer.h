#pragma once
// A single-shot timer with sub-millisecond precision for the UI thread's event loop. Qt's own
// timers round to whole milliseconds (and the glib loop always rounds up), which is longer
// than a whole output block takes on a fast line; this one is a timerfd watched by a socket
// notifier, so the loop wakes when the kernel's high-resolution timer expires.
//
// Owns its descriptor and notifier. Promises: timeout() is emitted once per start(), from the
// event loop, never from inside start(); start() while running re-arms; stop() cancels.

#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace lumarc {

class PreciseTimer : public QObject {
    Q_OBJECT
  public:
    explicit PreciseTimer(QObject* parent = nullptr);
    ~PreciseTimer() override;

    void start(std::chrono::nanoseconds delay);
    void stop();
    bool isActive() const { return active_; }

  Q_SIGNALS:
    void timeout();

  private:
    void expired();

    int fd_ = -1;
    bool active_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace lumarc
