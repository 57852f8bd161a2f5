#include "transfer/protocols/ProtocolRules.h"

#include "common/Failure.h"
#include "transfer/frmCancelSend.h"
#include "transfer/protocols/ReceivedNames.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace lumarc {
namespace {

const QString kVerbose = QStringLiteral("-vv");
constexpr char kCan = 0x18;
constexpr char kBackspace = 0x08;
constexpr unsigned char kSoh = 0x01;
constexpr unsigned char kStx = 0x02;
constexpr unsigned char kEot = 0x04;
constexpr qsizetype kShortBlock = 128;
constexpr qsizetype kLongBlock = 1024;
constexpr int kCancelBytes = 10;
// ZRQINIT as a hex header begins so: "**", ZDLE, 'B', then the frame type "00".
constexpr std::array<char, 6> kZmodemStart = {'*', '*', 0x18, 'B', '0', '0'};
// The KMP fall-back of that header: only a second '*' may restart a match.
constexpr std::array<int, 6> kZmodemFallback = {0, 1, 0, 0, 0, 0};
// lrzsz's reasons worth repeating to the user.
constexpr qsizetype kReasonLines = 3;
constexpr qint64 kMsPerSecond = 1000;
constexpr qint64 kSecondsPerMinute = 60;
// A report line longer than this is lrzsz's no longer; the rest of it is dropped.
constexpr qsizetype kLongestLine = 4096;
constexpr qint64 kLargest = std::numeric_limits<qint64>::max();

// a * b / c for non-negative a and b and positive c, saturating instead of overflowing.
qint64 scaled(qint64 a, qint64 b, qint64 c) {
    const long double exact =
        static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c);
    if (exact >= static_cast<long double>(kLargest)) {
        return kLargest;
    }
    return static_cast<qint64>(exact);
}

}  // namespace

QString protocolName(Protocol protocol) {
    // There is no default branch, so a compiler that checks enum switches can point out a protocol
    // added without a name.
    switch (protocol) {
        case Protocol::XmodemChecksum:
            return QStringLiteral("XMODEM checksum");
        case Protocol::XmodemCrc:
            return QStringLiteral("XMODEM-CRC");
        case Protocol::Xmodem1K:
            return QStringLiteral("XMODEM-1K");
        case Protocol::Ymodem:
            return QStringLiteral("YMODEM");
        case Protocol::YmodemBatch:
            return QStringLiteral("YMODEM-batch");
        case Protocol::Zmodem:
            return QStringLiteral("ZMODEM");
    }
    return {};
}

bool carriesFileNames(Protocol protocol) {
    return protocol == Protocol::Ymodem || protocol == Protocol::YmodemBatch ||
           protocol == Protocol::Zmodem;
}

bool sendsBatches(Protocol protocol) {
    return protocol == Protocol::YmodemBatch || protocol == Protocol::Zmodem;
}

TransferCommand sendCommand(Protocol protocol, const QStringList& files) {
    if (files.isEmpty()) {
        throw Failure(
            QStringLiteral("No file was chosen to send with %1.").arg(protocolName(protocol)));
    }
    // Two files with YMODEM are refused here, while the same two with YMODEM-batch pass.
    if (files.size() > 1 && !sendsBatches(protocol)) {
        throw Failure(QStringLiteral("%1 sends one file at a time, and %2 were chosen: send "
                                     "them one by one, or choose YMODEM-batch or ZMODEM.")
                          .arg(protocolName(protocol))
                          .arg(files.size()));
    }
    TransferCommand command;
    switch (protocol) {
        case Protocol::XmodemChecksum:
        case Protocol::XmodemCrc:
            // The receiver picks checksum or CRC; sx follows it.
            command = {QStringLiteral("sx"), {kVerbose}};
            break;
        case Protocol::Xmodem1K:
            command = {QStringLiteral("sx"), {kVerbose, QStringLiteral("-k")}};
            break;
        case Protocol::Ymodem:
        case Protocol::YmodemBatch:
            // Both YMODEM kinds run the same command; only the count check above tells them apart.
            // -k asks for 1024-byte blocks.
            command = {QStringLiteral("sb"), {kVerbose, QStringLiteral("-k")}};
            break;
        case Protocol::Zmodem:
            command = {QStringLiteral("sz"), {kVerbose, QStringLiteral("-b")}};
            break;
    }
    // "--" so that a file whose name starts with '-' is not taken for an option.
    command.arguments << QStringLiteral("--") << files;
    return command;
}

