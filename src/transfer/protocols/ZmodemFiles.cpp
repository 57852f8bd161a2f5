#include "transfer/protocols/ZmodemFiles.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace lumarc {
namespace {

constexpr int kZpad = '*';
constexpr int kZdle = 0x18;
constexpr int kCan = 0x18;
constexpr int kXon = 0x11;
constexpr int kXoff = 0x13;
constexpr int kSoh = 0x01;
constexpr int kStx = 0x02;
constexpr int kBin16 = 'A';
constexpr int kHex = 'B';
constexpr int kBin32 = 'C';
constexpr int kZsinit = 2;
constexpr int kZfile = 4;
constexpr int kZdata = 10;
constexpr int kZeof = 11;
constexpr int kCrcW = 'k';
constexpr int kRub0 = 'l';
constexpr int kRub1 = 'm';
// ZSINIT's flag that makes rz drop control characters that come unescaped.
constexpr unsigned char kEscapeControls = 0x40;
// rz's subpacket buffer; a longer subpacket is refused by rz (a little slack stays on the
// safe side: a frame rz refuses is rewritten too, which changes nothing).
constexpr qsizetype kLongestSubpacket = 8192 + 64;
// Rewrites one feed may make before the held bytes are dropped as hopeless (no file frame is
// shorter than 16 bytes).
constexpr int kMostRewrites = int(kHeldBytes / 16);

// What reading one more unit gave: a byte (0..255) or one of these.
constexpr int kMore = -1;         // the stream has not said yet
constexpr int kError = -2;        // rz gives up on the frame
constexpr int kGotCan = -3;       // five CANs: the sender cancels
constexpr int kFrameEnd = 0x100;  // ZDLE and ZCRCE..ZCRCW, the ending in the low byte

quint16 crc16(quint16 crc, unsigned char byte) {
    crc ^= quint16(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 0x8000) != 0 ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

quint32 crc32(quint32 crc, unsigned char byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xedb88320U : crc >> 1;
    }
    return crc;
}
constexpr quint32 kCrc32Residue = 0xdebb20e3U;

// Reads the held bytes from one position as rz reads its line.
class LineReader {
  public:
    LineReader(const QByteArray& bytes, qsizetype at, bool escapedControls)
        : bytes_(bytes), at_(at), escapedControls_(escapedControls) {}
    qsizetype at() const { return at_; }
    // The furthest byte looked at, so far.
    qsizetype extent() const { return std::max(at_ - 1, start_); }
    void markStart(qsizetype start) { start_ = start; }

    int raw() {
        if (at_ >= bytes_.size()) {
            return kMore;
        }
        return static_cast<unsigned char>(bytes_[at_++]);
    }
    // Seven bits, XON and XOFF dropped (and with escaped controls, every control but CR, LF
    // and ZDLE).
    int sevenBit() {
        for (;;) {
            int c = raw();
            if (c < 0) {
                return c;
            }
            c &= 0x7f;
            if (c == kXon || c == kXoff) {
                continue;
            }
            if (escapedControls_ && (c & 0x60) == 0 && c != '\r' && c != '\n' && c != kZdle) {
                continue;
            }
            return c;
        }
    }
    // One byte of a binary header or subpacket, escapes undone.
    int escaped() {
        int c = raw();
        for (;;) {
            if (c < 0 || (c & 0x60) != 0) {
                return c;
            }
            if (c == kZdle) {
                break;
            }
            if (isFlowControl(c) || escapedControls_) {
                c = raw();
                continue;
            }
            return c;
        }
        for (;;) {
            c = raw();
            for (int cans = 0; c == kCan && cans < 3; ++cans) {
                c = raw();
            }
            if (c < 0) {
                return c;
            }
            if (c == kCan) {
                return kGotCan;
            }
            if (c >= 'h' && c <= kCrcW) {
                return kFrameEnd | c;
            }
            if (c == kRub0) {
                return 0x7f;
            }
            if (c == kRub1) {
                return 0xff;
            }
            if (isFlowControl(c) || (escapedControls_ && (c & 0x60) == 0)) {
                continue;
            }
            if ((c & 0x60) == 0x40) {
                return c ^ 0x40;
            }
            return kError;
        }
    }
    // Two lower-case hex digits.
    int hexByte() {
        int value = 0;
        for (int digit = 0; digit < 2; ++digit) {
            const int c = sevenBit();
            if (c < 0) {
                return c;
            }
            int n = c - '0';
            if (n > 9) {
                n -= 'a' - ':';
            }
            if ((n & ~0xf) != 0) {
                return kError;
            }
            value = (value << 4) | n;
        }
        return value;
    }

