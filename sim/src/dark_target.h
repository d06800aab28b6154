// The black level a raw sensor's samples sit on. A sensor with black calibration holds its black
// where the calibration aims: its dark-target register (DARK_TARGET_REG, else
// ROW_NOISE_CONTROL_REG.ROW_NOISE_CONSTANT), a fraction of the range the register holds, so that
// at a sample depth of b bits the black lies at value x 2^b / range codes. A sensor without one
// delivers its offset-free output: its black is 0 and the negative half of its dark noise clips.
#pragma once

#include "register_file.h"

namespace zi::sim {

double sensorBlack(const RegisterFile& registers, unsigned sampleBits);

} // namespace zi::sim
