#pragma once
// What a ZMODEM sender announces, taken out of rz's hands. Every ZFILE frame in the stream
// from the sender is rewritten before rz sees it: rz is given a name of Lumarc's ("1", "2" ...,
// or "refused/N", which it cannot create and so skips), never the sender's. So no name the
// sender chooses reaches the file system or rz's report, and rz cannot be asked whether some
// path exists. The sender's names, sizes and Lumarc's answers are kept for the summary.
//
// The frame is recognised as rz reads it (parity, XON/XOFF, escapes, both CRCs, with and
// without escaped control characters) at every position a frame could start, so a stream
// crafted to make this reader and rz disagree still gives rz only Lumarc's frames. Bytes that
// may still become part of a frame are held back (at most kHeldBytes; a stream that holds more
// is dropped, not passed on). Pure: no process, no file system.

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace lumarc {

inline constexpr qsizetype kHeldBytes = qsizetype(64) * 1024;
inline constexpr qsizetype kMostAnnounced = 10000;

struct AnnouncedFile {
    QByteArray name;      // as sent
    qint64 size = -1;     // as announced; -1 when the sender gave none
    qint64 modified = 0;  // as announced, seconds since 1970; 0 when none
    QString refused;      // why it was refused before receiving; empty when taken
    QByteArray storedAs;  // the name rz was given, in its folder
};

class ZmodemFileFilter {
  public:
    // Says why an announced file is refused (empty: taken).
    using Judge = std::function<QString(const QByteArray& name, qint64 size)>;
    explicit ZmodemFileFilter(Judge judge);

    // Bytes from the sender; returns the bytes for rz.
    QByteArray feed(const QByteArray& chunk);
    // True once the sender sent a YMODEM file block before any ZMODEM file: rz would read that
    // name itself, so nothing more is passed on and the transfer must stop.
    bool fellBack() const { return fellBack_; }
    const QList<AnnouncedFile>& files() const { return files_; }
    // Files announced beyond kMostAnnounced: refused, and only counted.
    qint64 beyondList() const { return beyondList_; }

  private:
    struct Frame;
    QByteArray replacement(const Frame& frame);

    Judge judge_;
    QByteArray held_;
    // Where frames of Lumarc's own start in held_, and their ends.
    QList<std::pair<qsizetype, qsizetype>> ours_;
    QList<AnnouncedFile> files_;
    QByteArray lastSubpacket_;
    bool escapedControls_ = false;
    bool fellBack_ = false;
    qint64 beyondList_ = 0;
};

// The ZFILE frame Lumarc gives rz (a hex header with these flags, and one subpacket naming the
// file, its size and time, and mode 0, which rz leaves alone): exposed for tests.
QByteArray zmodemFileFrame(const QByteArray& name, qint64 size, qint64 modified,
                           const std::array<char, 4>& flags);

}  // namespace lumarc
