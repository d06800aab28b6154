// The software auto-exposure page without widgets: its slider ranges, how the exposure limit
// and the soft gain limit are shown and stored, and the flicker filter's items.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace zi::pages {

// Slider ranges and tick steps: "Target:", "Stability:", "Exposure Limit:" (parameter 99, the
// lowest frame rate auto exposure may go down to; 0 none) and "Soft Gain Limit:" (positions of
// half a gain step: parameter 102 holds tenths of a gain, five per position).
inline constexpr int kAeTargetMax = 100;
inline constexpr int kAeTargetTick = 4;
inline constexpr int kAeStabilityMax = 40;
inline constexpr int kAeStabilityTick = 4;
inline constexpr int kAeExposureLimitMax = 30;
inline constexpr int kAeSoftGainMinPosition = 2;
inline constexpr int kAeSoftGainMaxPosition = 20;

// "Max." for 0, "1 sec" for 1, otherwise "1/<limit> sec".
std::string ExposureLimitText(int minimumFps);

// The soft gain limit: the parameter a slider position stores (position x 5), the position a
// parameter puts the slider at ((value x 2) / 10, whole positions), and the text a parameter
// shows ("%4.1f" of value x 0.1: " 1.0" for 10).
int SoftGainLimitFromPosition(int position);
int SoftGainLimitPosition(int value);
std::string SoftGainLimitText(int value);

// The flicker filter's items in the combo's order, with the parameter 100 each stands for.
struct FlickerFilterItem {
    const char* text;
    int value;
};
inline constexpr std::array<FlickerFilterItem, 3> kFlickerFilterItems = {{
    {"Disabled", 0},
    {"60Hz filter", 60},
    {"50Hz filter (Europe)", 50},
}};
// The item standing for a stored parameter 100; none for a value no item has (a preset may hold
// one): the combo then selects nothing rather than show a filter that is not in effect.
std::optional<int> FlickerFilterItemOf(int value);

} // namespace zi::pages
