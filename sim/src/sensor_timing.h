// How long the simulated sensor takes for one frame with its registers as they stand. The board
// clocks its sensor at the master clock of the sensor's family (sensorClockHz), and the sensor
// reads its frame out row by row: a row takes the output columns (times the clocks per pixel)
// plus the horizontal blank, a frame takes the output rows plus the vertical blank, or more rows
// when the shutter is longer than that (the sensor then waits for the exposure to end).
#pragma once

#include "register_file.h"
#include "sensor_output.h"

#include <chrono>
#include <cstdint>

namespace zi::sim {

// The clock of the sensors whose family sets none of its own (the Quintar cameras' sensors).
inline constexpr double kDefaultSensorClockHz = 48e6;

// The master clock a board drives its sensor with: 27 MHz for families 1 to 5, 13, 15 and 17
// (family 6 13.5 MHz on the first KOTA boards), 48 MHz for families 8 and 12 and for families 7
// and 9 except on the first KOTA boards (12 MHz), 12 MHz for family 10, 54 MHz for family 14,
// and for family 11 48 MHz with the newer description header, else 27 MHz.
double sensorClockHz(int family, uint16_t productId, bool newerHeader);

struct SensorTiming {
    uint64_t rowClocks = 0;
    uint64_t frameRows = 0;
    std::chrono::nanoseconds frameTime(double clockHz) const;
};

SensorTiming computeSensorTiming(const SensorOutput& output, unsigned clocksPerPixel,
                                 const RegisterFile& registers);

} // namespace zi::sim
