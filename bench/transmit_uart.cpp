// Text-file transmission on a (simulated) real UART: how busy the procedure keeps the line.
//
//   transmit_uart [KiB] [FIFO depth]
//
// Sends a file of KiB kibibytes (default 1024) through Transmit Text File at 115200, 921600 and
// 3000000 baud, 8 data bits, no parity, 1 stop bit, to a SimulatedUart: its transmit buffer
// drains at the line rate and reports what TIOCOUTQ would, and its FIFO (default 16, a
// 16550A's) is not counted, as a serial driver does not count it. Line utilization is the time
// the line was sending (bytes x bits per character / speed) over the time from the first byte's
// start to the last one's end. Also printed: the sending thread's CPU per MB, the idle time per
// block and the whole command's time.
// Goal: a utilization of at least 0.97 at every speed.
#include "BenchSupport.h"
#include "serial/SerialComponent.h"
#include "support/FakeTerminalHost.h"
#include "support/SimulatedUart.h"
#include "transfer/TextFileTransmitter.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace lumarc;
using lumarc::test::cpuSeconds;
using lumarc::test::kMB;
using lumarc::test::SimulatedUart;

namespace {

constexpr double kGoalUtilization = 0.97;
constexpr qint64 kKiB = 1024;
constexpr int kSpeeds[] = {115200, 921600, 3000000};

struct Run {
    int speed = 0;
    double utilization = 0;
    double idleUsPerBlock = 0;
    double cpuPerMB = 0;
    double seconds = 0;
    bool complete = false;
};

Run send(const QString& file, qint64 size, int speed, int fifoDepth) {
    auto owned = std::make_unique<SimulatedUart>(fifoDepth);
    SimulatedUart* uart = owned.get();
    SerialComponent serial(std::move(owned), [](int) { return QStringLiteral("/dev/ttyS0"); });
    serial.setSettings(QStringLiteral("%1,n,8,1").arg(speed));
    serial.setPortOpen(true);
    test::FakeTerminalHost host;
    host.scripted.expectShowOpen(file);
    FileDialog openLog;
    TextFileTransmitter transmitter(host, serial, openLog);

    const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
    QElapsedTimer clock;
    clock.start();
    transmitter.TransmitTextFile();
    Run run;
    run.speed = speed;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuPerMB = (cpuSeconds(RUSAGE_THREAD) - cpuBefore) / (double(size) / kMB);

    // The procedure returns once the buffer is empty; the FIFO's last bytes are still going.
    const auto end = uart->lastEnd();
    std::this_thread::sleep_until(end);
    const double span = std::chrono::duration<double>(end - uart->firstStart()).count();
    const double busy =
        double(uart->bytesOnLine()) * bitsPerCharacter(LineSettings{speed}) / double(speed);
    run.utilization = span > 0 ? busy / span : 0;
    const qint64 blocks =
        std::max<qint64>((size + serial.OutBufferSize() - 1) / serial.OutBufferSize(), 1);
    run.idleUsPerBlock =
        std::chrono::duration<double, std::micro>(uart->idleTime()).count() / double(blocks);
    run.complete = uart->bytesOnLine() == size && host.scripted.done();
    serial.setPortOpen(false);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    QApplication app(argc, argv);
    const qint64 size = qint64((argc > 1 ? std::atof(argv[1]) : 1024.0) * kKiB);
    const int fifoDepth = argc > 2 ? std::atoi(argv[2]) : SimulatedUart::kDefaultFifoDepth;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("send.bin"));
    {
        QFile out(path);
        QByteArray bytes(size, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              bytes.size() / qsizetype(sizeof(quint32)));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != size) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    std::printf("size: %lld bytes, fifo: %d\n", static_cast<long long>(size), fifoDepth);
    bool complete = true;
    double worst = 1;
    int worstSpeed = 0;
    for (const int speed : kSpeeds) {
        const Run run = send(path, size, speed, fifoDepth);
        std::printf("speed %d: utilization %.4f, idle %.1f us/block, cpu %.4f s/MB, %.2f s\n",
                    run.speed, run.utilization, run.idleUsPerBlock, run.cpuPerMB, run.seconds);
        std::fflush(stdout);
        complete = complete && run.complete;
        if (run.utilization < worst) {
            worst = run.utilization;
            worstSpeed = speed;
        }
    }
    if (!complete) {
        std::printf("goal: missed (a transmission did not put every byte on the line)\n");
    } else if (worst < kGoalUtilization) {
        std::printf("goal: missed (utilization %.3f at %d baud, below %.2f)\n", worst, worstSpeed,
                    kGoalUtilization);
    } else {
        std::printf("goal: met\n");
    }
    return 0;
}
