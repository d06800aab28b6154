// Sensor start-up and the first-frame check of a connect.
#pragma once

#include <cstdint>

namespace ravicam {

class CameraRecord;
class CCameraDllApp;

inline constexpr int kSensorZS1M200 = 1;
inline constexpr int kSensorZS2M200 = 2;
inline constexpr int kSensorZS3M200 = 3;

// Starts the transport and sends the start-up register sequence; false (with the transport
// stopped again) when any step failed.
bool StartSensor(CCameraDllApp& app, CameraRecord& record);
// Grabs until four good frames (true) or six failures (false).
bool CheckFirstFrames(CCameraDllApp& app, CameraRecord& record);

} // namespace ravicam
