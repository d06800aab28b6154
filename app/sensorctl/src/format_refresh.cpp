#include <sensorctl/format_refresh.h>
#include <sensorctl/register_change.h>

#include "family_module.h"
#include "register_io.h"

bool SensorRefreshFormat(_zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr || cam->sensor->regs == nullptr)
        return false;
    // What the cache holds was the sensor's before the gap (or another session's writes): every
    // read below goes to the sensor.
    if (cam->transport != nullptr)
        zi_InvalidateRegCache(cam);
    const FamilyModule* module = FindFamilyModule(cam);
    if (module == nullptr || module->onRegisterChanged == nullptr)
        return true; // a family whose format no register changes
    if (module->refreshFormat != nullptr)
        return module->refreshFormat(cam);
    // The record starts from the description, whose format is that of the defaults: each
    // register the sensor holds otherwise is followed up as a write from its default would be.
    bool allRead = true;
    zi_sensor_t& sensor = *cam->sensor;
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        const zi_reg_t& reg = sensor.regs[i];
        uint16_t value = 0;
        if (!sensorctl::readSensorWord(cam, reg, sensorctl::RegisterSource::Sensor, &value)) {
            allRead = false;
            continue;
        }
        if (value != reg.default_val)
            OnRegisterChanged(cam, &reg, reg.default_val, value, reg.bitmask, REGCHG_PASS_APPLY);
    }
    return allRead;
}
