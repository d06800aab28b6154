#include "sensor_timing.h"

#include "sim/board_config.h"

#include <algorithm>
#include <cmath>

namespace zi::sim {

namespace {

// The blank of one direction: the sensor's single blanking register, or, on two-context
// sensors, the one of the context its CONTEXT_CONTROL selects for blanking.
uint32_t blank(const RegisterFile& regs, const char* single, const char* contextA,
               const char* contextB, const char* selectField) {
    if (std::optional<uint16_t> value = regs.value(single)) {
        return *value;
    }
    const bool useB = regs.fieldOr("CONTEXT_CONTROL", selectField, 0) != 0;
    return regs.value(useB ? contextB : contextA).value_or(0);
}

} // namespace

double sensorClockHz(int family, uint16_t productId, bool newerHeader) {
    const bool firstKota = productId == kProductKota1 || productId == kProductKota1A;
    switch (family) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 13:
    case 15:
    case 17:
        return 27e6;
    case 6:
        return firstKota ? 13.5e6 : 27e6;
    case 7:
    case 9:
        return firstKota ? 12e6 : 48e6;
    case 8:
    case 12:
        return 48e6;
    case 10:
        return 12e6;
    case 11:
        return newerHeader ? 48e6 : 27e6;
    case 14:
        return 54e6;
    default:
        return kDefaultSensorClockHz;
    }
}

std::chrono::nanoseconds SensorTiming::frameTime(double clockHz) const {
    const double seconds =
        static_cast<double>(rowClocks) * static_cast<double>(frameRows) / clockHz;
    return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(seconds * 1e9)));
}

SensorTiming computeSensorTiming(const SensorOutput& output, unsigned clocksPerPixel,
                                 const RegisterFile& registers) {
    const uint32_t horizontalBlank =
        blank(registers, "HORZ_BLANK_REG", "HORZ_BLANK_A", "HORZ_BLANK_B", "HBLANK_SELECT");
    const uint32_t verticalBlank =
        blank(registers, "VERT_BLANK_REG", "VERT_BLANK_A", "VERT_BLANK_B", "VBLANK_SELECT");
    const uint64_t shutterRows = uint64_t{registers.value("INTEG_TIME_REG").value_or(0)} +
                                 65536ull * registers.value("SHUTTER_WIDTH_HI").value_or(0);
    SensorTiming timing;
    timing.rowClocks = std::max<uint64_t>(1, uint64_t{output.width} * std::max(1u, clocksPerPixel) +
                                                 horizontalBlank);
    timing.frameRows = std::max<uint64_t>(uint64_t{output.height} + verticalBlank, shutterRows + 1);
    return timing;
}

} // namespace zi::sim
