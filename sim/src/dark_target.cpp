/*
 * Scales a sensor's dark target to sample codes, taking value and mask from the same source so the
 * fraction stays consistent.
 */
#include "dark_target.h"

#include <cmath>
#include <optional>

namespace zi::sim {

double sensorBlack(const RegisterFile& registers, unsigned sampleBits) {
    std::optional<uint16_t> target = registers.value("DARK_TARGET_REG");
    std::optional<uint16_t> largest = registers.mask("DARK_TARGET_REG");
    if (!target) {
        target = registers.field("ROW_NOISE_CONTROL_REG", "ROW_NOISE_CONSTANT");
        largest = registers.fieldMask("ROW_NOISE_CONTROL_REG", "ROW_NOISE_CONSTANT");
    }
    if (!target || !largest) {
        return 0.0;
    }
    const double range = static_cast<double>(*largest) + 1.0;
    const double held = static_cast<double>(*target & *largest);
    // A held value of 42 under mask 0xFF at 10 bits gives 42 x 1024 / 256 = 168.
    return held * std::ldexp(1.0, static_cast<int>(sampleBits)) / range;
}

} // namespace zi::sim
