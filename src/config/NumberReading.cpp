#include "config/NumberReading.h"

#include "common/Failure.h"

#include <cmath>

namespace lumarc {
namespace {

// Longest answer quoted back in a failure text; the rest is cut off with "...".
constexpr int kQuotedAnswerLength = 24;
// Hexadecimal and octal digits stop counting once the value is this large: far outside the
// 16-bit range, and no overflow of the accumulator however many digits follow.
constexpr double kPrefixedValueCap = 1e12;

bool ignoredInNumbers(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

int digitValue(QChar c, int base) {
    int value = -1;
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
        value = c.unicode() - '0';
    } else if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) {
        value = c.unicode() - 'a' + 10;
    } else if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) {
        value = c.unicode() - 'A' + 10;
    }
    return value < base ? value : -1;
}

bool isDecimalDigit(QChar c) {
    return digitValue(c, 10) >= 0;
}

// "&H1F", "&o17": the digits after the prefix in the given base; none gives 0.
double readPrefixed(const QString& text, int base) {
    double value = 0;
    for (qsizetype i = 2; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0) {
            break;
        }
        if (value < kPrefixedValueCap) {
            value = value * base + digit;
        }
    }
    return value;
}

// Sign, digits, decimal point, digits, exponent: the longest leading decimal number.
double readDecimal(const QString& text) {
    qsizetype i = 0;
    QString number;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        number += text[i++];
    }
    bool anyDigit = false;
    QString integral;
    while (i < text.size() && isDecimalDigit(text[i])) {
        integral += text[i++];
        anyDigit = true;
    }
    QString fraction;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && isDecimalDigit(text[i])) {
            fraction += text[i++];
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        return 0;
    }
    number += (integral.isEmpty() ? QStringLiteral("0") : integral) + QLatin1Char('.') +
              (fraction.isEmpty() ? QStringLiteral("0") : fraction);
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        QString exponent;
        if (j < text.size() && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-'))) {
            exponent += text[j++];
        }
        QString exponentDigits;
        while (j < text.size() && isDecimalDigit(text[j])) {
            exponentDigits += text[j++];
        }
        // An "e" without digits after it cannot continue the number: reading stops before it.
        if (!exponentDigits.isEmpty()) {
            number += QLatin1Char('e') + exponent + exponentDigits;
        }
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok) {
        // Too large gives an infinity (out of range below); too small to tell from 0 gives 0.
        return std::isinf(value) ? value : 0.0;
    }
    return value;
}

QString quoted(const QString& answer) {
    QString shown = answer.trimmed();
    if (shown.size() <= kQuotedAnswerLength) {
        return shown;
    }
    return shown.left(kQuotedAnswerLength) + QStringLiteral("...");
}

[[noreturn]] void throwOutOfRange(const QString& what, const QString& shown) {
    throw Failure(kOverflowFailure,
                  QStringLiteral("%1 must be a whole number from %2 to %3; %4 is out of range.")
                      .arg(what)
                      .arg(kInteger16Min)
                      .arg(kInteger16Max)
                      .arg(shown));
}

}  // namespace

int readPromptNumber(const QString& answer, const QString& what) {
    QString text;
    text.reserve(answer.size());
    for (const QChar c : answer) {
        if (!ignoredInNumbers(c)) {
            text += c;
        }
    }
    double value = 0;
    if (text.size() >= 2 && text[0] == QLatin1Char('&')) {
        const QChar prefix = text[1].toUpper();
        if (prefix == QLatin1Char('H')) {
            value = readPrefixed(text, 16);
        } else if (prefix == QLatin1Char('O')) {
            value = readPrefixed(text, 8);
        }
    } else {
        value = readDecimal(text);
    }
    // nearbyint rounds in the default mode: to nearest, halves to the even neighbour.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= kInteger16Min && rounded <= kInteger16Max)) {
        throwOutOfRange(what, QStringLiteral("\"%1\"").arg(quoted(answer)));
    }
    return static_cast<int>(rounded);
}

QString numberPromptDefault(int value, const QString& what) {
    if (value < kInteger16Min || value > kInteger16Max) {
        throwOutOfRange(QStringLiteral("The current %1").arg(what), QString::number(value));
    }
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

}  // namespace lumarc
