// The special effects of the family-8 system-on-chip sensor ("Effects") and its flicker-detection
// table ("Debug::Flicker"): the mode radios and the control groups each mode enables, the typed
// sepia magnitudes and solarization threshold, and reading the 30-entry table.
#pragma once

#include "pages/sensor_control_core.h"
#include "pages/typed_entry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zi::pages {

struct EffectsModeRadio {
    int controlId;
    const char* caption;
    uint16_t mode; // EFFECTS_MODE.EFFECTS_MODE
};
inline constexpr std::array<EffectsModeRadio, 6> kEffectsModes = {{
    {3291, "Mono", 1},
    {3336, "Sepia", 2},
    {3337, "Negative", 3},
    {3338, "Solarize", 4},
    {3339, "Solarize2", 5},
    {3340, "Off", 0},
}};

// Which groups of the page a mode enables: the sepia tint for sepia, the threshold for the two
// solarize modes, and "Hex" with either.
struct EffectsGroups {
    bool sepia = false;
    bool solarize = false;
    bool hex = false;
};
EffectsGroups EffectsGroupsFor(uint16_t mode);
// The radio (index into kEffectsModes) of a mode the sensor reports; "Off" for 0 and for a mode
// the page does not know.
size_t EffectsRadioOf(uint16_t mode);

inline constexpr int kSepiaMagnitudeMaximum = 127;
inline constexpr int kSolarizationMaximum = 255;

// The page rules: effects on the family-8 sensor; the flicker table where the sensor has its
// index register and the pages are enabled.
bool EffectsPageFits(int sensorFamily);
bool FlickerPageFits(int advancedPagesEnabled, bool hasFlickerIndex);

inline constexpr int kFlickerEntries = 30;
// Two values per entry (DATA1, DATA2); a value that could not be read is empty.
using FlickerTable = std::array<std::optional<uint16_t>, 2 * kFlickerEntries>;
// Reads the table entry by entry with the camera's write-sync mode at 2, and puts the mode back
// as it was on every path. Nothing is read when the mode cannot be read.
std::optional<FlickerTable> ReadFlickerTable(SensorControlCore& core);

} // namespace zi::pages
