// The received-text filter's cost per chunk: letters (the baseline), backspaces and mixed text.
// A chunk of backspaces must cost no more than a chunk of letters, within a small factor.
//
// Usage: filter [chunk_chars=1024] [rounds=20000]
#include "receive/ReceivedText.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace lumarc;

namespace {

constexpr int kDefaultChunk = 1024;
constexpr int kDefaultRounds = 20000;
constexpr int kRepeats = 5;  // best of, against a noisy shared machine
constexpr double kGoalFactor = 3.0;

volatile qsizetype sink = 0;

double nsPerChunk(const QString& chunk, int rounds) {
    double best = 0;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < rounds; ++i) {
            ReceivedTextState state;
            const FilteredChunk filtered = filterReceivedChunk(chunk, state);
            sink = sink + filtered.text.size() + filtered.erased;
        }
        const double ns = static_cast<double>(clock.nsecsElapsed()) / rounds;
        best = repeat == 0 ? ns : std::min(best, ns);
    }
    return best;
}

// Text as a board prints it: lines of letters ending CR LF, a typo taken back now and then.
QString mixedText(int size) {
    static const char pattern[] = "temperature 21.5 C, humidity 40 %\bs\r\n";
    QString text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i) {
        text.append(QLatin1Char(pattern[i % (sizeof pattern - 1)]));
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultChunk;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRounds;

    const double letters = nsPerChunk(QString(size, QLatin1Char('a')), rounds);
    const double backspaces = nsPerChunk(QString(size, kBackspace), rounds);
    const double mixed = nsPerChunk(mixedText(size), rounds);
    const double ratio = backspaces / letters;
    const double mixedRatio = mixed / letters;

    std::printf("chunk: %d chars\n", size);
    std::printf("letters: %.0f ns/chunk\n", letters);
    std::printf("backspaces: %.0f ns/chunk\n", backspaces);
    std::printf("mixed: %.0f ns/chunk\n", mixed);
    std::printf("ratio: %.2f\n", ratio);
    std::printf("mixed_ratio: %.2f\n", mixedRatio);
    if (ratio <= kGoalFactor && mixedRatio <= kGoalFactor) {
        std::printf("goal: met\n");
    } else {
        std::printf("goal: missed (backspaces or mixed text cost more than %.0fx letters)\n",
                    kGoalFactor);
    }
    return 0;
}
