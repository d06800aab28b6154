/*
 * Converts exposure times and software gains to logarithmic slider positions and back, formats
 * both for display and lists the register writes that follow a gain change. An ExposureRange from
 * ComputeExposureRange comes first, because both exposure conversions depend on its limits and its
 * valid flag. Relative gains are red and blue divided by green, and a locked change keeps these
 * ratios.
 */
#include "pages/exposure_math.h"

#include "shell/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zi::pages {

ExposureRange ComputeExposureRange(double minTime, double maxTime) {
    ExposureRange range;
    range.minTime = minTime;
    range.maxTime = maxTime;
    // An unusable pair of limits is kept in the range, but without the valid flag.
    if (!std::isfinite(minTime) || !std::isfinite(maxTime) || minTime <= 0.0 || maxTime <= minTime)
        return range;
    const double octaves = std::log2(maxTime / minTime);
    // Rounded to whole octaves: 1 ms to 16 ms makes four. Limits less than about half an octave
    // apart give a valid range with sliderMax 0, which the conversions below test for.
    range.sliderMax = kExposureStepsPerOctave * static_cast<int>(std::floor(octaves + 0.5));
    range.valid = true;
    return range;
}

int ExposureTimeToPosition(double seconds, const ExposureRange& range) {
    // Written as a negated comparison so that NaN is caught as well.
    if (!range.valid || range.sliderMax <= 0 || !(seconds > 0.0))
        return 0;
    // Equal ratios of time take equal distances: between 1 ms and 16 ms, 4 ms lies at the middle
    // of the slider.
    const double position = std::floor(range.sliderMax * std::log(seconds / range.minTime) /
                                           std::log(range.maxTime / range.minTime) +
                                       0.5);
    // Limited while still a double, because converting one outside the range of int is undefined.
    if (!(position > 0.0))
        return 0;
    if (position > range.sliderMax)
        return range.sliderMax;
    return static_cast<int>(position);
}

double ExposurePositionToTime(int position, const ExposureRange& range) {
    if (!range.valid)
        return 0.0;
    // A slider without steps has only the shortest time to offer, and the division below would be
    // by zero.
    if (range.sliderMax <= 0)
        return range.minTime;
    const int clamped = std::clamp(position, 0, range.sliderMax);
    return range.minTime *
           std::pow(range.maxTime / range.minTime, static_cast<double>(clamped) / range.sliderMax);
}

ExposureText FormatExposureTime(double seconds) {
    char text[64];
    // The units and decimals change at fixed limits: 0.00011 s shows as 110 microseconds, 0.0005 s
    // as 0.50 ms, 0.015 s as 15.0 ms and 0.5 s as 500 ms.
    if (seconds < 0.00012) {
        std::snprintf(text, sizeof text, "%.0f", seconds * 1000000.0);
        return {text, "\xC2\xB5s"};
    }
    if (seconds < 0.009) {
        std::snprintf(text, sizeof text, "%.2f", seconds * 1000.0);
        return {text, "ms"};
    }
    if (seconds < 0.02) {
        std::snprintf(text, sizeof text, "%.1f", seconds * 1000.0);
        return {text, "ms"};
    }
    if (seconds < 0.9) {
        std::snprintf(text, sizeof text, "%.0f", seconds * 1000.0);
        return {text, "ms"};
    }
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return {text, "s"};
}

int SoftwareGainToPosition(double gain) {
    const double clamped = std::clamp(gain, 1.0, 100.0);
    // Fifty positions to a factor of ten: gain 1 is at 0, 10 at 50 and 100 at 100.
    return static_cast<int>(std::floor(50.0 * std::log10(clamped) + 0.5));
}

double SoftwareGainFromPosition(int position) {
    return std::pow(10.0, std::clamp(position, 0, 100) / 50.0);
}

std::string SoftwareGainText(double gain) {
    char text[32];
    // Decimals give way as the gain grows, so the text stays five characters wide: 1.000, 10.00,
    // 100.0.
    if (gain < 10.0)
        std::snprintf(text, sizeof text, "%5.3f", gain);
    else if (gain < 100.0)
        std::snprintf(text, sizeof text, "%5.2f", gain);
    else
        std::snprintf(text, sizeof text, "%5.1f", gain);
    return text;
}

int RatioToParam(double ratio) {
    return static_cast<int>(ratio * 1000.0 + 0.5);
}

// The changed colour is written first. When locked, the other colours follow from the green gain
// that the ratios imply.
std::vector<GainWrite> GainChangeWrites(GainColor color, double gain, double relRed, double relBlue,
                                        bool locked) {
    std::vector<GainWrite> writes;
    switch (color) {
    case GainColor::Red:
        writes.push_back({"RED_GAIN_REG", gain});
        break;
    case GainColor::Green:
        writes.push_back({"GREEN1_GAIN_REG", gain});
        writes.push_back({"GREEN2_GAIN_REG", gain});
        break;
    case GainColor::Blue:
        writes.push_back({"BLUE_GAIN_REG", gain});
        break;
    }
    if (!locked)
        return writes;
    // A zero ratio would divide by zero; it cannot come from the ratios the page stores.
    const double red = relRed > 0.0 ? relRed : 1.0;
    const double blue = relBlue > 0.0 ? relBlue : 1.0;
    switch (color) {
    case GainColor::Red: {
        // With a red gain of 4, relRed 2 and relBlue 1.5, green becomes 2 and blue 3.
        const double green = gain / red;
        writes.push_back({"GREEN1_GAIN_REG", green});
        writes.push_back({"GREEN2_GAIN_REG", green});
        writes.push_back({"BLUE_GAIN_REG", green * blue});
        break;
    }
    case GainColor::Green:
        writes.push_back({"RED_GAIN_REG", red * gain});
        writes.push_back({"BLUE_GAIN_REG", blue * gain});
        break;
    case GainColor::Blue: {
        const double green = gain / blue;
        writes.push_back({"RED_GAIN_REG", red * green});
        writes.push_back({"GREEN1_GAIN_REG", green});
        writes.push_back({"GREEN2_GAIN_REG", green});
        break;
    }
    }
    return writes;
}

RelativeGains RelativeGainsFromGains(double red, double green, double blue) {
    // A zero gain has no meaningful ratio, so the default RelativeGains is returned.
    if (red == 0.0 || green == 0.0 || blue == 0.0)
        return {};
    return {red / green, blue / green};
}

std::optional<int> ParseTrueBlackLevel(std::string_view text) {
    const std::optional<int> value = shell::ParseIntStrict(text);
    if (!value)
        return std::nullopt;
    // A number out of range is limited, while text that is no number gives nothing.
    return std::clamp(*value, 0, kTrueBlackMax);
}

double ClampToRange(double value, double low, double high) {
    // std::clamp requires ordered limits, so swapped ones are put right first.
    if (low > high)
        std::swap(low, high);
    return std::clamp(value, low, high);
}

} // namespace zi::pages