  private:
    static bool isFlowControl(int c) {
        return c == kXon || c == kXoff || c == (kXon | 0x80) || c == (kXoff | 0x80);
    }
    const QByteArray& bytes_;
    qsizetype at_;
    qsizetype start_ = 0;
    bool escapedControls_;
};

struct Header {
    int type = -1;
    std::array<char, 4> flags{};
    bool crc32 = false;
};

// A header from the reader's position: the header, kMore or kError (as a type).
Header readHeader(LineReader& in) {
    Header header;
    const int first = in.raw();
    if (first != kZpad && first != (kZpad | 0x80)) {
        header.type = first == kMore ? kMore : kError;
        return header;
    }
    int c = in.sevenBit();
    while (c == kZpad) {
        c = in.sevenBit();
    }
    if (c != kZdle) {
        header.type = c == kMore ? kMore : kError;
        return header;
    }
    const int kind = in.sevenBit();
    if (kind == kMore) {
        header.type = kMore;
        return header;
    }
    std::array<int, 9> got{};
    if (kind == kHex) {
        quint16 crc = 0;
        for (int i = 0; i < 7; ++i) {
            got[size_t(i)] = in.hexByte();
            if (got[size_t(i)] < 0) {
                header.type = got[size_t(i)] == kMore ? kMore : kError;
                return header;
            }
            crc = crc16(crc, static_cast<unsigned char>(got[size_t(i)]));
        }
        if (crc != 0) {
            header.type = kError;
            return header;
        }
        // rz throws away what follows: one byte, or CR and the byte after it.
        const int after = in.raw();
        if (after == '\r' || after == ('\r' | 0x80)) {
            if (in.raw() == kMore) {
                header.type = kMore;
                return header;
            }
        } else if (after == kMore) {
            header.type = kMore;
            return header;
        }
    } else if (kind == kBin16 || kind == kBin32) {
        header.crc32 = kind == kBin32;
        const int count = header.crc32 ? 9 : 7;
        quint16 crc = 0;
        quint32 crcLong = 0xffffffffU;
        for (int i = 0; i < count; ++i) {
            got[size_t(i)] = in.escaped();
            if (got[size_t(i)] < 0 || got[size_t(i)] > 0xff) {
                header.type = got[size_t(i)] == kMore ? kMore : kError;
                return header;
            }
            crc = crc16(crc, static_cast<unsigned char>(got[size_t(i)]));
            crcLong = crc32(crcLong, static_cast<unsigned char>(got[size_t(i)]));
        }
        if (header.crc32 ? crcLong != kCrc32Residue : crc != 0) {
            header.type = kError;
            return header;
        }
    } else {
        header.type = kError;
        return header;
    }
    header.type = got[0];
    for (size_t i = 0; i < 4; ++i) {
        header.flags[i] = char(got[i + 1]);
    }
    return header;
}

// A subpacket from the reader's position: its bytes, or nullopt with more set when the stream
// has not said yet.
std::optional<QByteArray> readSubpacket(LineReader& in, bool crc32Frame, bool& more) {
    QByteArray data;
    quint16 crc = 0;
    quint32 crcLong = 0xffffffffU;
    int c = in.escaped();
    for (;;) {
        if (c == kMore) {
            more = true;
            return std::nullopt;
        }
        if (c >= 0 && c <= 0xff) {
            if (data.size() >= kLongestSubpacket) {
                return std::nullopt;
            }
            data.append(char(c));
            crc = crc16(crc, static_cast<unsigned char>(c));
            crcLong = crc32(crcLong, static_cast<unsigned char>(c));
            c = in.escaped();
            continue;
        }
        if ((c & kFrameEnd) == 0 || c < 0) {
            return std::nullopt;
        }
        // The ending counts in the CRC; a new escape in the CRC starts the ending again, as
        // rz has it.
        crc = crc16(crc, static_cast<unsigned char>(c & 0xff));
        crcLong = crc32(crcLong, static_cast<unsigned char>(c & 0xff));
        const int count = crc32Frame ? 4 : 2;
        bool again = false;
        for (int i = 0; i < count; ++i) {
            c = in.escaped();
            if (c < 0 || c > 0xff) {
                again = true;
                break;
            }
            crc = crc16(crc, static_cast<unsigned char>(c));
            crcLong = crc32(crcLong, static_cast<unsigned char>(c));
        }
        if (again) {
            continue;
        }
        if (crc32Frame ? crcLong != kCrc32Residue : crc != 0) {
            return std::nullopt;
        }
        return data;
    }
}

// The size field: a decimal number after optional blanks, as rz's sscanf reads it; -1 when
// there is none, saturated when it is too long.
qint64 announcedSize(const QByteArray& info) {
    qsizetype i = 0;
    while (i < info.size() && (info[i] == ' ' || info[i] == '\t' || info[i] == '\n')) {
        ++i;
    }
    bool negative = false;
    if (i < info.size() && (info[i] == '-' || info[i] == '+')) {
        negative = info[i] == '-';
        ++i;
    }
    if (i >= info.size() || info[i] < '0' || info[i] > '9') {
        return -1;
    }
    qint64 value = 0;
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
    for (; i < info.size() && info[i] >= '0' && info[i] <= '9'; ++i) {
        const int digit = info[i] - '0';
        value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
    }
    return negative ? -1 : value;
}

// The time field after the size: octal seconds; 0 when there is none or it does not fit.
qint64 announcedTime(const QByteArray& info) {
    static constexpr int kMostDigits = 12;
    const QList<QByteArray> fields = info.simplified().split(' ');
    if (fields.size() < 2 || fields[1].isEmpty() || fields[1].size() > kMostDigits) {
        return 0;
    }
    qint64 value = 0;
    for (const char c : fields[1]) {
        if (c < '0' || c > '7') {
            return 0;
        }
        value = value * 8 + (c - '0');
    }
    return value;
}

void appendEscaped(QByteArray& out, unsigned char c) {
    if ((c & 0x60) == 0) {
        out.append(char(kZdle));
        out.append(char(c ^ 0x40));
    } else {
        out.append(char(c));
    }
}

QByteArray hexByteText(unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    QByteArray text;
    text += digits[c >> 4];
    text += digits[c & 0xf];
    return text;
}

}  // namespace

