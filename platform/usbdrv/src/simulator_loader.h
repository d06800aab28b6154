#pragma once

#include "usbdrv/board_device.h"

#include <memory>
#include <string>

namespace zi::usbdrv {

// Loads the simulator module and builds the boards a ZIUSB_SIM value names. Null with `error`
// saying why: the module cannot be found or loaded, it is of another build, or the value is
// malformed. The module stays loaded for the rest of the process: the boards it built may
// outlive any one caller.
std::shared_ptr<BoardBackend> loadSimulatedBackend(const std::string& setting, std::string& error);

} // namespace zi::usbdrv
