/*
 * Builds the program's device from a PosixSerialDevice, handed first to withNetworkDevices, whose
 * result goes to withVirtualModem.
 */
#include "serial/SystemSerialDevice.h"

#include "serial/PosixSerialDevice.h"
#include "serial/net/NetSerialDevice.h"
#include "vmodem/VirtualModemDevice.h"

namespace lumarc {

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
    return withVirtualModem(withNetworkDevices(std::make_unique<PosixSerialDevice>()));
}

}  // namespace lumarc
