#include "session/SharedTick.h"

#include <QTimer>

namespace lumarc {

SharedTick::SharedTick(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kConnectClockMs);
    connect(timer_, &QTimer::timeout, this, &SharedTick::tick);
}

void SharedTick::join(const void* clock) {
    clocks_.insert(clock);
    // Started again by a clock already in: the ticks are counted from now, as one timer's are.
    timer_->start();
}

void SharedTick::leave(const void* clock) {
    clocks_.remove(clock);
    if (clocks_.isEmpty()) {
        timer_->stop();
    }
}

}  // namespace lumarc
