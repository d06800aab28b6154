// The exposure page's arithmetic: the logarithmic time slider, the time and software-gain
// texts, the gain writes with and without the ratio lock, and the limits of typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zi::pages {

// Positions per octave (doubling) of exposure time on the slider; also its page size.
inline constexpr int kExposureStepsPerOctave = 5;

struct ExposureRange {
    double minTime = 0.0; // seconds
    double maxTime = 0.0;
    int sliderMax = 0;
    bool valid = false; // false when the times give no usable range (zero clock, zero time)
};

// One slider range from the shortest and longest exposure: five positions per whole octave
// (the octave count rounded to the nearest whole number).
ExposureRange ComputeExposureRange(double minTime, double maxTime);
// The position of a time, limited to 0..sliderMax; 0 for an invalid range.
int ExposureTimeToPosition(double seconds, const ExposureRange& range);
// minTime x (maxTime / minTime) ^ (position / sliderMax); minTime for a range without steps,
// 0 for an invalid range.
double ExposurePositionToTime(int position, const ExposureRange& range);

struct ExposureText {
    std::string value;
    std::string unit; // "µs", "ms" or "s"
};
ExposureText FormatExposureTime(double seconds);

// Software gain 1 to 100 on a slider of 0 to 100 (50 positions per decade).
int SoftwareGainToPosition(double gain);
double SoftwareGainFromPosition(int position);
std::string SoftwareGainText(double gain);

// A ratio or gain as its parameter value x 1000, rounded.
int RatioToParam(double ratio);

enum class GainColor { Red, Green, Blue };

struct GainWrite {
    const char* reg; // the register, as the sensor description names it
    double gain;     // the gain to write (converted to a code by the sensor-control record)
};

// The gain registers a gain change writes, in order. Unlocked only the colour's own register(s);
// locked, the other colours follow with the relative red and blue gains kept.
std::vector<GainWrite> GainChangeWrites(GainColor color, double gain, double relRed, double relBlue,
                                        bool locked);

struct RelativeGains {
    double red = 1.0;
    double blue = 1.0;
};
// The ratios of the current gains; both 1.0 when any gain is zero.
RelativeGains RelativeGainsFromGains(double red, double green, double blue);

// The true-black level typed by the user: decimal text limited to 0..1023; nullopt for text
// that is not a number.
std::optional<int> ParseTrueBlackLevel(std::string_view text);
inline constexpr int kTrueBlackMax = 1023;

// A typed value limited to [low, high] (a range given the wrong way round is put right).
double ClampToRange(double value, double low, double high);

} // namespace zi::pages