TransferCommand receiveCommand(Protocol protocol, const QString& xmodemName) {
    TransferCommand command;
    switch (protocol) {
        case Protocol::XmodemChecksum:
            command = {QStringLiteral("rx"), {kVerbose}};
            break;
        case Protocol::XmodemCrc:
        case Protocol::Xmodem1K:
            command = {QStringLiteral("rx"), {kVerbose, QStringLiteral("-c")}};
            break;
        case Protocol::Ymodem:
        case Protocol::YmodemBatch:
            command = {QStringLiteral("rb"), {kVerbose}};
            break;
        case Protocol::Zmodem:
            command = {QStringLiteral("rz"), {kVerbose}};
            break;
    }
    // Restricted: no absolute names, no "..", nothing replaced (the folder starts empty).
    command.arguments << QStringLiteral("-R");
    if (!carriesFileNames(protocol)) {
        if (xmodemName.isEmpty()) {
            throw Failure(QStringLiteral("%1 carries no file name: type the name the file is "
                                         "to be saved under.")
                              .arg(protocolName(protocol)));
        }
        if (xmodemName.contains(QLatin1Char('/')) || xmodemName == QStringLiteral(".") ||
            xmodemName == QStringLiteral("..")) {
            throw Failure(QStringLiteral("The file name \"%1\" is not valid: it must be a name "
                                         "in the receive folder, without a folder of its own.")
                              .arg(xmodemName));
        }
        command.arguments << QStringLiteral("--") << xmodemName;
    }
    return command;
}

QByteArray cancelSequence() {
    return QByteArray(kCancelBytes, kCan) + QByteArray(kCancelBytes, kBackspace);
}

// matched_ is the number of header bytes that the stream currently ends with. It outlives the
// call, so "**" in one chunk and the rest in the next still match. The first complete header ends
// the call with matched_ at 0, and the bytes behind it in that chunk are not looked at.
bool ZmodemStartWatch::feed(const char* data, qsizetype size) {
    const char* at = data;
    const char* const end = data + size;
    while (at < end) {
        if (matched_ == 0) {
            // The common case: plain text, skipped a block at a time up to the next '*'.
            at = static_cast<const char*>(std::memchr(at, '*', size_t(end - at)));
            if (at == nullptr) {
                return false;
            }
            matched_ = 1;
            ++at;
            continue;
        }
        const char c = *at++;
        // On a mismatch the match shrinks to the longest start that still fits, without going back
        // in the data. With "**" matched, a third '*' falls back from 2 to 1 and then counts as
        // the second star, so "***" followed by the rest of the header is still found. matched_ is
        // below 6 here, since a full match resets it, so the index stays in range.
        while (matched_ > 0 && c != kZmodemStart[size_t(matched_)]) {
            matched_ = kZmodemFallback[size_t(matched_ - 1)];
        }
        if (c == kZmodemStart[size_t(matched_)]) {
            ++matched_;
        }
        if (matched_ == int(kZmodemStart.size())) {
            matched_ = 0;
            return true;
        }
    }
    return false;
}

void YmodemSendWatch::feed(const char* data, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (left_ == 0) {
            if (byte == kSoh || byte == kStx) {
                // Number, complement, data, CRC-16.
                left_ = (byte == kSoh ? kShortBlock : kLongBlock) + 4;
                at_ = 0;
            } else if (byte == kEot) {
                afterEot_ = true;
            }
            continue;
        }
        if (at_ < qsizetype(sizeof head_)) {
            head_[at_] = byte;
        }
        ++at_;
        if (--left_ > 0) {
            continue;
        }
        const bool header = head_[0] == 0 && head_[1] == 0xFF;
        if (afterEot_ && header && head_[2] == 0) {
            endOfBatch_ = true;
        }
        // After an EOT only a header comes; a data block with number 0 is not one.
        afterEot_ = false;
    }
}