QByteArray zmodemFileFrame(const QByteArray& name, qint64 size, qint64 modified,
                           const std::array<char, 4>& flags) {
    QByteArray frame;
    frame += char(kZpad);
    frame += char(kZdle);
    frame += char(kHex);
    quint16 crc = crc16(0, kZfile);
    frame += hexByteText(kZfile);
    for (const char flag : flags) {
        crc = crc16(crc, static_cast<unsigned char>(flag));
        frame += hexByteText(static_cast<unsigned char>(flag));
    }
    frame += hexByteText(static_cast<unsigned char>(crc >> 8));
    frame += hexByteText(static_cast<unsigned char>(crc & 0xff));
    frame += '\r';
    frame += char(0x8a);
    // Blanks after the size change nothing for rz; they move a CRC byte off '*', so that no
    // frame can start inside this one.
    for (int blanks = 0;; ++blanks) {
        // rz reads fields it is not given from whatever it had before: all three are given.
        QByteArray info = name + '\0' + QByteArray::number(std::max<qint64>(size, 0)) + ' ' +
                          QByteArray::number(modified, 8) + " 0";
        info += QByteArray(blanks, ' ') + '\0';
        quint16 sum = 0;
        for (const char c : info) {
            sum = crc16(sum, static_cast<unsigned char>(c));
        }
        sum = crc16(sum, kCrcW);
        const auto high = static_cast<unsigned char>(sum >> 8);
        const auto low = static_cast<unsigned char>(sum & 0xff);
        if ((high & 0x7f) == kZpad || (low & 0x7f) == kZpad) {
            continue;
        }
        for (const char c : info) {
            appendEscaped(frame, static_cast<unsigned char>(c));
        }
        frame += char(kZdle);
        frame += char(kCrcW);
        appendEscaped(frame, high);
        appendEscaped(frame, low);
        frame += char(kXon);
        return frame;
    }
}

struct ZmodemFileFilter::Frame {
    qsizetype start = 0;
    qsizetype end = 0;
    Header header;
    QByteArray subpacket;
};

ZmodemFileFilter::ZmodemFileFilter(Judge judge) : judge_(std::move(judge)) {}

QByteArray ZmodemFileFilter::replacement(const Frame& frame) {
    const qsizetype nul = frame.subpacket.indexOf('\0');
    const QByteArray name = nul < 0 ? frame.subpacket : frame.subpacket.left(nul);
    QByteArray info = nul < 0 ? QByteArray() : frame.subpacket.mid(nul + 1);
    const qsizetype infoEnd = info.indexOf('\0');
    if (infoEnd >= 0) {
        info.truncate(infoEnd);
    }
    const qint64 size = announcedSize(info);
    const qint64 modified = announcedTime(info);
    // A sender repeats a frame rz did not answer in time: the same file, the same name for rz.
    const bool repeated = !files_.isEmpty() && frame.subpacket == lastSubpacket_;
    if (!repeated && files_.size() >= kMostAnnounced) {
        ++beyondList_;
        return zmodemFileFrame("refused/0", 0, 0, frame.header.flags);
    }
    if (!repeated) {
        AnnouncedFile file;
        file.name = name;
        file.size = size;
        file.modified = modified;
        file.refused = judge_ ? judge_(name, size) : QString();
        const QByteArray number = QByteArray::number(files_.size() + 1);
        file.storedAs = file.refused.isEmpty() ? number : QByteArray("refused/") + number;
        files_ << file;
        lastSubpacket_ = frame.subpacket;
    }
    const AnnouncedFile& file = files_.last();
    return zmodemFileFrame(file.storedAs, file.refused.isEmpty() ? size : 0, file.modified,
                           frame.header.flags);
}

