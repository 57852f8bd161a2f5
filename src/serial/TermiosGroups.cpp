/*
 * Edits termios values in memory only; reading them from a device and applying them is left to the
 * caller. setRawMode clears input flags that setParity and setFlowControl may set, so it has to
 * run before setFraming. framingNotTaken runs the same setters on a copy of what the device
 * reports, and any bit that changes is one the driver did not take.
 */
#include "serial/TermiosGroups.h"

#include <array>
#include <utility>

namespace lumarc {

void setRawMode(termios& attributes) {
    ::cfmakeraw(&attributes);
    // cfmakeraw leaves some of these alone, IXOFF and INPCK among them. With the break flags and
    // PARMRK clear, a break reads as a zero byte.
    attributes.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | IGNBRK | BRKINT | INPCK | PARMRK);
    // CREAD turns the receiver on; HUPCL lowers the modem lines when the last process closes the
    // device.
    attributes.c_cflag |= CLOCAL | CREAD | HUPCL;
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
}

// The B constants are codes that need not equal the rate, hence the table. A rate outside it, such
// as 250000, gives std::nullopt.
std::optional<speed_t> standardSpeed(qint32 speed) {
    static constexpr std::array<std::pair<qint32, speed_t>, 30> kRates{{
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    }};
    for (const auto& [rate, constant] : kRates) {
        if (rate == speed) {
            return constant;
        }
    }
    return std::nullopt;
}

void setDataBits(termios& attributes, int dataBits) {
    // The size is a field of several bits, so OR-ing a new size over an old one would mix the two.
    attributes.c_cflag &= ~tcflag_t(CSIZE);
    switch (dataBits) {
        case 5:
            attributes.c_cflag |= CS5;
            break;
        case 6:
            attributes.c_cflag |= CS6;
            break;
        case 7:
            attributes.c_cflag |= CS7;
            break;
        default:
            attributes.c_cflag |= CS8;
            break;
    }
}

void setParity(termios& attributes, Parity parity) {
    attributes.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR);
    attributes.c_iflag &= ~tcflag_t(INPCK | PARMRK | IGNPAR | ISTRIP);
    switch (parity) {
        case Parity::Even:
            attributes.c_cflag |= PARENB;
            break;
        case Parity::Odd:
            attributes.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Mark:
            // CMSPAR makes the parity bit constant: 1 with PARODD (mark), 0 without it (space).
            attributes.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            attributes.c_cflag |= PARENB | CMSPAR;
            break;
        case Parity::None:
            return;
    }
    // With IGNPAR and ISTRIP off, a bad byte arrives as 0xFF 0x00 and the byte, and a genuine 0xFF
    // arrives doubled. Without parity the early return leaves the stream unmarked.
    attributes.c_iflag |= INPCK | PARMRK;
}

void setStopBits(termios& attributes, StopBits stopBits) {
    attributes.c_cflag &= ~tcflag_t(CSTOPB);
    if (stopBits != StopBits::One) {
        attributes.c_cflag |= CSTOPB;
    }
}

void setFlowControl(termios& attributes, Handshaking handshaking) {
    attributes.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    attributes.c_cflag &= ~tcflag_t(CRTSCTS);
    if (handshaking == Handshaking::XonXoff || handshaking == Handshaking::XonRts) {
        attributes.c_iflag |= IXON | IXOFF;
    }
    if (handshaking == Handshaking::Rts || handshaking == Handshaking::XonRts) {
        attributes.c_cflag |= CRTSCTS;
    }
}

void setFraming(termios& attributes, const LineSettings& settings, Handshaking handshaking) {
    setDataBits(attributes, settings.dataBits);
    setParity(attributes, settings.parity);
    setStopBits(attributes, settings.stopBits);
    setFlowControl(attributes, handshaking);
}

QString framingNotTaken(const termios& applied, const LineSettings& settings) {
    // Starting from the applied value keeps unrelated flags equal. If 7 data bits were asked for
    // and the driver kept CS8, only the CSIZE bits differ.
    termios wanted = applied;
    setDataBits(wanted, settings.dataBits);
    setParity(wanted, settings.parity);
    setStopBits(wanted, settings.stopBits);
    constexpr tcflag_t kParityBits = PARENB | PARODD | CMSPAR;
    if ((wanted.c_cflag & (CSIZE | kParityBits)) != (applied.c_cflag & (CSIZE | kParityBits))) {
        // Indexed by the Parity value itself, so the order here must follow that enum.
        static const char* const kParityNames[] = {"no", "even", "odd", "mark", "space"};
        return QStringLiteral("this device does not support %1 data bits with %2 parity")
            .arg(settings.dataBits)
            .arg(QLatin1String(kParityNames[int(settings.parity)]));
    }
    if ((wanted.c_cflag & CSTOPB) != (applied.c_cflag & CSTOPB)) {
        return QStringLiteral("this device does not support %1 stop bits")
            .arg(settings.stopBits == StopBits::One ? QStringLiteral("1") : QStringLiteral("2"));
    }
    return QString();
}

}  // namespace lumarc
