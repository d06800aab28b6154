// The software white-balance page without widgets: which controls the switch and the mode
// enable, how a typed matrix coefficient becomes a parameter, and how values are shown.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zi::pages {

// Parameter 115 "White Balance".
enum class WhiteBalanceMode : int { Disabled = 0, Automatic = 1, Manual = 2, Custom = 3 };

struct WhiteBalanceEnabling {
    bool modeRadios = false;         // "Disabled", "Automatic", "Manual", "Custom"
    bool adjustRelativeGain = false; // "Adjust Relative Gain"
    bool manualControls = false;     // illuminant combos, position and relative-gain sliders
    bool customMatrix = false;       // the nine coefficient edits
};

// With "White Balance and Color Correction" (parameter 112) off nothing but the switch itself is
// enabled; otherwise the radios, and the group of the mode in force.
WhiteBalanceEnabling WhiteBalanceControlsEnabled(int colorCorrection, int mode);

// The reference illuminants in the combo boxes' order; an item's index is its parameter value.
inline constexpr std::array<const char*, 4> kIlluminantNames = {"Incandescent", "Fluorescent",
                                                                "Fluorescent1", "Sun"};
// The item that stands for a stored illuminant; none for a value outside 0..3 (a preset may hold
// one).
std::optional<int> IlluminantItem(int value);

// Largest size of a typed coefficient, either sign.
inline constexpr double kCoefficientLimit = 10.0;
// A coefficient typed into the custom matrix, as its parameter stores it (hundredths, truncated
// toward zero, the value held within +-10); nothing for text that is no number ("abc", "nan",
// "inf", "1e", "1,5").
std::optional<int> ReadTypedCoefficient(std::string_view text);
// A coefficient of the final matrix as "Copy Current" stores it: hundredths truncated toward
// zero (0 for a value that is not a number).
int CoefficientToParam(double coefficient);
// A parameter kept in hundredths as the page shows it: "%4.2f" of value / 100 ("1.00" for 100).
std::string HundredthsText(int value);
// A coefficient of the final matrix: "%4.2f".
std::string CoefficientText(double coefficient);

} // namespace zi::pages
