/*
 * Turns stored auto-exposure numbers into captions, slider positions and list indexes, and slider
 * positions back into values, without touching the sensor.
 */
#include "pages/auto_exposure_values.h"

#include "shell/text_helpers.h"

#include <cstdint>

namespace zi::pages {

std::string ExposureLimitText(int minimumFps) {
    if (minimumFps == 0)
        return "Max.";
    if (minimumFps == 1)
        return "1 sec";
    return shell::FormatString("1/%d sec", minimumFps);
}

int SoftGainLimitFromPosition(int position) {
    return static_cast<int>(static_cast<int64_t>(position) * 5);
}

// Undoes SoftGainLimitFromPosition and drops any remainder: position 7 is stored as 35 and comes
// back as 7, and so does 37.
int SoftGainLimitPosition(int value) {
    // Whatever a preset stored: the arithmetic must not overflow on the way to the slider.
    return static_cast<int>(static_cast<int64_t>(value) * 2 / 10);
}

std::string SoftGainLimitText(int value) {
    return shell::FloatToString(static_cast<float>(value * 0.1), 4, 1);
}

// No match gives nullopt, so item 0 stays distinct from an unlisted value.
std::optional<int> FlickerFilterItemOf(int value) {
    for (size_t i = 0; i < kFlickerFilterItems.size(); ++i)
        if (kFlickerFilterItems[i].value == value)
            return static_cast<int>(i);
    return std::nullopt;
}

} // namespace zi::pages
