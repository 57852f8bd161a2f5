#pragma once
// Timestamps for the capture log: a stamp goes before the first character of every line the log
// receives, lines ending at LF, across chunk boundaries. A line that starts with backspaces gets
// its stamp after them, so a backspace still takes back what the line before it ended with.

#include <QByteArray>
#include <QString>

namespace lumarc {

enum class LogFormat { AsShown, Raw };

class LogStamper {
  public:
    QString stamped(const QString& chunk, const QString& stamp);
    QByteArray stamped(const QByteArray& bytes, const QByteArray& stamp);
    // The next character starts a line (a log was opened or closed).
    void restart() { atLineStart_ = true; }

  private:
    bool atLineStart_ = true;
};

}  // namespace lumarc
