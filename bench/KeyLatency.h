#pragma once
// The key-latency probe the flood benches share.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace lumarc::test {

// Key-to-far-end latency: a key press given to a terminal area every kKeyIntervalMs once the
// one before arrived, timed until a thread at the far end reads it from the pty's master side.
// Sent, the key is handled at once, as the user's would be between two turns of a busy loop;
// posted, it waits behind whatever work is queued, as a key from the display does.
class KeyLatency {
  public:
    enum class Delivery { Sent, Posted };
    static constexpr int kKeyIntervalMs = 25;
    static constexpr char kKey = 'k';
    static constexpr int kSettleMs = 500;
    static constexpr int kTickMs = 1;
    static constexpr int kPollMs = 50;

    KeyLatency(int masterFd, QWidget& txtTerm, Delivery delivery = Delivery::Sent)
        : txtTerm_(txtTerm),
          delivery_(delivery),
          reader_([this, masterFd] { readKeys(masterFd); }) {
        typing_.setInterval(kKeyIntervalMs);
        QObject::connect(&typing_, &QTimer::timeout, [this] { typeKey(); });
    }
    ~KeyLatency() {
        stop_ = true;
        reader_.join();
    }
    KeyLatency(const KeyLatency&) = delete;
    KeyLatency& operator=(const KeyLatency&) = delete;

    QTimer& typing() { return typing_; }
    struct Figures {
        double medianMs = 0;
        double worstMs = 0;
        int keys = 0;
        int lost = 0;
    };
    // Median and worst in ms over the keys that arrived; how many never did.
    Figures figures() {
        // The key typed last may still be on its way when the flood ends.
        QElapsedTimer settling;
        settling.start();
        while (stillPending() && settling.elapsed() < kSettleMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, kTickMs);
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        Figures result;
        result.keys = static_cast<int>(latencies_.size());
        result.lost = pending_ ? 1 : 0;
        if (!latencies_.empty()) {
            std::vector<qint64> sorted = latencies_;
            std::sort(sorted.begin(), sorted.end());
            result.medianMs = static_cast<double>(sorted[sorted.size() / 2]) / 1e6;
            result.worstMs = static_cast<double>(sorted.back()) / 1e6;
        }
        return result;
    }

  private:
    bool stillPending() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return pending_;
    }

    void typeKey() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (pending_) {
                return;
            }
            pending_ = true;
            sentAt_ = nowNs();
        }
        if (delivery_ == Delivery::Posted) {
            QCoreApplication::postEvent(
                &txtTerm_,
                new QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QString(QChar(kKey))));
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QString(QChar(kKey)));
            QCoreApplication::sendEvent(&txtTerm_, &press);
        }
    }

    void readKeys(int masterFd) {
        char buffer[256];
        while (!stop_) {
            pollfd wait{masterFd, POLLIN, 0};
            if (::poll(&wait, 1, kPollMs) <= 0) {
                continue;
            }
            const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
            const qint64 arrived = nowNs();
            for (ssize_t i = 0; i < n; ++i) {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (buffer[i] == kKey && pending_) {
                    latencies_.push_back(arrived - sentAt_);
                    pending_ = false;
                }
            }
        }
    }

    static qint64 nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    QWidget& txtTerm_;
    Delivery delivery_;
    QTimer typing_;
    std::mutex mutex_;
    bool pending_ = false;
    qint64 sentAt_ = 0;
    std::vector<qint64> latencies_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace lumarc::test
