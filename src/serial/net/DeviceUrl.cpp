/*
 * Turns the text of a network device path into a checked DeviceUrl, and a DeviceUrl back into
 * HOST:PORT for messages. isDeviceUrl() looks at the scheme alone, while parseDeviceUrl() cuts the
 * text from the outside in: scheme, options, one closing slash, then host and port. Bad input ends
 * in refuse(), which throws, so a caller never receives a half-filled result.
 */
#include "serial/net/DeviceUrl.h"

#include "common/Failure.h"
#include "serial/SerialFailures.h"

#include <QStringList>

#include <cmath>

namespace lumarc {

namespace {

const QString kRfc2217Scheme = QStringLiteral("rfc2217://");
const QString kSocketScheme = QStringLiteral("socket://");

// Being noreturn, it lets the parser go on after a call as if the checked condition held. Both
// texts go into one arg() call, so a '%' in the path is not taken for a place to fill.
[[noreturn]] void refuse(const QString& path, const QString& why) {
    throw Failure(kDeviceFailure,
                  QStringLiteral("The network device \"%1\" is not valid: %2. Write it as "
                                 "rfc2217://HOST:PORT or socket://HOST:PORT (an IPv6 host in "
                                 "brackets), options after '?' such as ?timeout=5.")
                      .arg(path, why));
}

}  // namespace

QString DeviceUrl::endpoint() const {
    const bool v6 = host.contains(QLatin1Char(':'));
    // One arg() for both: a host may hold a '%' (an IPv6 scope, "fe80::1%2") that a second
    // arg() would take for a place to fill.
    return (v6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
        .arg(host, QString::number(port));
}

// Trims and ignores case just as parseDeviceUrl() does; the two must agree, or a path could be
// routed here and then be refused for its scheme.
bool isDeviceUrl(const QString& path) {
    const QString trimmed = path.trimmed();
    return trimmed.startsWith(kRfc2217Scheme, Qt::CaseInsensitive) ||
           trimmed.startsWith(kSocketScheme, Qt::CaseInsensitive);
}

DeviceUrl parseDeviceUrl(const QString& path) {
    const QString text = path.trimmed();
    DeviceUrl url;
    QString rest;
    if (text.startsWith(kRfc2217Scheme, Qt::CaseInsensitive)) {
        url.protocol = NetProtocol::Rfc2217;
        rest = text.mid(kRfc2217Scheme.size());
    } else if (text.startsWith(kSocketScheme, Qt::CaseInsensitive)) {
        url.protocol = NetProtocol::RawSocket;
        rest = text.mid(kSocketScheme.size());
    } else {
        refuse(text, QStringLiteral("it starts with neither rfc2217:// nor socket://"));
    }

    QString query;
    const qsizetype mark = rest.indexOf(QLatin1Char('?'));
    // The options come off before the slash is looked for, so "host:2000/?timeout=5" leaves
    // "host:2000/" and then "host:2000". One slash is dropped; a second one stays in the port text
    // and is refused there.
    if (mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    if (rest.endsWith(QLatin1Char('/'))) {
        rest.chop(1);
    }

    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            refuse(text, QStringLiteral("the bracket around the IPv6 host is not closed"));
        }
        // For "[::1]:2000" close is 4, so three characters from index 1 give "::1" and after is
        // ":2000".
        url.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':'))) {
            refuse(text, QStringLiteral("the port number is missing"));
        }
        portText = after.mid(1);
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            refuse(text, QStringLiteral("the port number is missing"));
        }
        url.host = rest.left(colon);
        // The split is at the last colon, so an unbracketed "::1:2000" would give the host "::1".
        // A colon left in the host shows that case, and it is refused because host and port cannot
        // be told apart.
        if (url.host.contains(QLatin1Char(':'))) {
            refuse(text, QStringLiteral("an IPv6 host must be written in brackets, as [::1]"));
        }
        portText = rest.mid(colon + 1);
    }
    if (url.host.isEmpty()) {
        refuse(text, QStringLiteral("the host is missing"));
    }
    for (const QChar c : url.host) {
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') ||
            c == QLatin1Char('[') || c == QLatin1Char(']')) {
            refuse(text, QStringLiteral("the host \"%1\" is not a host name").arg(url.host));
        }
    }
    bool number = false;
    const uint port = portText.toUInt(&number);
    // toUInt() reports failure for an empty or overflowing text, so "host:" ends here too. The
    // upper bound keeps the cast to quint16 below from cutting anything off.
    if (!number || port < 1 || port > 65535 || portText.startsWith(QLatin1Char('+'))) {
        refuse(text,
               QStringLiteral("the port \"%1\" is not a number from 1 to 65535").arg(portText));
    }
    url.port = quint16(port);

    // Empty parts are skipped, so a lone '?' or a doubled '&' is accepted. When timeout is given
    // twice, the later one wins.
    const QStringList options = query.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& option : options) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        const QString name = (equals < 0 ? option : option.left(equals)).toLower();
        const QString value = equals < 0 ? QString() : option.mid(equals + 1);
        if (name == QLatin1String("timeout")) {
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            // Written this way round, so that nan (every comparison false) is refused too.
            if (!ok || !(seconds >= kMinNetTimeoutSeconds && seconds <= kMaxNetTimeoutSeconds)) {
                refuse(text, QStringLiteral("the timeout \"%1\" is not a number of seconds from "
                                            "%2 to %3")
                                 .arg(value)
                                 .arg(kMinNetTimeoutSeconds)
                                 .arg(kMaxNetTimeoutSeconds));
            }
            // The range was checked before rounding, so 2.5 becomes 3 but 0.9 is refused although
            // it would round to 1.
            url.timeoutSeconds = int(std::lround(seconds));
        } else if (name == QLatin1String("ign_set_control") &&
                   url.protocol == NetProtocol::Rfc2217 && equals < 0) {
            url.ignoreSetControl = true;
        } else {
            refuse(text, QStringLiteral("the option \"%1\" is not known (known: timeout=N%2)")
                             .arg(option, url.protocol == NetProtocol::Rfc2217
                                              ? QStringLiteral(", ign_set_control")
                                              : QString()));
        }
    }
    return url;
}

}  // namespace lumarc
