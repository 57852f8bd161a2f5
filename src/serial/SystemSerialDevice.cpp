#include "serial/SystemSerialDevice.h"

#include "serial/PosixSerialDevice.h"
#include "vmodem/VirtualModemDevice.h"

namespace lumarc {

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
    return withVirtualModem(std::make_unique<PosixSerialDevice>());
}

}  // namespace lumarc
