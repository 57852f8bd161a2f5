/*
 * Turns the chunks read from several sources into one stamped list of lines for a view and, if
 * open, a log. received() stamps a chunk relative to the first byte and hands it to lines_, whose
 * added callback runs inside that call and only sets added_ and fills logPending_. flushLog() then
 * writes the log, re-arms the quiet timer and emits linesChanged(), so the paths that feed, end or
 * expire lines finish with it. Lines carry a tag index, not a source id, which lets a renamed
 * source keep its old label on old lines.
 */
#include "session/Timeline.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace lumarc {

// Hues around the circle, each neighbour far from the last, all of one luminance (about 0.18):
// at least 4.5:1 against white and against black.
const std::array<QColor, kTimelineColours> kTimelinePalette = {
    QColor(234, 19, 19),  QColor(11, 130, 131), QColor(72, 132, 11), QColor(156, 72, 240),
    QColor(146, 113, 12), QColor(64, 108, 239), QColor(11, 137, 42), QColor(216, 18, 167),
    QColor(196, 83, 16),  QColor(15, 124, 188), QColor(27, 137, 11), QColor(198, 18, 224),
    QColor(110, 125, 10), QColor(112, 94, 242), QColor(11, 135, 88), QColor(228, 19, 97),
};

Timeline::Timeline(Prompts& prompts, QObject* parent)
    : QObject(parent), quiet_(new QTimer(this)), log_(prompts) {
    clock_.start();
    quiet_->setSingleShot(true);
    // Coarse timers, Qt's default, may stray by 5% of the interval.
    quiet_->setTimerType(Qt::PreciseTimer);
    connect(quiet_, &QTimer::timeout, this, &Timeline::onQuiet);
    lines_.setAdded([this](const TimelineLine& line) {
        added_ = true;
        if (log_.isOpen()) {
            format_.append(logPending_, line, labelOf(line));
        }
    });
    log_.setChanged([this] {
        // A log of the lines wants them from now on.
        if (log_.isOpen()) {
            collecting_ = true;
        }
        Q_EMIT logChanged();
    });
}

Timeline::~Timeline() = default;

void Timeline::setClocks(Clock mono, Clock wall) {
    mono_ = std::move(mono);
    wall_ = std::move(wall);
}

qint64 Timeline::now() const {
    return mono_ ? mono_() : clock_.elapsed();
}

qint64 Timeline::wallNow() const {
    return wall_ ? wall_() : QDateTime::currentMSecsSinceEpoch();
}

// Tags are only appended, as lines and sources hold indexes into them. The width never shrinks,
// even when the source with the longest label goes.
int Timeline::newTag(int source, const QString& label, const QColor& colour) {
    tags_.push_back({source, visibleLabel(label), colour});
    labelWidth_ = std::max(labelWidth_, static_cast<int>(tags_.back().label.size()));
    return static_cast<int>(tags_.size()) - 1;
}

int Timeline::addSource(const QString& label) {
    // The first colour no open source has; past sixteen they repeat.
    const int id = static_cast<int>(sources_.size());
    // Stands when no colour is free: with sixteen sources open, id 16 gets palette entry 0 again.
    QColor colour = kTimelinePalette[static_cast<size_t>(id % kTimelineColours)];
    for (const QColor& candidate : kTimelinePalette) {
        if (std::none_of(sources_.begin(), sources_.end(), [&](const Source& source) {
                return !source.removed && source.colour == candidate;
            })) {
            colour = candidate;
            break;
        }
    }
    sources_.push_back({newTag(id, label, colour), false, colour});
    return id;
}

void Timeline::renameSource(int source, const QString& label) {
    if (source < 0 || source >= static_cast<int>(sources_.size()) ||
        sources_[static_cast<size_t>(source)].removed) {
        return;
    }
    Source& named = sources_[static_cast<size_t>(source)];
    if (tags_[static_cast<size_t>(named.tag)].label == visibleLabel(label)) {
        return;
    }
    // While origin_ is -1 no byte has come, so there is no partial line to end. The old tag is
    // ended before it is replaced; otherwise its text would wait for the quiet timer.
    if (origin_ >= 0) {
        lines_.endSource(named.tag, now() - origin_);
    }
    named.tag = newTag(source, label, named.colour);
    flushLog();
}

void Timeline::removeSource(int source) {
    if (source < 0 || source >= static_cast<int>(sources_.size()) ||
        sources_[static_cast<size_t>(source)].removed) {
        return;
    }
    Source& gone = sources_[static_cast<size_t>(source)];
    // The entry stays, since ids are indexes into sources_. The flag frees its colour and makes
    // received() ignore it.
    gone.removed = true;
    if (origin_ >= 0) {
        lines_.endSource(gone.tag, now() - origin_);
    }
    flushLog();
}

void Timeline::received(int source, const QByteArray& bytes) {
    if (!collecting_ || bytes.isEmpty() || source < 0 ||
        source >= static_cast<int>(sources_.size()) ||
        sources_[static_cast<size_t>(source)].removed) {
        return;
    }
    const qint64 mono = now();
    if (origin_ < 0) {
        origin_ = mono;
    }
    lines_.received(sources_[static_cast<size_t>(source)].tag, bytes, mono - origin_, wallNow());
    flushLog();
}

void Timeline::clear() {
    lines_.clear();
    Q_EMIT linesChanged();
}

const QString& Timeline::labelOf(const TimelineLine& line) const {
    return tags_[static_cast<size_t>(line.source)].label;
}

QColor Timeline::colourOf(const TimelineLine& line) const {
    return tags_[static_cast<size_t>(line.source)].colour;
}

void Timeline::onQuiet() {
    armedFor_ = -1;
    if (origin_ >= 0) {
        lines_.quietCheck(now() - origin_);
    }
    flushLog();
}

// Example: a byte at 0 sets the timer for 100. A byte at 50 moves the deadline to 150 but leaves
// the timer alone; at 100 onQuiet() sees only 50 ms of quiet, cuts nothing, and flushLog() arms it
// for the remaining 50.
void Timeline::armQuiet() {
    const std::optional<qint64> deadline = lines_.nextDeadline();
    if (!deadline) {
        if (quiet_->isActive()) {
            quiet_->stop();
        }
        armedFor_ = -1;
        return;
    }
    // Re-armed only for an earlier deadline: a flood that keeps moving a line's quiet later
    // costs one wake-up a quiet period, not a timer a chunk.
    if (quiet_->isActive() && armedFor_ <= *deadline) {
        return;
    }
    armedFor_ = *deadline;
    // Deadlines count from origin_, so the clock is brought to the same scale. One already past
    // gives 0.
    const qint64 wait = std::max<qint64>(*deadline - (now() - origin_), 0);
    quiet_->start(static_cast<int>(std::min<qint64>(wait, kTimelineMaxWaitMs)));
}

void Timeline::flushLog() {
    // logPending_ is emptied before write() runs, so chunks that arrive in a nested event loop
    // start a fresh buffer.
    if (!logPending_.isEmpty()) {
        // A failing write closes the log and shows its message (a nested event loop may run).
        log_.write(std::exchange(logPending_, QByteArray()));
    }
    armQuiet();
    // One signal covers all lines gathered by the call. The flag is reset first, so a slot that
    // leads back here does not announce them again.
    if (std::exchange(added_, false)) {
        Q_EMIT linesChanged();
    }
}

}  // namespace lumarc
