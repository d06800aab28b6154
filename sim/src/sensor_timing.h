// How long the simulated sensor takes for one frame with its registers as they stand. Every
// simulated sensor is clocked by the board at kSensorClockHz and reads its frame out row by row:
// a row takes the output columns (times the clocks per pixel) plus the horizontal blank, a frame
// takes the output rows plus the vertical blank, or more rows when the shutter is longer than
// that (the sensor then waits for the exposure to end).
#pragma once

#include "register_file.h"
#include "sensor_output.h"

#include <chrono>
#include <cstdint>

namespace zi::sim {

inline constexpr double kSensorClockHz = 48e6;

struct SensorTiming {
    uint64_t rowClocks = 0;
    uint64_t frameRows = 0;
    std::chrono::nanoseconds frameTime() const;
};

SensorTiming computeSensorTiming(const SensorOutput& output, unsigned clocksPerPixel,
                                 const RegisterFile& registers);

} // namespace zi::sim
