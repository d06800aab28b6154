// How long the simulated sensor takes for one frame with its registers as they stand. The board
// clocks its sensor with the master clock of the sensor's family (sensorClockHz), and the sensor
// reads its window row by row: each family's row sequencer spends its own clocks on a row (the
// blank, the columns it reads and the family's fixed phases, times the pixel-clock divider), and
// a frame takes the window's rows plus the vertical blank, or the shutter's rows plus one when
// the shutter is longer (the sensor then waits for the exposure to end).
#pragma once

#include "register_file.h"
#include "sensor_output.h"

#include <chrono>
#include <cstdint>

struct zi_sensor_t;

namespace zi::sim {

// The clock of the sensors whose family sets none of its own (the Quintar cameras' sensors).
inline constexpr double kDefaultSensorClockHz = 48e6;

// The master clock a board drives its sensor with: 27 MHz for families 1 to 5, 13, 15 and 17
// (family 6 13.5 MHz on the first KOTA boards), 48 MHz for families 8 and 12 and for families 7
// and 9 except on the first KOTA boards (12 MHz), 12 MHz for family 10, 54 MHz for family 14,
// and for family 11 48 MHz with the newer description header, else 27 MHz.
double sensorClockHz(int family, uint16_t productId, bool newerHeader);

// Which row sequencer the sensor has.
struct TimedSensor {
    int family = 0;
    bool newerHeader = false; // the later family-8 revision, whose window registers hold the size
    // A sensor that keeps the plain read-out whatever family its description names (the Quintar
    // cameras' sensors): a row is its columns times the clocks per pixel plus the blank.
    bool plainReadOut = false;
};
TimedSensor timedSensorOf(const zi_sensor_t& sensor);

struct SensorTiming {
    uint64_t rowClocks = 0;
    uint64_t frameRows = 0;
    uint64_t frameExtraClocks = 0; // clocks a frame adds after its last row
    std::chrono::nanoseconds frameTime(double clockHz) const;
};

// `output` is the frame the sensor sends now: its width tells how many of the window's columns
// the read-out takes (a sensor scaling a large window to a small picture skips columns).
SensorTiming computeSensorTiming(const TimedSensor& sensor, const SensorOutput& output,
                                 unsigned clocksPerPixel, const RegisterFile& registers);

} // namespace zi::sim
