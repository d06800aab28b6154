// The black level a raw sensor's calibration holds its samples at. The sensor's black
// calibration aims at its dark-target register (DARK_TARGET_REG, else
// ROW_NOISE_CONTROL_REG.ROW_NOISE_CONSTANT), a fraction of the range the register holds: at a
// sample depth of b bits the black lies at value x 2^b / range codes.
#pragma once

#include "register_file.h"

#include <optional>

namespace zi::sim {

// Nothing for a sensor without a dark-target register (it keeps the renderer's own black).
std::optional<double> darkTargetBlack(const RegisterFile& registers, unsigned sampleBits);

} // namespace zi::sim
