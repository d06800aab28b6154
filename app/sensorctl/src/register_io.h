// One sensor register read or written through the camera's operations.
#pragma once

#include <zidlib.h>

#include <cstdint>

namespace sensorctl {

enum class RegisterSource {
    Cache,  // the register cache answers when it knows the value
    Sensor, // always a read from the sensor
};

bool readSensorWord(_zi_camera_t* cam, const zi_reg_t& reg, RegisterSource source, uint16_t* value);
bool writeSensorWord(_zi_camera_t* cam, const zi_reg_t& reg, uint16_t value);

} // namespace sensorctl
