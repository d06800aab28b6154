#include "sensor_timing.h"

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

std::chrono::nanoseconds SensorTiming::frameTime() const {
    const double seconds =
        static_cast<double>(rowClocks) * static_cast<double>(frameRows) / kSensorClockHz;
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
