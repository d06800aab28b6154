// The "Noise Reduction Settings" page of the family-6 system-on-chip sensor: three pairs of
// register fields (the on-chip auto exposure's analogue and digital gain limits, and the gains at
// which sharpness and saturation are reduced), each shown as two sliders with an edit beside
// each, and two switches.
#pragma once

#include "pages/sensor_control_core.h"

#include <array>
#include <optional>
#include <string_view>

namespace zi::pages {

struct NoisePairField {
    const char* bitfield;
    int sliderId;
    int editId;
};
struct NoisePair {
    const char* reg;
    NoisePairField first; // written first
    NoisePairField second;
    int maximum; // the sliders run from 0
    int tickStep;
};
inline constexpr std::array<NoisePair, 3> kNoisePairs = {{
    {"GAIN_LIM_AE", {"GAIN_LOWER_LIM_AE", 3024, 4001}, {"GAIN_UPPER_LIM_AE", 3025, 4002}, 127, 16},
    {"DIGITAL_GAIN_LIMITS_AE", {"LOWER_LIMIT", 3029, 4003}, {"UPPER_LIMIT", 3030, 4004}, 15, 1},
    {"SHARPNESS_SAT_CTRL",
     {"SHARPNESS_SAT_CTRL_75", 3026, 4005},
     {"SHARPNESS_SAT_CTRL_50", 3031, 4006},
     127,
     16},
}};

struct NoiseSwitch {
    int controlId;
    const char* reg;
    const char* bitfield;
};
inline constexpr NoiseSwitch kNoiseReductionSwitch = {3008, "MODE_CONTROL", "APERTURE_CORRECTION"};
inline constexpr NoiseSwitch kAutoSaturationSwitch = {3007, "AWB_SPEED_SATURATION",
                                                      "AWB_SPEED_AUTO"};

// The page's rule: the family-6 system-on-chip sensor.
bool NoisePageFits(int sensorFamily);

// Writes both fields of the pair from the two positions, first before second, inside a pause.
void WriteNoisePair(SensorControlCore& core, const NoisePair& pair, int first, int second);

} // namespace zi::pages
