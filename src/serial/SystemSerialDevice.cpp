#include "serial/SystemSerialDevice.h"

#include "serial/PosixSerialDevice.h"

namespace lumarc {

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
    return std::make_unique<PosixSerialDevice>();
}

}  // namespace lumarc
