#pragma once
// Waits for modem-line changes (TIOCMIWAIT) on a thread of its own, so a port whose driver can
// wait is never polled. Owns that thread; each change, a refusal by the driver and the end of
// the wait (the device hung up) are told on the thread of the given context object. The thread
// hands them over through atomics and an eventfd the context's thread watches, never through
// an object one thread makes and the other reads, so the hand-over is one a race detector sees.
// The descriptor must stay open until the waiter is destroyed; destruction stops and joins the
// thread and drops anything it told that has not run yet.

#include <QObject>

class QSocketNotifier;

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace lumarc {

class LineWaiter {
  public:
    enum class Outcome {
        Changed,  // a line changed; the wait goes on
        Refused,  // the driver cannot wait for line changes (ENOTTY, EINVAL): poll instead
        Ended,    // the wait failed otherwise (the device hung up); the thread has ended
    };
    using Notify = std::function<void(Outcome)>;

    LineWaiter(int fd, QObject* context, Notify notify);
    ~LineWaiter();
    LineWaiter(const LineWaiter&) = delete;
    LineWaiter& operator=(const LineWaiter&) = delete;

  private:
    void run();
    void post(Outcome outcome);
    // On the context's thread: the outcomes told since the last time, in order.
    void deliver();

    int fd_;
    QObject* context_;
    Notify notify_;
    std::shared_ptr<std::atomic<bool>> live_;
    // One bit for each outcome told and not yet delivered.
    std::atomic<unsigned> told_{0};
    int wake_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace lumarc
