#pragma once
// A device given as a network address instead of a tty path: rfc2217://HOST:PORT (a serial port
// on another machine, with its settings and lines controlled over Telnet) or socket://HOST:PORT
// (the port's bytes over plain TCP). An IPv6 host is written in brackets. Options follow a '?'
// and are separated by '&': timeout=N (seconds for the connection and for each server answer)
// and, for rfc2217, ign_set_control (servers that answer line-control requests wrongly).
// Pure: no socket.

#include <QString>

namespace lumarc {

enum class NetProtocol { Rfc2217, RawSocket };

// Seconds a connect or a server answer may take when the URL says nothing else.
inline constexpr int kDefaultNetTimeoutSeconds = 5;
inline constexpr int kMinNetTimeoutSeconds = 1;
inline constexpr int kMaxNetTimeoutSeconds = 3600;

struct DeviceUrl {
    NetProtocol protocol = NetProtocol::Rfc2217;
    QString host;  // without brackets
    quint16 port = 0;
    int timeoutSeconds = kDefaultNetTimeoutSeconds;
    bool ignoreSetControl = false;

    // HOST:PORT as people write it ([::1]:2000 for IPv6), for messages.
    QString endpoint() const;
};

// true when the path names a network device (starts with one of the schemes), right or wrong;
// such a path is never opened as a file.
bool isDeviceUrl(const QString& path);

// Reads a device URL. Throws Failure naming the URL and what is wrong with it.
DeviceUrl parseDeviceUrl(const QString& path);

}  // namespace lumarc
