#pragma once

#include "usbdrv/board_device.h"

#include <memory>

namespace zi::usbdrv {

// Real boards (vendor id 0x0634) over libusb-1.0, numbered in bus order. When libusb cannot
// start or no board is attached, every open simply finds nothing.
std::shared_ptr<BoardBackend> makeLibusbBackend();

} // namespace zi::usbdrv
