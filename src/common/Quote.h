#pragma once
// A value quoted back to the user in a message: at most kQuotedValueLength characters of it, so
// a huge value from a hand-edited settings file makes a short message, not a huge one. Control
// characters show as \xNN, so a value can neither break the message's line nor send a terminal
// escape sequence of its own.

#include <QString>

namespace lumarc {

inline constexpr int kQuotedValueLength = 60;
// C0 controls, then DEL and the C1 controls.
inline constexpr char16_t kFirstPrintableCode = 0x20;
inline constexpr char16_t kDeleteCode = 0x7F;
inline constexpr char16_t kFirstAfterC1Code = 0xA0;

inline QString quotedValue(const QString& value) {
    const QString kept = value.left(kQuotedValueLength);
    QString shown;
    shown.reserve(kept.size());
    for (const QChar c : kept) {
        const char16_t code = c.unicode();
        const bool control =
            code < kFirstPrintableCode || (code >= kDeleteCode && code < kFirstAfterC1Code);
        if (control) {
            shown += QStringLiteral("\\x") +
                     QString::number(code, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else {
            shown += c;
        }
    }
    if (value.size() <= kQuotedValueLength) {
        return shown;
    }
    return shown + QStringLiteral("... (%1 characters)").arg(value.size());
}

}  // namespace lumarc
