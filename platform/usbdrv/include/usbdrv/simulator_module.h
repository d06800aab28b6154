// What the driver layer expects of the simulator module (libzisim.so), which serves the boards
// ZIUSB_SIM names. The module is a plug-in of the driver layer: it is loaded with dlopen only
// when ZIUSB_SIM is set, so neither the device library nor the programs carry a simulator.
#pragma once

#include "usbdrv/board_device.h"

#include <cstddef>

namespace zi::usbdrv {

inline constexpr const char* kSimulatorModuleFile = "libzisim.so";
// Names the file to load in place of the search (see sim/README.md).
inline constexpr const char* kSimulatorModuleVariable = "ZIUSB_SIM_MODULE";
inline constexpr const char* kSimulatorModuleEntry = "zi_sim_CreateBackend";
// Raised whenever the interfaces of this header or of board_device.h change, so a module of
// another build is refused instead of called.
inline constexpr int kSimulatorModuleInterface = 2;

// The module's one export: builds the boards a ZIUSB_SIM value names. Returns a backend the
// caller owns (delete it through BoardBackend's virtual destructor), or null with a message
// naming the bad entry in `error` (always terminated, cut to errorSize).
using SimulatorModuleEntry = BoardBackend* (*)(int interfaceVersion, const char* setting,
                                               char* error, std::size_t errorSize);

} // namespace zi::usbdrv
