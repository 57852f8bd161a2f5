/*
 * Turns file names that arrive as raw bytes into forms fit for the disk and for messages.
 * refusedNameReason() judges the bytes as they came, savedFileName() builds the name to write, and
 * shownFileName() builds an escaped, quoted one to display. The last two share eachCodePoint() for
 * decoding, and hidden() decides for both which characters may not appear as they are.
 */
#include "transfer/protocols/ReceivedNames.h"

#include "common/Quote.h"

#include <QList>

namespace lumarc {
namespace {

constexpr char16_t kReplacement = u'_';

bool hidden(char32_t c) {
    // C0, DEL and C1 controls, and the format characters (bidirectional overrides, zero
    // width joiners ...) that make a shown name differ from what it is.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
        return true;
    }
    // The line and paragraph separators have categories of their own, so the test for format
    // characters does not cover them.
    return QChar::category(c) == QChar::Other_Format || c == 0x2028 || c == 0x2029;
}

QString escapeOf(char32_t c) {
    switch (c) {
        case '\n':
            return QStringLiteral("\\n");
        case '\r':
            return QStringLiteral("\\r");
        case '\t':
            return QStringLiteral("\\t");
        case 0x1b:
            return QStringLiteral("\\e");
        default:
            break;
    }
    if (c <= 0xff) {
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

// Walks the bytes as UTF-8; each code point, or each byte that is not UTF-8 (as -1 - byte).
template <typename Visit>
void eachCodePoint(const QByteArray& bytes, Visit visit) {
    // visit gets a code point with an empty array, or 0 with the one byte that is not UTF-8.
    // Callers must test the array, since 0 is a valid code point too.
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            c = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            c = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            c = lead & 0x07;
        }
        // A length of 0 marks a byte that cannot begin a sequence. The bound is checked before the
        // loop reads any following byte.
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xc0) == 0x80;
            c = (c << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8 either.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // The bytes c0 af, for example, decode to 0x2f, a slash; that is below 0x80, the least for
        // two bytes, so the form is rejected.
        if (valid && (c < kLeast[length] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)) {
            valid = false;
        }
        if (valid) {
            visit(c, QByteArray());
            i += length;
        } else {
            visit(char32_t(0), bytes.mid(i, 1));
            // Only one byte is skipped, so a good character right after a broken lead byte is
            // kept.
            ++i;
        }
    }
}

}  // namespace

// An empty result means that the name is acceptable.
QString refusedNameReason(const QByteArray& name) {
    if (name.isEmpty()) {
        return QStringLiteral("it has no name");
    }
    if (name.contains('/')) {
        return QStringLiteral("the name is a path, not a plain file name");
    }
    if (name == "." || name == "..") {
        return QStringLiteral("the name is not a file name");
    }
    return {};
}

// Different names can give the same result: "a_" and "a" followed by a control character both
// become "a_".
QString savedFileName(const QByteArray& name) {
    QString saved;
    qsizetype bytes = 0;
    eachCodePoint(name, [&](char32_t c, const QByteArray& invalid) {
        QString piece;
        if (!invalid.isEmpty() || hidden(c)) {
            piece = QChar(kReplacement);
        } else {
            piece = QString::fromUcs4(&c, 1);
        }
        // Applies to the first character only: ".profile" becomes "_profile" and "-x" becomes
        // "_x".
        if (saved.isEmpty() && (piece == QStringLiteral("-") || piece == QStringLiteral("."))) {
            piece = QChar(kReplacement);
        }
        // The limit counts UTF-8 bytes, and a piece that does not fit is left out whole, so no
        // character is cut in two.
        const qsizetype size = piece.toUtf8().size();
        if (bytes + size > kSavedNameBytes) {
            return;
        }
        bytes += size;
        saved += piece;
    });
    return saved;
}

QString shownFileName(const QByteArray& name) {
    QString shown;
    eachCodePoint(name, [&](char32_t c, const QByteArray& invalid) {
        if (!invalid.isEmpty()) {
            shown += QStringLiteral("\\x%1").arg(uint(static_cast<unsigned char>(invalid[0])), 2,
                                                 16, QLatin1Char('0'));
        } else if (c == '"' || c == '\\') {
            // Escaping the backslash keeps a typed \n apart from a real line feed.
            shown += QLatin1Char('\\') + QChar(c);
        } else if (hidden(c)) {
            shown += escapeOf(c);
        } else {
            shown += QString::fromUcs4(&c, 1);
        }
    });
    return QLatin1Char('"') + quotedValue(shown) + QLatin1Char('"');
}

// Takes text that is already decoded and, unlike shownFileName(), adds no quotes and leaves quotes
// and backslashes as they are.
QString visibleText(const QString& text) {
    QString shown;
    for (const char32_t c : text.toUcs4()) {
        shown += hidden(c) ? escapeOf(c) : QString::fromUcs4(&c, 1);
    }
    return shown;
}

}  // namespace lumarc
