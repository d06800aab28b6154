// The arithmetic of the analysis graph: its axes, the area and profile a selection stands for,
// histograms, luminance statistics and the signal-to-noise figures of an area. Pictures are
// ZI_RGB32 (blue, green, red, unused; rows of width x 4 bytes). Plain functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zi::shell {

// The graph's tabs.
enum class AnalysisTab : int {
    Intensity = 0,
    Histogram = 1,
    CumulativeIntensity = 2,
    CumulativeHistogram = 3,
    Accumulate = 4,
    Noise = 5,
};
inline constexpr int kAnalysisTabCount = 6;

// The view's selection modes.
enum class SelectionMode : int { Off = 0, Row = 1, Column = 2, Rectangle = 3, Point = 4 };

struct AnalysisSelection {
    SelectionMode mode = SelectionMode::Off;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const AnalysisSelection&) const = default;
};

// The tab the graph opens on: with no selection the profiles have nothing to show (the
// histogram of the whole picture instead), with a point the noise of that pixel's area.
AnalysisTab ChooseStartTab(SelectionMode mode, AnalysisTab current);

// Corners within the picture (0 to width - 1, 0 to height - 1).
AnalysisSelection ClampSelection(const AnalysisSelection& selection, int width, int height);

// The pixels a histogram or a noise figure covers: row mode the row over the full width, column
// mode the column over the full height, rectangle and point modes the rectangle between the
// corners (at least one pixel). Inclusive bounds. Off: the whole picture.
struct PixelArea {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    bool operator==(const PixelArea&) const = default;
};
PixelArea AreaOfSelection(const AnalysisSelection& selection, int width, int height);

// --- Axes ---
// The step between labelled ticks on an axis of n units.
int AxisTickStep(int n);
// The axis maximum for values of `bits` bits: the smallest 1, 2 or 5 times a power of ten that
// is at least 2 to the power bits.
long long AxisMaximum(int bits);
// The row (counted from the bottom, 0 to height - 1) a value takes on a vertical axis of
// `range` values; logarithmic: both on 1000 x ln(x + 0.1).
int ValueToPixel(double value, double range, int height, bool logarithmic);

// --- The picture's pixels ---
struct Picture {
    const uint8_t* pixels = nullptr; // ZI_RGB32
    int width = 0;
    int height = 0;
    const uint8_t* At(int x, int y) const {
        return pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
    }
};

// Y = 0.587 G + 0.114 B + 0.299 R, truncated and at most 255.
int Luminance(uint8_t red, uint8_t green, uint8_t blue);

// Sums in 64 bits: a 32-bit sum of squares wraps from 66,053 white pixels.
struct LuminanceStats {
    std::array<uint64_t, 256> histogram{};
    uint64_t pixels = 0;
    uint64_t sum = 0;
    uint64_t sumOfSquares = 0;
    int maximum = 0;
    double mean = 0.0;
    double deviation = 0.0; // standard deviation of the area's pixels
    int median = 0;         // the lower median
    int width = 0;          // of the area
    int height = 0;
};
LuminanceStats MeasureLuminance(const Picture& picture, const PixelArea& area);

// One histogram per colour channel (red, green, blue) of the area.
struct ChannelHistograms {
    std::array<std::array<uint64_t, 256>, 3> counts{};
    uint64_t pixels = 0;
};
ChannelHistograms MeasureChannelHistograms(const Picture& picture, const PixelArea& area);

// Red, green and blue along the selection: row mode the row over the picture's width, column mode
// the column over its height, rectangle mode along the rectangle's longer side with the shorter
// side averaged. Empty in any other mode. Sized from the picture, whatever its size.
struct IntensityProfile {
    std::vector<uint8_t> red, green, blue;
    size_t Size() const { return red.size(); }
};
IntensityProfile TakeProfile(const Picture& picture, const AnalysisSelection& selection);

// The running sum of a profile, scaled so that its end is `top`.
std::vector<double> CumulativeProfile(std::span<const uint8_t> values, double top);
// The running sum of a histogram in percent of its pixels.
std::vector<double> CumulativeHistogram(std::span<const uint64_t> counts);

// Profiles of one selection summed over frames, for the "Accumulate" tab: their mean.
class ProfileAccumulator {
public:
    void Reset();
    // A profile of another length than the last starts again.
    void Add(const IntensityProfile& profile);
    size_t Frames() const { return frames_; }
    std::vector<double> Mean(int channel) const; // 0 red, 1 green, 2 blue

private:
    std::array<std::vector<uint64_t>, 3> sums_;
    size_t frames_ = 0;
};

// Signal to noise of the area per channel and of the luminance: 20 log10(mean / deviation).
// A deviation of 0 shows as the cap; a mean of 0 as 0 dB. A channel with half of the area or
// more at the top code is clipped: its spread says nothing of the noise, so it is marked
// saturated instead of being given a figure.
inline constexpr double kSnrCapDb = 99.9;
inline constexpr uint8_t kTopCode = 255;
struct NoiseFigures {
    double red = 0.0, green = 0.0, blue = 0.0, luma = 0.0;
    // Red, green, blue, luminance.
    std::array<bool, 4> saturated{};
};
NoiseFigures MeasureNoise(const Picture& picture, const PixelArea& area);
double SignalToNoiseDb(double mean, double deviation);

} // namespace zi::shell
