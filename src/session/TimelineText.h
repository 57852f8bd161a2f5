#pragma once
// How the timeline writes a line's stamps, in the view and in its log: the wall clock as local
// time, the monotonic stamp as seconds since the timeline's first byte.

#include "session/TimelineLines.h"

#include <QByteArray>
#include <QString>

namespace lumarc {

// "+12.345": seconds and milliseconds.
QString monoStampText(qint64 monoMs);
// "14:03:07.042", local time.
QString wallClockText(qint64 wallMs);
// A source's label as it may be shown: its control characters in their visible forms.
QString visibleLabel(const QString& label);

// Formats log lines "YYYY-MM-DD HH:mm:ss.zzz<TAB>+12.345<TAB>label<TAB>text\n" in UTF-8. The
// date and time to the second are worked out once a second, not once a line.
class TimelineLogFormat {
  public:
    void append(QByteArray& out, const TimelineLine& line, const QString& label);

  private:
    qint64 cachedSecond_ = -1;
    QByteArray cachedDate_;
};

}  // namespace lumarc
