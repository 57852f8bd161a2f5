#pragma once
// termios field groups, each set by one function that clears its whole group first, so no bit
// of an earlier setting survives (CSIZE; PARENB|PARODD|CMSPAR with the input checks; CSTOPB;
// IXON|IXOFF|IXANY|CRTSCTS). Pure functions on a termios value.

#include "serial/LineSettings.h"

#include <QString>

#include <termios.h>

#include <optional>

namespace lumarc {

// Raw mode: no echo, no line editing, no translation, 8-bit clean, reads that wait for one
// byte (so a read of 0 means the device hung up), modem lines ignored for carrier (CLOCAL).
void setRawMode(termios& attributes);
// The termios speed constant for a standard rate, or nothing (then termios2 is needed).
std::optional<speed_t> standardSpeed(qint32 speed);
void setDataBits(termios& attributes, int dataBits);
// Parity on means the input is checked and bad bytes are marked (PARMRK) for the decoder.
void setParity(termios& attributes, Parity parity);
// 1.5 stop bits is sent as 2: POSIX has no 1.5.
void setStopBits(termios& attributes, StopBits stopBits);
void setFlowControl(termios& attributes, Handshaking handshaking);
// All groups except speed.
void setFraming(termios& attributes, const LineSettings& settings, Handshaking handshaking);

// What of the framing asked for (data bits, parity, stop bits) a device did not take, as the end
// of a refusal ("this device does not support 7 data bits with even parity"); empty when applied
// holds all of it. A driver takes what it can and silently keeps the rest as it was.
QString framingNotTaken(const termios& applied, const LineSettings& settings);

}  // namespace lumarc
