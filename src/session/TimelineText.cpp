/*
 * Turns millisecond stamps and source labels into text for the view and the log. monoStampText()
 * and append() split a value with floorDiv() into whole seconds and a remainder of 0 to 999.
 * append() adds to the caller's buffer without clearing it, and keeps the date text until a line
 * falls in another second.
 */
#include "session/TimelineText.h"

#include <QDateTime>

namespace lumarc {
namespace {

constexpr qint64 kMsPerSecond = 1000;

// Rounds down below zero too, where plain division rounds towards zero: -1 by 1000 gives -1, so
// the remainder is 999 and not -1. by must be positive.
qint64 floorDiv(qint64 value, qint64 by) {
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

}  // namespace

QString monoStampText(qint64 monoMs) {
    const qint64 seconds = floorDiv(monoMs, kMsPerSecond);
    const qint64 ms = monoMs - seconds * kMsPerSecond;
    return QStringLiteral("+%1.%2").arg(seconds).arg(ms, 3, 10, QLatin1Char('0'));
}

QString wallClockText(qint64 wallMs) {
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString visibleLabel(const QString& label) {
    QString shown;
    shown.reserve(label.size());
    for (const QChar c : label) {
        // visibleControl() gets one UTF-16 unit, so surrogate halves bypass it and are copied
        // unchanged, which keeps pairs whole.
        const QString control = c.isSurrogate() ? QString() : visibleControl(c.unicode());
        shown += control.isEmpty() ? QString(c) : control;
    }
    return shown;
}

void TimelineLogFormat::append(QByteArray& out, const TimelineLine& line, const QString& label) {
    const qint64 second = floorDiv(line.wallMs, kMsPerSecond);
    if (second != cachedSecond_) {
        cachedSecond_ = second;
        cachedDate_ = QDateTime::fromMSecsSinceEpoch(second * kMsPerSecond)
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          .toUtf8();
    }
    const qint64 ms = line.wallMs - second * kMsPerSecond;
    out += cachedDate_;
    out += '.';
    // Zero-padded by hand: 42 gives '0', '4', '2'. This needs ms within 0 to 999.
    out += char('0' + ms / 100);
    out += char('0' + ms / 10 % 10);
    out += char('0' + ms % 10);
    out += '\t';
    const qint64 monoSeconds = floorDiv(line.monoMs, kMsPerSecond);
    const qint64 monoMs = line.monoMs - monoSeconds * kMsPerSecond;
    out += '+';
    out += QByteArray::number(monoSeconds);
    out += '.';
    out += char('0' + monoMs / 100);
    out += char('0' + monoMs / 10 % 10);
    out += char('0' + monoMs % 10);
    out += '\t';
    out += label.toUtf8();
    out += '\t';
    out += line.text.toUtf8();
    out += '\n';
}

}  // namespace lumarc
