// Receive throughput of the serial component over a pseudo-terminal, beside a plain read()
// loop on a pty of the same kind, in one run. A writer thread plays the far end in both.
//
//   serial_rx [megabytes] [rounds]      (default 32 MB, 3 rounds; "4 1" takes about a second)
//
// The two alternate round by round, so a shared machine's noise falls on both alike; each
// figure is the median of the rounds. Figures: MB/s and CPU seconds per MB (of the reading
// thread, from getrusage) for both, and the median ratio of the component's throughput to the
// plain loop's. Goal: ratio >= 0.5.
#include "BenchSupport.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "support/PtyPair.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace lumarc;
using lumarc::test::kMiB;
using lumarc::test::PtyPair;
using lumarc::test::threadCpuSeconds;

namespace {

constexpr double kGoalRatio = 0.5;
constexpr int kDefaultMegabytes = 32;
constexpr int kDefaultRounds = 3;
// What a plain program reads per call: the size of a tty's line-discipline buffer.
constexpr int kPlainChunk = 4096;
constexpr int kPlainPollMs = 1000;

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 bytes = 0;
    double mbPerSecond() const { return double(bytes) / kMiB / seconds; }
    double cpuPerMb() const { return cpuSeconds / (double(bytes) / kMiB); }
};

QByteArray payload(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = char((i * 131 + (i >> 10)) & 0xFF);
    }
    return bytes;
}

Run plainReadLoop(const QByteArray& data) {
    PtyPair pty;
    const int fd =
        ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror("serial_rx: open slave");
        std::exit(0);
    }
    Run run;
    char chunk[kPlainChunk];
    QElapsedTimer clock;
    const double cpuBefore = threadCpuSeconds();
    clock.start();
    pty.startBackgroundWrite(data);
    while (run.bytes < data.size()) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            run.bytes += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, kPlainPollMs);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = threadCpuSeconds() - cpuBefore;
    pty.finishBackgroundWrite();
    ::close(fd);
    return run;
}

Run componentLoop(const QByteArray& data) {
    PtyPair pty;
    SerialComponent serial(makeSystemSerialDevice(), [&](int) { return pty.slavePath(); });
    Run run;
    QObject::connect(&serial, &SerialComponent::OnComm, [&] {
        if (serial.CommEvent() == comEvReceive) {
            run.bytes += serial.Input().size();
        }
    });
    serial.setPortOpen(true);
    QElapsedTimer clock;
    const double cpuBefore = threadCpuSeconds();
    clock.start();
    pty.startBackgroundWrite(data);
    while (run.bytes < data.size() && serial.PortOpen()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = threadCpuSeconds() - cpuBefore;
    pty.finishBackgroundWrite();
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultMegabytes;
    const QByteArray data = payload(megabytes * kMiB);

    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRounds;

    std::vector<double> plainRate, plainCpu, componentRate, componentCpu, ratios;
    qint64 componentBytes = data.size();
    for (int round = 0; round < rounds; ++round) {
        const Run plain = plainReadLoop(data);
        const Run component = componentLoop(data);
        plainRate.push_back(plain.mbPerSecond());
        plainCpu.push_back(plain.cpuPerMb());
        componentRate.push_back(component.mbPerSecond());
        componentCpu.push_back(component.cpuPerMb());
        ratios.push_back(component.mbPerSecond() / plain.mbPerSecond());
        componentBytes = std::min(componentBytes, component.bytes);
    }

    std::printf("size: %d MB\n", megabytes);
    std::printf("rounds: %d\n", rounds);
    std::printf("plain_read_throughput: %.1f MB/s\n", median(plainRate));
    std::printf("plain_read_cpu: %.4f s/MB\n", median(plainCpu));
    std::printf("component_throughput: %.1f MB/s\n", median(componentRate));
    std::printf("component_cpu: %.4f s/MB\n", median(componentCpu));
    const double ratio = median(ratios);
    std::printf("ratio: %.2f\n", ratio);
    if (componentBytes != data.size()) {
        std::printf("goal: missed (the component received %lld of %lld bytes)\n",
                    static_cast<long long>(componentBytes), static_cast<long long>(data.size()));
    } else if (ratio >= kGoalRatio) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (ratio %.2f below %.2f)\n", ratio, kGoalRatio);
    }
    return 0;
}
