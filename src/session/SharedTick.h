#pragma once
// SharedTick: one 1 s timer (Timer1) for the connect clocks of every port session, so eight
// open ports cost one wake-up a second, not eight. It runs while at least one clock has joined.

#include <QObject>
#include <QSet>

class QTimer;

namespace lumarc {

inline constexpr int kConnectClockMs = 1000;

class SharedTick : public QObject {
    Q_OBJECT
  public:
    explicit SharedTick(QObject* parent = nullptr);

    // A clock starts or stops taking the ticks; the timer runs while anyone takes them.
    void join(const void* clock);
    void leave(const void* clock);
    bool running(const void* clock) const { return clocks_.contains(clock); }

  Q_SIGNALS:
    void tick();

  private:
    QTimer* timer_;
    QSet<const void*> clocks_;
};

}  // namespace lumarc
