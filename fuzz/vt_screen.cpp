// Far-end bytes into the VT view's screen through its feeder thread, as the window feeds it:
// in chunks, with the window resized, the screen cleared, the character set switched and new
// line on LF turned on or off in between. Whatever comes, nothing crashes, spins or grows past its
// bounds, and every kept line reads back.
//
// The input: a first byte for the chunk size (0: one chunk between markers), a second for the
// scrollback limit, then the far end's bytes. In them, 0xFF 0xFF R C resizes the grid to R
// rows and C columns, 0xFF 0xFE clears the screen, 0xFF 0xFD switches between UTF-8 and
// ISO-8859-1, 0xFF 0xFC turns line times on or off and 0xFF 0xFB turns new line on LF on or
// off; any other 0xFF is a far-end byte.

#include "terminal/views/VtFeeder.h"
#include "terminal/views/VtScreen.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr unsigned char kMarker = 0xff;
constexpr unsigned char kResize = 0xff;
constexpr unsigned char kClear = 0xfe;
constexpr unsigned char kCharacterSet = 0xfd;
constexpr unsigned char kLineTimes = 0xfc;
constexpr unsigned char kNewLine = 0xfb;
// Grids up to this size: larger ones cost time a run, not new paths.
constexpr int kMostRows = 120;
constexpr int kMostColumns = 300;

// Everything the window reads of the screen, so a bad cell or line number shows.
void readAll(const lumarc::VtScreen& screen) {
    if (screen.cursorRow() < 0 || screen.cursorRow() >= screen.rows() ||
        screen.cursorColumn() < 0 || screen.cursorColumn() > screen.columns()) {
        std::abort();
    }
    if (screen.lineCount() > screen.scrollbackLimit() + screen.rows()) {
        std::abort();
    }
    std::vector<int> columns;
    for (qint64 n = screen.firstLine(); n < screen.firstLine() + screen.lineCount(); ++n) {
        for (const lumarc::VtCell& cell : screen.line(n)) {
            (void)screen.cellText(cell);
        }
        (void)screen.lineText(n, &columns);
        (void)screen.lineTime(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t chunkSize = data[0];
    lumarc::VtScreen screen(24, 80, data[1] % 64);
    qint64 clock = 0;
    {
        lumarc::VtFeeder feeder(screen, [](const QByteArray&, bool) {});
        bool utf8 = true;
        bool lineTimes = false;
        QByteArray pending;
        std::size_t fed = 0;
        const auto feed = [&] {
            for (qsizetype at = 0; at < pending.size();
                 at += chunkSize == 0 ? pending.size() : static_cast<qsizetype>(chunkSize)) {
                feeder.feed(
                    pending.mid(at, chunkSize == 0 ? -1 : static_cast<qsizetype>(chunkSize)),
                    ++clock, (fed++ & 1) == 0);
            }
            pending.clear();
        };
        for (std::size_t at = 2; at < size; ++at) {
            if (data[at] != kMarker || at + 1 >= size || data[at + 1] < kNewLine) {
                pending.append(static_cast<char>(data[at]));
                continue;
            }
            feed();
            feeder.settle();
            const unsigned char command = data[++at];
            if (command == kResize && at + 2 < size) {
                screen.resize(1 + data[at + 1] % kMostRows, 1 + data[at + 2] % kMostColumns);
                at += 2;
            } else if (command == kClear) {
                screen.clear();
            } else if (command == kCharacterSet) {
                utf8 = !utf8;
                screen.setUtf8(utf8);
            } else if (command == kNewLine) {
                screen.setNewLineOnLf(!screen.newLineOnLf());
            } else if (command == kLineTimes) {
                lineTimes = !lineTimes;
                screen.setLineTimes(lineTimes, [&feeder] { return feeder.chunkTime(); });
            }
            readAll(screen);
        }
        feed();
        feeder.settle();
        readAll(screen);
        // The clock reads the feeder, which goes now.
        screen.setLineTimes(false);
    }
    return 0;
}
