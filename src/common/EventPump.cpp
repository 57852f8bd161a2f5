#include "common/EventPump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace lumarc {

bool pumpEventsUntil(const std::function<bool()>& done, int timeoutMs,
                     QEventLoop::ProcessEventsFlags flags) {
    QElapsedTimer waited;
    waited.start();
    // Wakes the blocking pump at the deadline even when nothing else happens meanwhile.
    QTimer deadlineWake;
    deadlineWake.setSingleShot(true);
    deadlineWake.setTimerType(Qt::PreciseTimer);
    if (done()) {
        return true;
    }
    // The deadline is compared after each pass, so even a spent one pumps once.
    for (;;) {
        if (timeoutMs != kNoDeadline) {
            deadlineWake.start(static_cast<int>(std::max<qint64>(timeoutMs - waited.elapsed(), 0)));
        }
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
        if (done()) {
            return true;
        }
        if (timeoutMs != kNoDeadline && waited.elapsed() >= timeoutMs) {
            return false;
        }
    }
}

}  // namespace lumarc
