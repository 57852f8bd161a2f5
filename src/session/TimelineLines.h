#pragma once
// TimelineLines: the timeline's pure logic. It joins each source's received bytes into lines and
// keeps the lines of every source in one list, in the order their first bytes arrived. No clock
// and no timer of its own: the owner passes the read time with the bytes and calls quietCheck()
// at nextDeadline(), so tests drive it with any times they like.
//
// Line ends. CR and LF each end a line; the other one of the two right after it (CR LF or LF CR)
// belongs to the same end. Two ends that are not such a pair keep the empty line between them
// ("a\r\n\r\nb" is a, empty, b; "a\n\rb" is a, b). A partner that comes 100 ms or more later is
// a line end of its own. A line cut by quiet or by its length is ended already: a line end
// right after the cut ends it and starts no empty line (a prompt shown after quiet, then its
// CR LF, stays one line).
//
// Quiet. A partial line that gets no byte for kTimelineQuietMs is shown as it is; later bytes
// start a new line.
//
// Order. Each line is stamped with the read time of its first byte. A finished line waits while
// another source's partial line began earlier, so the list never takes a line in the middle;
// a line that has waited kTimelineMaxWaitMs cuts those partial lines (they go on as new lines),
// so a slow line on one port never holds the others back for long.
//
// Text. The bytes are outside input. They are decoded as UTF-8; a byte that is not part of a
// valid sequence stands for its Latin-1 character, so a Latin-1 device reads right and no byte
// of a binary stream is lost (a replacement character would make them all alike). Control
// characters never pass: C0 and DEL show as their control pictures (U+2400 + code, U+2421; a
// tab too, so the log's fields stay apart) and the other invisible ones (C1, format characters
// such as the direction overrides, line and paragraph separators) as "<U+XXXX>". A line longer
// than kTimelineMaxLineChars is cut there and goes on as a new line.
//
// Bounds: at most kTimelineMaxLines lines and kTimelineMaxChars characters are kept, the oldest
// dropped first. Lines are numbered from 0 as they are added; a dropped or cleared line keeps
// its number gone, so a number always means the same line.

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace lumarc {

inline constexpr qint64 kTimelineQuietMs = 100;
inline constexpr qint64 kTimelineMaxWaitMs = 500;
inline constexpr qsizetype kTimelineMaxLineChars = 4096;
inline constexpr qsizetype kTimelineMaxLines = 100000;
inline constexpr qsizetype kTimelineMaxChars = 16 * 1000 * 1000;

struct TimelineLine {
    // The caller's key of the source.
    int source = 0;
    // Read time of the line's first byte: the caller's monotonic ms, and ms since the epoch.
    qint64 monoMs = 0;
    qint64 wallMs = 0;
    QString text;
};

class TimelineLines {
  public:
    // Called for each line as it joins the list, before older lines are dropped for it.
    using Added = std::function<void(const TimelineLine& line)>;

    explicit TimelineLines(qsizetype maxLines = kTimelineMaxLines,
                           qsizetype maxChars = kTimelineMaxChars);

    void setAdded(Added added) { added_ = std::move(added); }

    // Bytes read from source at monoMs (never less than the last call's). Partial lines whose
    // quiet or wait ended by monoMs are cut first, as quietCheck(monoMs) would.
    void received(int source, QByteArrayView bytes, qint64 monoMs, qint64 wallMs);
    // Cuts the partial lines whose quiet (or wait) has ended by monoMs.
    void quietCheck(qint64 monoMs);
    // The source is done (removed, or a new device): its partial line is shown now.
    void endSource(int source, qint64 monoMs);
    // When quietCheck() has work next; none while no partial line waits.
    std::optional<qint64> nextDeadline() const;

    // Drops every line shown; partial lines go on.
    void clear();
    qint64 firstNumber() const { return first_; }
    qint64 endNumber() const { return first_ + static_cast<qint64>(lines_.size()); }
    qsizetype size() const { return static_cast<qsizetype>(lines_.size()); }
    const TimelineLine& line(qint64 number) const {
        return lines_[static_cast<size_t>(number - first_)];
    }
    qsizetype characters() const { return chars_; }

  private:
    struct Finished {
        TimelineLine line;
        quint64 arrival = 0;
        qint64 finishedMs = 0;
    };
    struct Source {
        int key = 0;
        // The partial line: begun, its text, when its first and last bytes came.
        bool open = false;
        QString text;
        quint64 arrival = 0;
        qint64 firstMono = 0;
        qint64 firstWall = 0;
        qint64 lastMono = 0;
        // An unfinished UTF-8 sequence.
        char sequence[4] = {};
        int sequenceLength = 0;
        int sequenceNeeded = 0;
        // The byte that would pair with the last line end, 0 for none.
        char partner = 0;
        qint64 endMono = 0;
        // The last line was cut (quiet, length): a line end now just ends it.
        bool cut = false;
        std::deque<Finished> finished;
    };

    Source& sourceFor(int key);
    void expire(qint64 monoMs);
    void consume(Source& source, QByteArrayView bytes, qint64 monoMs, qint64 wallMs);
    void begin(Source& source, qint64 monoMs, qint64 wallMs);
    // Appends visible text, cutting the line first when it would grow past the bound.
    void append(Source& source, QStringView visible, qint64 monoMs, qint64 wallMs);
    void appendAscii(Source& source, QLatin1StringView run, qint64 monoMs, qint64 wallMs);
    void appendCodePoint(Source& source, char32_t code, qint64 monoMs, qint64 wallMs);
    void flushSequence(Source& source, qint64 monoMs, qint64 wallMs);
    void lineEnd(Source& source, char byte, qint64 monoMs, qint64 wallMs);
    void finish(Source& source, qint64 monoMs, bool cut);
    // Moves every finished line that nothing earlier waits for to the list, in order.
    void release();
    void store(TimelineLine&& line);

    qsizetype maxLines_;
    qsizetype maxChars_;
    Added added_;
    std::vector<Source> sources_;
    quint64 arrival_ = 0;
    std::deque<TimelineLine> lines_;
    qint64 first_ = 0;
    qsizetype chars_ = 0;
};

// The visible form of a character that is not shown as it is; empty for one that is.
QString visibleControl(char32_t code);

}  // namespace lumarc
