// A device-library camera record without a board, for tests that need only its sensor fields.
#pragma once

#include "zidlib.h"

#include <cstring>

namespace ravicam::test {

struct FakeCamera {
    _zi_camera_t camera{};
    zi_sensor_t sensor{};

    FakeCamera(int width, int height, int imageType) {
        sensor.width = sensor.fullWidth = static_cast<uint32_t>(width);
        sensor.height = sensor.fullHeight = static_cast<uint32_t>(height);
        sensor.imageType = imageType;
        sensor.pixelBits = imageType == ZI_BAYER_10 ? 10 : 8;
        sensor.bufferSize = static_cast<uint32_t>(width * height * (imageType == ZI_BAYER_8 ? 1 : 2));
        camera.sensor = &sensor;
    }
};

} // namespace ravicam::test
