// The simulator module's entry: the driver layer loads libzisim.so when ZIUSB_SIM is set and asks
// it for the boards the value names.
#include "sim/sim_board.h"
#include "usbdrv/simulator_module.h"

#include <cstdio>
#include <string>

namespace {

// A null or zero-sized buffer drops the text; otherwise it is cut to size - 1 characters and
// terminated.
void putMessage(char* out, std::size_t size, const std::string& text) {
    if (out != nullptr && size > 0) {
        std::snprintf(out, size, "%s", text.c_str());
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) zi::usbdrv::BoardBackend*
zi_sim_CreateBackend(int interfaceVersion, const char* setting, char* error,
                     std::size_t errorSize) {
    // Cleared first, so that success leaves an empty message instead of old text.
    putMessage(error, errorSize, "");
    // Compared before any board is built, so a mismatch costs nothing but the message.
    if (interfaceVersion != zi::usbdrv::kSimulatorModuleInterface) {
        putMessage(error, errorSize,
                   "the simulated-board module was built for another version of the driver "
                   "layer (interface " +
                       std::to_string(zi::usbdrv::kSimulatorModuleInterface) + ", asked for " +
                       std::to_string(interfaceVersion) + ")");
        return nullptr;
    }
    // A std::exception ends here as a message and a null result, so it does not cross the C entry
    // point into the loader.
    try {
        std::string problem;
        std::unique_ptr<zi::sim::BoardSet> boards =
            zi::sim::BoardSet::fromSpec(setting != nullptr ? setting : "", problem);
        if (!boards) {
            putMessage(error, errorSize, problem);
            return nullptr;
        }
        // Ownership passes to the caller with the raw pointer.
        return boards.release();
    } catch (const std::exception& e) {
        putMessage(error, errorSize,
                   std::string("the simulated boards cannot be built: ") + e.what());
        return nullptr;
    }
}
