// What the control record takes from a sensor family: the way its gain codes count, its gain
// limits and relative colour gains, and where its gain and shutter registers hold more than
// the common layout.
#pragma once

#include <optional>

namespace sensorctl {

// How a gain register's code maps to a gain (the four code layouts the families use).
enum class GainGroup { One, Two, Three, Four };

struct GainLimits {
    float maxGain;
    float minGain;
    float relRedGain;
    float relBlueGain;
};

struct FamilyTraits {
    GainGroup gainGroup = GainGroup::Four;
    // None: the limits follow from the sensor's gain codes, with neutral colour balance.
    std::optional<GainLimits> gainLimits;
    // GREEN1_GAIN_REG has a GREEN1_GAIN_DIGITAL field.
    bool digitalGainField = false;
    // The shutter width's high word is in SHUTTER_WIDTH_HI.
    bool shutterHighWord = false;
};

} // namespace sensorctl
