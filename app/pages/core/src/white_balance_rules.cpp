/*
 * Maps the white-balance mode to its enabled controls and converts coefficients between text,
 * doubles and hundredths kept as integers.
 */
#include "pages/white_balance_rules.h"

#include "shell/text_helpers.h"

#include <algorithm>
#include <cmath>

namespace zi::pages {

WhiteBalanceEnabling WhiteBalanceControlsEnabled(int colorCorrection, int mode) {
    if (colorCorrection == 0)
        return {};
    return {.modeRadios = true,
            .adjustRelativeGain = mode == static_cast<int>(WhiteBalanceMode::Automatic),
            .manualControls = mode == static_cast<int>(WhiteBalanceMode::Manual),
            .customMatrix = mode == static_cast<int>(WhiteBalanceMode::Custom)};
}

std::optional<int> IlluminantItem(int value) {
    if (value < 0 || value >= static_cast<int>(kIlluminantNames.size()))
        return std::nullopt;
    return value;
}

std::optional<int> ReadTypedCoefficient(std::string_view text) {
    const std::optional<double> value = shell::ParseFractionStrict(text);
    if (!value)
        return std::nullopt;
    // The limit applies before scaling, so the stored number stays within 100 times
    // kCoefficientLimit on either side.
    return static_cast<int>(
        std::trunc(std::clamp(*value, -kCoefficientLimit, kCoefficientLimit) * 100.0));
}

int CoefficientToParam(double coefficient) {
    // NaN would pass through clamp, and converting it to int is undefined, so non-finite input
    // gives 0. Finite values are cut towards zero: 1.239 gives 123 and -1.239 gives -123.
    if (!std::isfinite(coefficient))
        return 0;
    // A final matrix holds small numbers; the limit only keeps the conversion defined.
    return static_cast<int>(std::trunc(std::clamp(coefficient * 100.0, -1e9, 1e9)));
}

std::string HundredthsText(int value) {
    return shell::FormatString("%4.2f", value / 100.0);
}

std::string CoefficientText(double coefficient) {
    return shell::FormatString("%4.2f", coefficient);
}

} // namespace zi::pages
