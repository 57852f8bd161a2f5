#pragma once
// The pure rules of a protocol transfer: which lrzsz program and arguments a transfer runs,
// the cancel sequence, the ZMODEM start header in a received stream, and what lrzsz's -vv
// reports on stderr mean. No process, no port, no window: each piece is tested on its own.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumarc {

enum class Protocol { XmodemChecksum, XmodemCrc, Xmodem1K, Ymodem, YmodemBatch, Zmodem };
inline constexpr Protocol kAllProtocols[] = {Protocol::XmodemChecksum, Protocol::XmodemCrc,
                                             Protocol::Xmodem1K,       Protocol::Ymodem,
                                             Protocol::YmodemBatch,    Protocol::Zmodem};

enum class Direction { Send, Receive };

// What the receiver does with a file of the same name in the folder.
enum class ExistingFile { Skip, Overwrite, Rename };

// The Debian package that brings sx/sb/sz and rx/rb/rz.
inline const QString kLrzszPackage = QStringLiteral("lrzsz");

// "XMODEM checksum", "XMODEM-CRC", "XMODEM-1K", "YMODEM", "YMODEM-batch", "ZMODEM".
QString protocolName(Protocol protocol);
// XMODEM carries no file name, so a receive needs one given; the others are told it.
bool carriesFileNames(Protocol protocol);
// Whether one send may carry several files.
bool sendsBatches(Protocol protocol);

// One program run: the program's name (looked up on PATH by the caller) and its arguments,
// given to it without a shell.
struct TransferCommand {
    QString program;
    QStringList arguments;
};

// The sender for files (absolute paths). Throws Failure when the count does not fit the
// protocol (none, or several for a single-file protocol).
TransferCommand sendCommand(Protocol protocol, const QStringList& files);
// The receiver, run in a private empty folder (what happens to a name that exists in the
// chosen folder is decided when its files move there). xmodemName is the file an XMODEM
// receive writes (ignored by the others); it must be a plain name, not a path. Throws Failure
// otherwise.
TransferCommand receiveCommand(Protocol protocol, const QString& xmodemName = QString());

// CAN bytes that make any of the three protocols give up, then backspaces that rub them out
// of a terminal that showed them.
QByteArray cancelSequence();

// Watches a received stream, chunk by chunk, for the header a ZMODEM sender opens with
// ("**", ZDLE, "B00"), also when it is split across chunks.
class ZmodemStartWatch {
  public:
    // True when the header ended inside this chunk.
    bool feed(const char* data, qsizetype size);
    bool feed(const QByteArray& chunk) { return feed(chunk.constData(), chunk.size()); }
    void reset() { matched_ = 0; }

  private:
    int matched_ = 0;
};

// Follows what a YMODEM sender writes, frame by frame (SOH and STX blocks, EOT), also across
// chunks, for the end-of-batch header: block 0 with an empty name, after an EOT. The sender
// writes it only once the receiver acknowledged the last file's EOT, and so all of its
// data. Only the sender's own output is fed here, never the far end's.
class YmodemSendWatch {
  public:
    void feed(const char* data, qsizetype size);
    void feed(const QByteArray& chunk) { feed(chunk.constData(), chunk.size()); }
    bool endOfBatchSent() const { return endOfBatch_; }

  private:
    // Bytes of the block being read that are still to come (0: between frames).
    qsizetype left_ = 0;
    // Of the block being read: its bytes so far (number, its complement, first data byte).
    qsizetype at_ = 0;
    unsigned char head_[3] = {};
    bool afterEot_ = false;
    bool endOfBatch_ = false;
};

// What lrzsz's -vv reports on stderr said so far. Lines end in CR or LF; a line cut off by
// a chunk's end is kept until the rest comes. The report is outside input (a sender's file
// name can put any text in it), so it feeds the progress window only, never the outcome's
// facts; what it keeps is bounded.
class LrzszReport {
  public:
    void feed(const QByteArray& chunk);

    // The file being moved now, as lrzsz names it; empty before the first.
    QString fileName() const { return fileName_; }
    // Its bytes so far and its size (-1 when lrzsz did not say).
    qint64 fileBytes() const { return fileBytes_; }
    qint64 fileSize() const { return fileSize_; }
    int filesStarted() const { return filesStarted_; }
    // The last few lines that were not progress, control characters shown as escapes: lrzsz's
    // reason when it fails.
    QString reason() const;

  private:
    void line(const QString& text);

    QByteArray partial_;
    QString fileName_;
    qint64 fileBytes_ = 0;
    qint64 fileSize_ = -1;
    int filesStarted_ = 0;
    QStringList said_;
};

// "12 345 of 1 048 576 bytes, 9 600 bytes/s, 0:42 left"; rate and time left come once time
// has passed, the time left only when the size is known. Any values (a far end announces the
// size) give a text without overflow.
QString transferProgressText(qint64 bytes, qint64 size, qint64 elapsedMs);
// How much of size bytes has moved, in steps of 0..steps; any values.
int progressSteps(qint64 bytes, qint64 size, int steps);

}  // namespace lumarc
