#pragma once
// Timeline: one list of every port's received lines, in the order they arrived. It owns the
// line joining (TimelineLines), the one monotonic clock the lines are stamped on (ms since the
// timeline's first byte), the quiet timer, the sources (a label and a colour each) and the
// timeline log. The sessions hand it their received bytes; the view reads the lines.
//
// Costs: received() does a little work per chunk and a scan per byte; the quiet timer runs
// only while a partial line waits, so an idle timeline wakes nobody.

#include "session/TimelineLines.h"
#include "session/TimelineLog.h"
#include "session/TimelineText.h"

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QTimer;

namespace lumarc {

class Prompts;

// Sixteen colours, each readable on a white and on a black background alike.
inline constexpr int kTimelineColours = 16;
extern const std::array<QColor, kTimelineColours> kTimelinePalette;

class Timeline : public QObject {
    Q_OBJECT
  public:
    // Milliseconds: a monotonic clock, and since the epoch.
    using Clock = std::function<qint64()>;

    explicit Timeline(Prompts& prompts, QObject* parent = nullptr);
    ~Timeline() override;

    // For tests: the clocks read instead of the system's.
    void setClocks(Clock mono, Clock wall);

    // A source (a port session) named label ("ttyUSB0"); returns its id.
    int addSource(const QString& label);
    // Its device changed: lines from now on carry the new label; those before keep the old one.
    void renameSource(int source, const QString& label);
    // Its partial line is shown now; its lines stay, with their label.
    void removeSource(int source);
    // Bytes the source read just now; ignored while not collecting.
    void received(int source, const QByteArray& bytes);
    // Whether lines are gathered (from the start by default). The window starts it when the
    // timeline is first shown; opening the log starts it too. Until then received() costs
    // nothing, which matters under a flood.
    void setCollecting(bool on) { collecting_ = on; }
    bool collecting() const { return collecting_; }
    // Drops the lines shown; the clock goes on.
    void clear();

    const TimelineLines& lines() const { return lines_; }
    const QString& labelOf(const TimelineLine& line) const;
    QColor colourOf(const TimelineLine& line) const;
    // The widest label, for the view's column.
    int labelWidth() const { return labelWidth_; }

    TimelineLog& log() { return log_; }

  Q_SIGNALS:
    // Lines were added (or dropped from the start, or cleared).
    void linesChanged();
    void logChanged();

  private:
    bool collecting_ = true;
    // What a line's key stands for: a source as it was named then.
    struct Tag {
        int source = -1;
        QString label;
        QColor colour;
    };
    struct Source {
        int tag = -1;
        bool removed = false;
        QColor colour;
    };
    qint64 now() const;
    qint64 wallNow() const;
    int newTag(int source, const QString& label, const QColor& colour);
    void onQuiet();
    void armQuiet();
    // Writes the lines gathered for the log.
    void flushLog();

    TimelineLines lines_;
    std::vector<Tag> tags_;
    std::vector<Source> sources_;
    QElapsedTimer clock_;
    Clock mono_;
    Clock wall_;
    // The monotonic time of the first byte; stamps count from it.
    qint64 origin_ = -1;
    QTimer* quiet_ = nullptr;
    qint64 armedFor_ = -1;
    int labelWidth_ = 0;
    TimelineLog log_;
    TimelineLogFormat format_;
    QByteArray logPending_;
    bool added_ = false;
};

}  // namespace lumarc
