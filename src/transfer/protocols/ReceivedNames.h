#pragma once
// What a far end's file name becomes on this side: the name a received file is saved under,
// and the name as it is shown in messages. Pure functions; the name is outside input (any
// bytes, any length).

#include <QByteArray>
#include <QString>

namespace lumarc {

// Why a name is not taken at all (empty when it is): a path ("/etc/passwd", "bin/ls",
// "newdir/x") or no name. Asks nothing of the file system, so the answer is the same whether
// or not such a path exists.
QString refusedNameReason(const QByteArray& name);

// The name a file is saved under: UTF-8 (bytes that are not are replaced), control and format
// characters replaced by '_', a leading '-' or '.' replaced by '_', at most kSavedNameBytes
// bytes. Only for names refusedNameReason() takes.
QString savedFileName(const QByteArray& name);
inline constexpr int kSavedNameBytes = 255;

// The name as sent, for messages: in double quotes, with every control or format character,
// a byte that is not UTF-8, '"' and '\' written as an escape (\n, \e, \x07 ...), cut short as
// quotedValue() does.
QString shownFileName(const QByteArray& name);

// Text from a program's report for a message: control and format characters as escapes.
QString visibleText(const QString& text);

}  // namespace lumarc
