#pragma once
// VtFeeder: parses received bytes into a VtScreen on a thread of its own, so that during a flood
// the screen's parsing runs beside the reading and logging of the next bytes instead of after
// them. While bytes wait, the screen is the feeder's; settle() waits until every queued byte is
// in the screen, and from then the calling thread has the screen to itself until it queues more.
// The owner therefore settles before each use of the screen, and only one thread queues.
//
// At most kMaxQueuedBytes wait: a feed beyond that first settles, so a flood faster than the
// screen slows the reader instead of growing the queue.

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumarc {

class VtScreen;

inline constexpr qsizetype kMaxQueuedBytes = 256 * 1024;
// Queued chunks are joined into runs of about this many bytes before they are parsed.
inline constexpr qsizetype kParseRun = 16 * 1024;

class VtFeeder {
  public:
    // Called on the feeder's thread with each chunk's answers (what the far end asked for),
    // and whether the chunk was fed as one whose queries are answered.
    using AnswerSink = std::function<void(const QByteArray& answer, bool answerable)>;

    VtFeeder(VtScreen& screen, AnswerSink answers);
    // Stops the thread; bytes still queued are dropped with the screen.
    ~VtFeeder();
    VtFeeder(const VtFeeder&) = delete;
    VtFeeder& operator=(const VtFeeder&) = delete;

    // Queues the bytes; timeMs is when they came, the time the screen's line times take.
    void feed(const QByteArray& bytes, qint64 timeMs, bool answerable);
    void settle() const;
    // The time of the chunk being parsed: the screen's clock while line times are on.
    qint64 chunkTime() const { return chunkTime_; }

  private:
    struct Chunk {
        QByteArray bytes;
        qint64 timeMs = 0;
        bool answerable = true;
    };
    void run();

    VtScreen& screen_;
    AnswerSink answers_;
    // Written and read on the feeder's thread only (the screen's clock and answer sink are
    // called there).
    qint64 chunkTime_ = 0;
    QByteArray answer_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    mutable std::condition_variable settled_;
    std::deque<Chunk> queue_;
    qsizetype queuedBytes_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace lumarc
