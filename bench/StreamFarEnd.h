#pragma once
// The far end of a flood bench: a thread that writes a stream's bytes into a pty's master
// (non-blocking) until the total is out or the bench ends. Stream gives fill(block, count).

#include "BenchSupport.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <thread>

namespace lumarc::test {

template <typename Stream>
class StreamFarEnd {
  public:
    static constexpr qint64 kWriteBlock = 64 * 1024;
    static constexpr int kPollMs = 50;

    StreamFarEnd(int fd, qint64 total, Stream stream)
        : thread_([fd, total, stream = std::move(stream), this]() mutable {
              QByteArray block;
              qint64 sent = 0;
              while (sent < total && !stop_) {
                  stream.fill(block, std::min<qint64>(kWriteBlock, total - sent));
                  const qsizetype done = writeWaiting(fd, block, stop_, kPollMs);
                  if (done < block.size()) {
                      return;
                  }
                  sent += done;
              }
          }) {}
    ~StreamFarEnd() {
        stop_ = true;
        thread_.join();
    }
    StreamFarEnd(const StreamFarEnd&) = delete;
    StreamFarEnd& operator=(const StreamFarEnd&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace lumarc::test
