#pragma once
// A value quoted back to the user in a message: at most kQuotedValueLength characters of it, so
// a huge value from a hand-edited settings file makes a short message, not a huge one.

#include <QString>

namespace lumarc {

inline constexpr int kQuotedValueLength = 60;

inline QString quotedValue(const QString& value) {
    if (value.size() <= kQuotedValueLength) {
        return value;
    }
    return value.left(kQuotedValueLength) + QStringLiteral("... (%1 characters)").arg(value.size());
}

}  // namespace lumarc
