#pragma once
// Waiting inside a handler without spinning: events are pumped with the event loop blocking
// until the next event arrives (the serial component's notifiers and drain timer, received
// text, user commands, a deadline), so a wait costs no CPU while nothing happens.

#include <QEventLoop>

#include <functional>

namespace lumarc {

inline constexpr int kNoDeadline = -1;

// Pumps events until done() is true or timeoutMs has passed (kNoDeadline: no limit). done() is
// asked first and after every pass, the deadline after every pass. Returns done()'s last answer.
bool pumpEventsUntil(const std::function<bool()>& done, int timeoutMs = kNoDeadline,
                     QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

}  // namespace lumarc