void LrzszReport::feed(const QByteArray& chunk) {
    // What is held has no line end: only the new bytes are looked at, and a line is kept to
    // kLongestLine bytes however long it runs.
    const auto hold = [this](const char* from, qsizetype size) {
        partial_.append(from,
                        std::min(size, std::max<qsizetype>(0, kLongestLine - partial_.size())));
    };
    const char* at = chunk.constData();
    const char* const end = at + chunk.size();
    while (at < end) {
        const char* next = at;
        while (next < end && *next != '\r' && *next != '\n') {
            ++next;
        }
        hold(at, next - at);
        if (next == end) {
            break;
        }
        line(QString::fromLocal8Bit(partial_).trimmed());
        partial_.clear();
        at = next + 1;
    }
    // A progress report is rewritten with CR only at its start; take one that is complete.
    if (partial_.startsWith("Bytes ") && partial_.contains("ETA")) {
        line(QString::fromLocal8Bit(partial_).trimmed());
    }
}

void LrzszReport::line(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // The receiver's greeting may share a line with what follows it.
    static const QString greeting = QStringLiteral("waiting to receive.");
    const qsizetype greeted = text.indexOf(greeting);
    if (greeted >= 0) {
        line(text.mid(greeted + greeting.size()).trimmed());
        return;
    }
    static const QRegularExpression progress(
        QStringLiteral("^Bytes (?:Sent|received):\\s*(\\d+)(?:/\\s*(\\d+))?"));
    const QRegularExpressionMatch bytes = progress.match(text);
    if (bytes.hasMatch()) {
        // Digits beyond what a qint64 holds read as 0 (toLongLong's failure), never wrap.
        fileBytes_ = bytes.captured(1).toLongLong();
        if (bytes.capturedLength(2) > 0) {
            fileSize_ = bytes.captured(2).toLongLong();
        }
        return;
    }
    for (const QString& opening : {QStringLiteral("Sending: "), QStringLiteral("Receiving: ")}) {
        if (text.startsWith(opening)) {
            fileName_ = text.mid(opening.size());
            fileBytes_ = 0;
            fileSize_ = -1;
            ++filesStarted_;
            return;
        }
    }
    if (text == QStringLiteral("Transfer complete")) {
        return;
    }
    const QString shown = visibleText(text.left(kLongestLine));
    if (said_.isEmpty() || said_.last() != shown) {
        said_ << shown;
    }
    if (said_.size() > kReasonLines) {
        said_.removeFirst();
    }
}

QString LrzszReport::reason() const {
    return said_.join(QStringLiteral("; "));
}

QString transferProgressText(qint64 bytes, qint64 size, qint64 elapsedMs) {
    bytes = std::max<qint64>(bytes, 0);
    QString text =
        size >= 0 ? QStringLiteral("%1 of %2 bytes").arg(groupedNumber(bytes), groupedNumber(size))
                  : QStringLiteral("%1 bytes").arg(groupedNumber(bytes));
    if (elapsedMs <= 0) {
        return text;
    }
    const qint64 rate = scaled(bytes, kMsPerSecond, elapsedMs);
    text += QStringLiteral(", %1 bytes/s").arg(groupedNumber(rate));
    if (size >= bytes && rate > 0) {
        const qint64 rest = size - bytes;
        const qint64 left = rest / rate + (rest % rate != 0 ? 1 : 0);
        text += QStringLiteral(", %1:%2 left")
                    .arg(left / kSecondsPerMinute)
                    .arg(left % kSecondsPerMinute, 2, 10, QLatin1Char('0'));
    }
    return text;
}

int progressSteps(qint64 bytes, qint64 size, int steps) {
    if (size <= 0) {
        return size == 0 ? steps : 0;
    }
    bytes = std::clamp<qint64>(bytes, 0, size);
    return int(scaled(bytes, steps, size));
}

}  // namespace lumarc
