// What the ZMODEM file filter costs on a receive: random file data (as a ZDATA stream carries
// it) after one file frame, through the filter in 4 KiB chunks, beside a plain copy of the
// same chunks in the same run.
//
//   zmodem_file_filter [MiB]
//
// Figures: MB/s of the filter and of the copy, and the filter's share of a 12 Mbit/s line
// (the fastest a USB serial adapter runs). Goal: the filter keeps up with 100 such lines.

#include "transfer/protocols/ZmodemFiles.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr qsizetype kChunk = 4096;
constexpr double kMB = 1e6;
constexpr double kFastestLineMBs = 12e6 / 10 / kMB;  // 8N1: ten bits a byte
constexpr double kLinesToKeepUpWith = 100;

}  // namespace

int main(int argc, char** argv) {
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 64;
    QByteArray data(qsizetype(mib) * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);

    lumarc::ZmodemFileFilter filter({});
    filter.feed(lumarc::zmodemFileFrame("1", data.size(), 0, {}));
    QElapsedTimer clock;
    clock.start();
    qint64 passed = 0;
    for (qsizetype i = 0; i < data.size(); i += kChunk) {
        passed += filter.feed(data.mid(i, kChunk)).size();
    }
    const double filterSeconds = double(clock.nsecsElapsed()) / 1e9;

    clock.restart();
    qint64 copied = 0;
    for (qsizetype i = 0; i < data.size(); i += kChunk) {
        copied += QByteArray(data.mid(i, kChunk)).size();
    }
    const double copySeconds = double(clock.nsecsElapsed()) / 1e9;

    const double megabytes = double(data.size()) / kMB;
    const double filterRate = megabytes / filterSeconds;
    std::printf("size: %.1f MB\n", megabytes);
    std::printf("figure: filter %.0f MB/s\n", filterRate);
    std::printf("figure: copy %.0f MB/s\n", megabytes / copySeconds);
    std::printf("figure: lines kept up with %.0f\n", filterRate / kFastestLineMBs);
    if (passed < data.size() - kChunk || copied != data.size()) {
        std::printf("goal: missed (the filter held back %lld bytes)\n",
                    static_cast<long long>(data.size() - passed));
        return 1;
    }
    if (filterRate / kFastestLineMBs < kLinesToKeepUpWith) {
        std::printf("goal: missed (below %.0f lines)\n", kLinesToKeepUpWith);
        return 1;
    }
    std::printf("goal: met\n");
    return 0;
}
