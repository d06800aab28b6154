#pragma once

#include "usbdrv/board_device.h"

#include <memory>

namespace zi::usbdrv {

// Real boards (vendor id 0x0634) over libusb-1.0, opened through ZIUsbDevice: vendor requests
// on the control endpoint, frames from the first bulk-in endpoint of interface 0. Boards are
// numbered in bus and address order as they are first seen and keep their numbers
// (board_numbering.h). When libusb cannot start or no board is attached, every open simply
// finds nothing; an open that fails for a reason the user can mend (permission, a board in use)
// says so on standard error.
std::shared_ptr<BoardBackend> makeLibusbBackend();

} // namespace zi::usbdrv
