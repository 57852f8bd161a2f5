#include "terminal/views/VtFeeder.h"

#include "terminal/views/VtScreen.h"

#include <utility>

namespace lumarc {

VtFeeder::VtFeeder(VtScreen& screen, AnswerSink answers)
    : screen_(screen), answers_(std::move(answers)) {
    screen_.setAnswerSink([this](const QByteArray& asked) { answer_ += asked; });
    thread_ = std::thread([this] { run(); });
}

VtFeeder::~VtFeeder() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void VtFeeder::feed(const QByteArray& bytes, qint64 timeMs, bool answerable) {
    if (bytes.isEmpty()) {
        return;
    }
    std::unique_lock lock(mutex_);
    // The limit is tested before the chunk is added, so one chunk may carry the total past it: at
    // 262143 bytes, 1000 more still go in.
    settled_.wait(lock, [this] { return queuedBytes_ < kMaxQueuedBytes; });
    queue_.push_back({bytes, timeMs, answerable});
    queuedBytes_ += bytes.size();
    lock.unlock();
    work_.notify_one();
}

void VtFeeder::settle() const {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void VtFeeder::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) {
            return;
        }
        Chunk chunk = std::move(queue_.front());
        queue_.pop_front();
        // Chunks that came alike (same time, same answering) are parsed as one: libvterm's
        // cost a call is worth several small chunks' parsing.
        while (!queue_.empty() && chunk.bytes.size() < kParseRun &&
               queue_.front().timeMs == chunk.timeMs &&
               queue_.front().answerable == chunk.answerable) {
            chunk.bytes += queue_.front().bytes;
            queue_.pop_front();
        }
        // Set before the mutex is released: the queue may be empty while its last bytes are still
        // being parsed, and settle() must not return then.
        busy_ = true;
        lock.unlock();
        chunkTime_ = chunk.timeMs;
        screen_.feed(chunk.bytes);
        if (!answer_.isEmpty() && answers_) {
            // The view keeps the answer under a lock of its own and wakes its thread by name:
            // nothing made here is read there without a lock ThreadSanitizer sees.
            answers_(std::exchange(answer_, QByteArray()), chunk.answerable);
        }
        lock.lock();
        busy_ = false;
        // Bytes count against the limit until parsed, not merely until dequeued.
        queuedBytes_ -= chunk.bytes.size();
        // Wakes a settle() once all is in, and a feed() waiting for room.
        settled_.notify_all();
    }
}

}  // namespace lumarc