QByteArray ZmodemFileFilter::feed(const QByteArray& chunk) {
    if (fellBack_) {
        return {};
    }
    held_.append(chunk);
    int rewrites = 0;
    qsizetype forward = held_.size();
    // Settled starts and how far their reading went.
    QList<std::pair<qsizetype, qsizetype>> settled;
    const bool watchYmodem = files_.isEmpty();
    for (qsizetype p = 0; p < held_.size(); ++p) {
        const auto byte = static_cast<unsigned char>(held_[p]);
        // Most bytes can start nothing.
        if ((byte & 0x7f) != kZpad && !(watchYmodem && (byte == kSoh || byte == kStx))) {
            continue;
        }
        const bool ours = std::any_of(ours_.begin(), ours_.end(),
                                      [p](const auto& frame) { return frame.first == p; });
        if (ours) {
            continue;
        }
        if ((byte == kSoh || byte == kStx) && files_.isEmpty()) {
            // A YMODEM block 0 (the one with the name) to an rz that has had no ZMODEM file.
            if (p + 2 >= held_.size()) {
                forward = std::min(forward, p);
                break;
            }
            if (held_[p + 1] == '\0' && static_cast<unsigned char>(held_[p + 2]) == 0xff) {
                fellBack_ = true;
                held_.truncate(p);
                ours_.clear();
                return std::exchange(held_, QByteArray());
            }
            continue;
        }
        if ((byte & 0x7f) != kZpad) {
            continue;
        }
        std::optional<Frame> file;
        bool more = false;
        qsizetype extent = p;
        for (const bool escapedControls : {false, true}) {
            if (escapedControls && !escapedControls_) {
                continue;
            }
            LineReader in(held_, p, escapedControls);
            in.markStart(p);
            const Header header = readHeader(in);
            extent = std::max(extent, in.extent());
            if (header.type == kMore) {
                more = true;
                continue;
            }
            if (header.type == kZsinit &&
                (static_cast<unsigned char>(header.flags[3]) & kEscapeControls) != 0) {
                escapedControls_ = true;
            }
            if (header.type == kZdata || header.type == kZeof) {
                lastSubpacket_.clear();
            }
            if (header.type != kZfile) {
                continue;
            }
            bool subpacketMore = false;
            const std::optional<QByteArray> subpacket =
                readSubpacket(in, header.crc32, subpacketMore);
            extent = std::max(extent, in.extent());
            if (subpacketMore) {
                more = true;
            } else if (subpacket && (!file || in.at() > file->end)) {
                file = Frame{p, in.at(), header, *subpacket};
            }
        }
        if (file) {
            if (++rewrites > kMostRewrites) {
                break;
            }
            const QByteArray frame = replacement(*file);
            const qsizetype removed = file->end - file->start;
            held_.replace(file->start, removed, frame);
            QList<std::pair<qsizetype, qsizetype>> kept;
            for (const auto& [start, end] : ours_) {
                if (end <= file->start) {
                    kept.append({start, end});
                } else if (start >= file->end) {
                    kept.append({start - removed + frame.size(), end - removed + frame.size()});
                }
            }
            kept.append({file->start, file->start + frame.size()});
            ours_ = kept;
            // A start before it that read into it may now read differently: look again from the
            // earliest such start.
            qsizetype again = file->start;
            for (const auto& [start, reach] : settled) {
                if (reach >= file->start) {
                    again = std::min(again, start);
                }
            }
            QList<std::pair<qsizetype, qsizetype>> still;
            for (const auto& entry : settled) {
                if (entry.first < again) {
                    still.append(entry);
                }
            }
            settled = still;
            forward = held_.size();
            p = again - 1;
            continue;
        }
        if (more) {
            forward = std::min(forward, p);
            break;
        }
        settled.append({p, extent});
    }
    // A start that read into bytes not settled yet may still read differently.
    for (const auto& [start, reach] : settled) {
        if (reach >= forward) {
            forward = std::min(forward, start);
        }
    }
    if (rewrites > kMostRewrites || (forward == 0 && held_.size() > kHeldBytes)) {
        // A stream that keeps a frame open this long is not a sender's: it goes nowhere.
        held_.clear();
        ours_.clear();
        return {};
    }
    QByteArray out = held_.left(forward);
    held_.remove(0, forward);
    QList<std::pair<qsizetype, qsizetype>> kept;
    for (const auto& [start, end] : ours_) {
        if (end > forward) {
            kept.append({start - forward, end - forward});
        }
    }
    ours_ = kept;
    return out;
}

}  // namespace lumarc
