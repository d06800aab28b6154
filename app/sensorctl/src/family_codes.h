// Small helpers on the sensor family code.
#pragma once

#include <zidlib.h>

#include <cstdint>
#include <initializer_list>

namespace sensorctl {

inline int32_t familyOf(const _zi_camera_t* cam) {
    return (cam != nullptr && cam->sensor != nullptr) ? cam->sensor->sensorType : ZI_UNKNOWN_SENSOR;
}

inline bool familyIn(int32_t family, std::initializer_list<int32_t> families) {
    for (int32_t f : families) {
        if (f == family)
            return true;
    }
    return false;
}

} // namespace sensorctl
