/*
 * Looks a register up by name, reads it from the cache or the sensor and appends its value to the
 * state, so entry order is call order.
 */
#include "saved_auto_state.h"

#include <sensorctl/register_access.h>

namespace sensorctl {

bool AppendSavedRegister(_zi_camera_t* cam, SavedAutoState& state, const char* name,
                         RegisterSource source) {
    const zi_reg_t* reg = FindSensorRegister(cam, name);
    if (reg == nullptr)
        return true;
    uint16_t value = 0;
    if (!readSensorWord(cam, *reg, source, &value))
        return false;
    state.entries.push_back({name, "", value});
    return true;
}

} // namespace sensorctl
