/*
 * Turns a settings string into a LineSettings and back, and works out from the same values how
 * long a character occupies the line. parseSettings() checks the fields from left to right and
 * stops with a Failure at the first one it refuses, so a value it returns has passed every check.
 * One table of parity letters serves both directions, indexed by the Parity value. Flow control is
 * no part of the string; its codes become enum values by a plain cast, which holds only while both
 * are numbered alike.
 */
#include "serial/LineSettings.h"

#include "common/Quote.h"
#include "serial/SerialFailures.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <limits>

namespace lumarc {

namespace {

constexpr int kSettingsFields = 4;
constexpr int kMinDataBits = 5;
constexpr int kMaxDataBits = 8;
// Longer than any valid settings string, even with blanks around each value: refused before
// any further work.
constexpr int kLongestSettings = 64;
// Letters of the settings string, in the order of Parity.
constexpr char kParityLetters[] = {'n', 'e', 'o', 'm', 's'};

}  // namespace

LineSettings parseSettings(const QString& text) {
    // Text that is too long becomes an empty list, so it fails the count below and gets the same
    // message. Empty fields are kept by split(): a trailing comma as in 19200,n,8,1, makes five
    // fields and is refused too.
    const QStringList fields =
        text.size() > kLongestSettings ? QStringList() : text.split(QLatin1Char(','));
    // The indexing of fields[0] to fields[3] further down relies on this refusal throwing.
    if (fields.size() != kSettingsFields) {
        refuseValue(QStringLiteral("The settings \"%1\" are not valid: they must be four values "
                                   "separated by commas (speed, parity, data bits, stop bits), "
                                   "as in 19200,n,8,1.")
                        .arg(quotedValue(text)));
    }
    LineSettings settings;

    const QString speed = fields[0].trimmed();
    bool isNumber = false;
    // Read as 64 bits so that a number past the 32-bit range is still seen and refused by the
    // limit, not wrapped by the cast: 3000000000 parses here and fails the comparison.
    const qlonglong speedValue = speed.toLongLong(&isNumber);
    if (!isNumber || speedValue <= 0 || speedValue > std::numeric_limits<qint32>::max()) {
        refuseValue(
            QStringLiteral("The speed \"%1\" in the settings \"%2\" is not valid: the speed "
                           "must be a whole number of bits per second above 0, as in 9600.")
                .arg(quotedValue(speed), quotedValue(text)));
    }
    settings.speed = qint32(speedValue);

    const QString parity = fields[1].trimmed().toLower();
    // Anything but a single character takes the same end pointer as a letter that is not found. A
    // character outside Latin-1 converts to 0, which is not in the table, so it is refused as
    // well.
    const char* letter =
        parity.size() == 1
            ? std::find(std::begin(kParityLetters), std::end(kParityLetters), parity[0].toLatin1())
            : std::end(kParityLetters);
    if (letter == std::end(kParityLetters)) {
        refuseValue(
            QStringLiteral("The parity \"%1\" in the settings \"%2\" is not valid: the parity "
                           "must be n (none), e (even), o (odd), m (mark) or s (space).")
                .arg(quotedValue(fields[1].trimmed()), quotedValue(text)));
    }
    // The position in the table is the enum value: o is at index 2, which is Parity::Odd.
    settings.parity = Parity(letter - std::begin(kParityLetters));

    const QString dataBits = fields[2].trimmed();
    const int dataBitsValue = dataBits.toInt(&isNumber);
    if (!isNumber || dataBitsValue < kMinDataBits || dataBitsValue > kMaxDataBits) {
        refuseValue(
            QStringLiteral("The data bits \"%1\" in the settings \"%2\" are not valid: Linux "
                           "serial drivers support 5 to 8 data bits.")
                .arg(quotedValue(dataBits), quotedValue(text)));
    }
    settings.dataBits = dataBitsValue;

    const QString stopBits = fields[3].trimmed();
    // Compared as text, so 1.0 or 01 is refused although it equals 1 as a number.
    if (stopBits == QLatin1String("1")) {
        settings.stopBits = StopBits::One;
    } else if (stopBits == QLatin1String("1.5")) {
        settings.stopBits = StopBits::OneAndHalf;
    } else if (stopBits == QLatin1String("2")) {
        settings.stopBits = StopBits::Two;
    } else {
        refuseValue(
            QStringLiteral("The stop bits \"%1\" in the settings \"%2\" are not valid: the stop "
                           "bits must be 1, 1.5 or 2.")
                .arg(quotedValue(stopBits), quotedValue(text)));
    }
    return settings;
}

QString formatSettings(const LineSettings& settings) {
    QString stop;
    switch (settings.stopBits) {
        case StopBits::One:
            stop = QStringLiteral("1");
            break;
        case StopBits::OneAndHalf:
            stop = QStringLiteral("1.5");
            break;
        case StopBits::Two:
            stop = QStringLiteral("2");
            break;
    }
    return QStringLiteral("%1,%2,%3,%4")
        .arg(settings.speed)
        .arg(QLatin1Char(parityLetter(settings.parity)))
        .arg(settings.dataBits)
        .arg(stop);
}

double bitsPerCharacter(const LineSettings& settings) {
    constexpr double kStartBit = 1;
    double stop = 1;
    switch (settings.stopBits) {
        case StopBits::One:
            stop = 1;
            break;
        case StopBits::OneAndHalf:
            stop = 1.5;
            break;
        case StopBits::Two:
            stop = 2;
            break;
    }
    // 8 data bits without parity and 1 stop bit give 1 + 8 + 0 + 1 = 10; 7 data bits with even
    // parity and 1.5 stop bits give 10.5, which is why the result is a double.
    return kStartBit + settings.dataBits + (settings.parityEnabled() ? 1 : 0) + stop;
}

std::chrono::nanoseconds characterTime(const LineSettings& settings) {
    constexpr double kNsPerSecond = 1e9;
    // At 19200,n,8,1 this is 10 * 1e9 / 19200, cut down to 520833 ns. A speed of 0 or below counts
    // as 1, which keeps the division defined.
    return std::chrono::nanoseconds(
        qint64(bitsPerCharacter(settings) * kNsPerSecond / std::max(settings.speed, 1)));
}

char parityLetter(Parity parity) {
    // The value indexes the table unchecked, so it must be one of the five enumerators.
    return kParityLetters[int(parity)];
}

Handshaking handshakingFromCode(int code) {
    // The range is checked before the cast, so the result is one of the named enumerators.
    if (code < kHandshakeNone || code > kHandshakeXonRts) {
        refuseValue(QStringLiteral("The flow control %1 is not valid: it must be 0 (none), "
                                   "1 (Xon/Xoff), 2 (RTS) or 3 (Xon/RTS).")
                        .arg(code));
    }
    return Handshaking(code);
}

int handshakingCode(Handshaking handshaking) {
    return int(handshaking);
}

}  // namespace lumarc
