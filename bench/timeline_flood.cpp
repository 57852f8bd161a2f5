// The timeline's cost per received chunk: MiB of CR LF lines handed to Timeline::received, from
// one port, from two ports taking turns, and from one port with the timeline log open; chunks
// as a fast port's reads come (4 KiB) and as a slow one's (64 bytes). Prints MB/s of each (best
// of a few runs) and the lines kept.
//
// Usage: timeline_flood [MiB=64]
#include "BenchSupport.h"

#include "session/Timeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace lumarc;
using namespace lumarc::test;

namespace {

constexpr int kRepeats = 3;
constexpr qsizetype kFastChunk = 4096;
constexpr qsizetype kSlowChunk = 64;

// Lines as a board prints them, numbered so no two are alike.
QByteArray crLfLines(qsizetype size) {
    QByteArray bytes;
    bytes.reserve(size + 64);
    for (int n = 0; bytes.size() < size; ++n) {
        bytes += "temperature 21.5 C, humidity 40 %, sample ";
        bytes += QByteArray::number(n);
        bytes += "\r\n";
    }
    bytes.truncate(size);
    return bytes;
}

struct Run {
    double mbPerSecond = 0;
    qsizetype kept = 0;
};

Run feed(const QByteArray& bytes, qsizetype chunk, int ports, const QString& logPath) {
    Run best;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        BenchPrompts prompts(logPath, kAnswerOk);
        Timeline timeline(prompts);
        QList<int> sources;
        for (int port = 0; port < ports; ++port) {
            sources << timeline.addSource(QStringLiteral("ttyUSB%1").arg(port));
        }
        if (!logPath.isEmpty() && !timeline.log().openAt(logPath)) {
            std::exit(1);
        }
        QElapsedTimer clock;
        clock.start();
        int turn = 0;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            const qsizetype length = std::min(chunk, bytes.size() - at);
            timeline.received(sources[turn],
                              QByteArray::fromRawData(bytes.constData() + at, length));
            turn = (turn + 1) % ports;
        }
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double rate = static_cast<double>(bytes.size()) / kMB / seconds;
        if (rate > best.mbPerSecond) {
            best = {rate, timeline.lines().size()};
        }
        if (prompts.count != 0) {
            std::exit(1);
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
    const QByteArray bytes = crLfLines(mib * kMiB);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("timeline.log"));

    std::printf("timeline received(): %lld MiB of CR LF lines (about 50 bytes each), best of %d\n",
                static_cast<long long>(mib), kRepeats);
    const struct {
        const char* what;
        qsizetype chunk;
        int ports;
        bool logged;
    } cases[] = {
        {"one port, 4 KiB chunks", kFastChunk, 1, false},
        {"two ports in turn, 4 KiB chunks", kFastChunk, 2, false},
        {"one port, 64-byte chunks", kSlowChunk, 1, false},
        {"two ports in turn, 64-byte chunks", kSlowChunk, 2, false},
        {"one port, 4 KiB chunks, log open", kFastChunk, 1, true},
    };
    for (const auto& c : cases) {
        const Run run = feed(bytes, c.chunk, c.ports, c.logged ? log : QString());
        std::printf("  %-36s %8.1f MB/s  (%lld lines kept)\n", c.what, run.mbPerSecond,
                    static_cast<long long>(run.kept));
    }
    return 0;
}
