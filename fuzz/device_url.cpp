// A device URL as the user, a settings file or a command line may write it: it is read, or
// refused with a text that names it; what is read has a host, a port and a timeout in range,
// and its address written back (endpoint()) reads as the same host and port.

#include "common/Failure.h"
#include "serial/net/DeviceUrl.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString& text) {
    lumarc::DeviceUrl url;
    try {
        url = lumarc::parseDeviceUrl(text);
    } catch (const lumarc::Failure& failure) {
        if (failure.text().isEmpty() || !failure.text().contains(text.trimmed())) {
            std::abort();
        }
        return;
    }
    if (!lumarc::isDeviceUrl(text) || url.host.isEmpty() || url.port == 0 ||
        url.timeoutSeconds < lumarc::kMinNetTimeoutSeconds ||
        url.timeoutSeconds > lumarc::kMaxNetTimeoutSeconds) {
        std::abort();
    }
    const QString scheme = url.protocol == lumarc::NetProtocol::Rfc2217
                               ? QStringLiteral("rfc2217://")
                               : QStringLiteral("socket://");
    const lumarc::DeviceUrl again = lumarc::parseDeviceUrl(scheme + url.endpoint());
    if (again.host != url.host || again.port != url.port || again.protocol != url.protocol) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    check(text);
    // As typed after a scheme, so the fuzzer need not find one first.
    check(QStringLiteral("rfc2217://") + text);
    check(QStringLiteral("socket://") + text);
    return 0;
}
