// Small helpers on the sensor family code.
#pragma once

#include <zidlib.h>

#include <cstdint>

namespace sensorctl {

inline int32_t familyOf(const _zi_camera_t* cam) {
    return (cam != nullptr && cam->sensor != nullptr) ? cam->sensor->sensorType : ZI_UNKNOWN_SENSOR;
}

} // namespace sensorctl
