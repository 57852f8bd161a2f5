#pragma once
// The device the program itself uses: it opens whatever path the port map names (a tty, a
// network URL, the virtual modem).

#include "serial/SerialDevice.h"

#include <memory>

namespace lumarc {

std::unique_ptr<SerialDevice> makeSystemSerialDevice();

}  // namespace lumarc
