// The terminal area under a receive flood: chunks of CR LF text lines go through the received-text
// filter into txtTerm (shown offscreen, the event loop run after every chunk so it repaints as
// it would), against the same chunks into a plain string text box (the baseline: the filter and
// the model alone). Reports the rate, the widget's share of the cost and the longest stall.
//
// Usage: terminal_area [megabytes=60] [chunk_chars=1024]
#include "BenchSupport.h"
#include "receive/ReceivedText.h"
#include "support/FakeTerminalHost.h"
#include "support/StringTextBox.h"
#include "terminal/TerminalArea.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace lumarc;
using lumarc::test::kMB;

namespace {

constexpr int kDefaultMegabytes = 60;
constexpr int kDefaultChunk = 1024;
constexpr double kGoalMegabytesPerSecond = 30.0;
constexpr double kGoalStallMs = 50.0;

QString linesOfText(int size) {
    static const char line[] = "T=21.50C H=40.2% P=1013.2hPa seq=000123 status=ok\r\n";
    QString text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i) {
        text.append(QLatin1Char(line[i % (sizeof line - 1)]));
    }
    return text;
}

struct Run {
    double seconds = 0;
    double longestMs = 0;
};

// Feeds chunks until totalBytes went through; pump runs between chunks.
template <typename Pump>
Run flood(TextBox& box, const QString& chunk, qint64 totalBytes, Pump pump) {
    test::FakeTerminalHost host;
    ReceivedTextState state;
    QElapsedTimer clock;
    QElapsedTimer one;
    Run run;
    clock.start();
    for (qint64 sent = 0; sent < totalBytes; sent += chunk.size()) {
        one.start();
        AppendReceivedText(box, chunk, host, state);
        pump();
        run.longestMs = std::max(run.longestMs, one.nsecsElapsed() / 1e6);
    }
    run.seconds = clock.nsecsElapsed() / 1e9;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    lumarc::test::offscreenUnlessChosen();
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultMegabytes;
    const int chunkSize = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultChunk;
    const qint64 total = static_cast<qint64>(megabytes * kMB);
    const QString chunk = linesOfText(chunkSize);

    test::StringTextBox plain;
    const Run baseline = flood(plain, chunk, total, [] {});

    TerminalArea area;
    area.resize(640, 400);
    area.show();
    const Run widget = flood(area, chunk, total, [] { QCoreApplication::processEvents(); });

    const double rate = megabytes / widget.seconds;
    const double baselineRate = megabytes / baseline.seconds;
    std::printf("megabytes: %d MB\n", megabytes);
    std::printf("chunk: %d chars\n", chunkSize);
    std::printf("appends_per_second: %.0f /s\n", total / chunkSize / widget.seconds);
    std::printf("throughput: %.1f MB/s\n", rate);
    std::printf("baseline_throughput: %.1f MB/s\n", baselineRate);
    std::printf("ratio: %.2f\n", rate / baselineRate);
    std::printf("longest_chunk: %.2f ms\n", widget.longestMs);
    std::printf("final_length: %d chars\n", area.length());
    if (rate >= kGoalMegabytesPerSecond && widget.longestMs < kGoalStallMs) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (%.1f MB/s against %.0f, longest %.1f ms against %.0f)\n", rate,
                    kGoalMegabytesPerSecond, widget.longestMs, kGoalStallMs);
    }
    return 0;
}
