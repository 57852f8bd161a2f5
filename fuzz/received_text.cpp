// The received-text filter and AppendReceivedText fed a far end's bytes in chunks that the
// input chooses, checked against a plain model of the whole stream at once:
// - the screen is what the model shows, whatever the chunking, and holds no raw backspace;
// - the log, with its backspaces applied from its end, holds what the screen holds;
// - the log's backspaces take back no more than was shown: none past the log's start when the
//   screen was empty as it opened, and no more than was shown before otherwise.
//
// Input: one byte of how much of the stream arrives before the log opens (times 4), one byte
// of how many chunk lengths follow (0 to 7), those lengths (each 1 to 256), then the stream.

#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "receive/ReceivedText.h"
#include "support/FakeTerminalHost.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace lumarc;

constexpr size_t kMaxChunkLengths = 7;
constexpr qsizetype kBeforeLogUnit = 4;

// The stream filtered at once, character by character, as the filter's contract says.
QString modelScreen(QStringView stream) {
    std::vector<QString> shown;
    QChar partner;
    for (const QChar c : stream) {
        if (c == kBackspace) {
            partner = QChar();
            if (!shown.empty()) {
                shown.pop_back();
            }
        } else if (c == kCarriageReturn || c == kLineFeed) {
            if (c == partner) {
                partner = QChar();
            } else {
                partner = c == kCarriageReturn ? kLineFeed : kCarriageReturn;
                shown.emplace_back(QStringLiteral("\r\n"));
            }
        } else {
            partner = QChar();
            shown.emplace_back(c);
        }
    }
    QString screen;
    for (const QString& unit : shown) {
        screen += unit;
    }
    return screen;
}

// No step of the receive path may fail on a plain text box: a prompt is a fault.
class NoPrompts : public Prompts {
  public:
    int MsgBox(const QString&, int, const QString&) override { std::abort(); }
    QString InputBox(const QString&, const QString&, const QString&) override { std::abort(); }
    void ShowOpen(FileDialog&) override { std::abort(); }
    void Beep() override {}
};

// A host whose log applies backspaces as the capture log does: from its own end, a CR LF as
// one, counting those that find nothing of the log's to take.
class LogHost : public test::FakeTerminalHost {
  public:
    bool logOpen() const override { return logging; }
    void writeLog(const QString& chunk) override {
        if (!logging) {
            std::abort();
        }
        for (const QChar c : chunk) {
            if (c != kBackspace) {
                log += c;
            } else if (log.isEmpty()) {
                ++uncut;
            } else {
                log.chop(lastShown(log, 1).length);
            }
        }
    }
    Prompts& prompts() override { return noPrompts; }

    NoPrompts noPrompts;
    bool logging = false;
    QString log;
    qsizetype uncut = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const qsizetype beforeLog = qsizetype(data[0]) * kBeforeLogUnit;
    const size_t lengthCount = std::min<size_t>(data[1] % (kMaxChunkLengths + 1), size - 2);
    std::vector<qsizetype> lengths;
    for (size_t i = 0; i < lengthCount; ++i) {
        lengths.push_back(qsizetype(data[2 + i]) + 1);
    }
    if (lengths.empty()) {
        lengths.push_back(1 << 16);
    }
    const size_t header = 2 + lengthCount;
    const QString stream =
        QString::fromLatin1(reinterpret_cast<const char*>(data) + header, qsizetype(size - header));

    LogHost host;
    ReceivedTextState state;
    qsizetype shownBeforeLog = 0;
    size_t next = 0;
    for (qsizetype from = 0; from < stream.size();) {
        if (!host.logging && from >= beforeLog) {
            host.logging = true;
            shownBeforeLog = lastShown(host.textBox().text(), int(host.textBox().length())).shown;
        }
        qsizetype length = std::min(lengths[next++ % lengths.size()], stream.size() - from);
        if (!host.logging) {
            length = std::min(length, beforeLog - from);
        }
        const QString chunk = stream.mid(from, length);
        ReceivedTextState probe = state;
        const FilteredChunk filtered = filterReceivedChunk(chunk, probe);
        if (filtered.text.contains(kBackspace) || filtered.erased < 0) {
            std::abort();
        }
        AppendReceivedText(host.textBox(), chunk, host, state);
        from += length;
    }

    const QString screen = host.textBox().text();
    if (screen != modelScreen(stream) || screen.contains(kBackspace)) {
        std::abort();
    }
    if (host.logging) {
        // What the log holds is the end of the screen; what it could not take back was shown
        // before it opened.
        if (host.uncut > shownBeforeLog || !screen.endsWith(host.log)) {
            std::abort();
        }
        // Each backspace the log could not take back erased one of the characters shown before.
        const QString before = screen.first(screen.size() - host.log.size());
        if (lastShown(before, int(before.size())).shown != shownBeforeLog - host.uncut) {
            std::abort();
        }
        if (shownBeforeLog == 0 && (host.uncut != 0 || host.log != screen)) {
            std::abort();
        }
    }
    return 0;
}
