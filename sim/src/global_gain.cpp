/*
 * Finds the gain registers once at construction, then copies the global gain's stored value to the
 * colour gains after each write that hits its address.
 */
#include "global_gain.h"

namespace zi::sim {

GlobalGain::GlobalGain(const zi_sensor_t& sensor) : global_(locate(sensor, "GLOBAL_GAIN_REG")) {
    for (const char* name :
         {"RED_GAIN_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG", "BLUE_GAIN_REG"}) {
        Located gain = locate(sensor, name);
        if (gain.present) {
            colourGains_.push_back(std::move(gain));
        }
    }
}

void GlobalGain::registerWritten(RegisterFile& registers, uint16_t page, uint8_t address) const {
    if (!global_.at(page, address)) {
        return;
    }
    // Read back from the register file, so the write must already be stored there.
    const uint16_t value = registers.value(global_.name).value_or(0);
    for (const Located& gain : colourGains_) {
        registers.setValue(gain.name, value);
    }
}

} // namespace zi::sim
