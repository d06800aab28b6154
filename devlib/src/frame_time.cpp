#include "zidlib_frame_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "transport.h"
#include "usbdrv/bulk_timeout.h"

namespace zi {

namespace {
// Longer than any sensor frame; keeps the conversion to nanoseconds in range.
constexpr double kLongestFrameSeconds = 3600.0;
} // namespace

void setCameraFrameTime(const _zi_camera_t* camera, double seconds) {
    if (camera == nullptr || camera->transport == nullptr) {
        return;
    }
    double known = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    known = std::min(known, kLongestFrameSeconds);
    const auto frameTime = std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(known * 1e9)));
    // The device name is fixed from open to close: it names the board, not the open handle.
    usbdrv::setBoardFrameTime(camera->transport->connection.deviceName, frameTime);
}

} // namespace zi
