/*
 * Turns a picture and the user's selection into the numbers and pixel positions that an analysis
 * graph shows. A selection is first clamped to the picture and made into an inclusive area. The
 * measuring functions then walk that area once, reading each pixel's bytes as blue, green, red and
 * storing results in the order red, green, blue. The functions keep no state between calls;
 * ProfileAccumulator alone does, summing profiles of equal length over several frames. The area
 * walkers do not check their area, so it must lie inside the picture.
 */
#include "shell/analysis_math.h"

#include <algorithm>
#include <cmath>

namespace zi::shell {
namespace {

// Units per tick: the axis is split in about 12 to 16 parts.
constexpr int kTicksMost = 16;
constexpr int kTicksFewest = 12;

// Mean and standard deviation from a count, a sum and a sum of squares.
void meanAndDeviation(uint64_t count, double sum, double sumOfSquares, double& mean,
                      double& deviation) {
    if (count == 0) {
        mean = deviation = 0.0;
        return;
    }
    mean = sum / static_cast<double>(count);
    // Mean of the squares less the square of the mean: the values 1 and 3 give 10 / 2 - 2 * 2 = 1.
    // Rounding can push a flat area's result slightly below zero, where the square root would
    // yield NaN, hence the test that follows.
    const double variance = sumOfSquares / static_cast<double>(count) - mean * mean;
    deviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
}

} // namespace

// The two intensity tabs need a line of pixels, and TakeProfile returns an empty profile for Off
// and Point, so those modes move to a tab that works without one.
AnalysisTab ChooseStartTab(SelectionMode mode, AnalysisTab current) {
    const bool profileTab =
        current == AnalysisTab::Intensity || current == AnalysisTab::CumulativeIntensity;
    if (mode == SelectionMode::Off && profileTab)
        return AnalysisTab::Histogram;
    if (mode == SelectionMode::Point && profileTab)
        return AnalysisTab::Noise;
    return current;
}

// Keeps the mode and the order of the corners; only the coordinates move, so 700 in a picture 640
// wide becomes 639. The upper limits never drop below 0, because std::clamp needs its low bound
// not above its high one.
AnalysisSelection ClampSelection(const AnalysisSelection& selection, int width, int height) {
    AnalysisSelection clamped = selection;
    const int right = std::max(width - 1, 0);
    const int bottom = std::max(height - 1, 0);
    clamped.x0 = std::clamp(selection.x0, 0, right);
    clamped.x1 = std::clamp(selection.x1, 0, right);
    clamped.y0 = std::clamp(selection.y0, 0, bottom);
    clamped.y1 = std::clamp(selection.y1, 0, bottom);
    return clamped;
}

// Row and Column look at the first corner only and span the whole picture. Rectangle and Point
// sort the corners, which the user may have drawn in either direction.
PixelArea AreaOfSelection(const AnalysisSelection& selection, int width, int height) {
    const AnalysisSelection s = ClampSelection(selection, width, height);
    const int right = std::max(width - 1, 0);
    const int bottom = std::max(height - 1, 0);
    switch (s.mode) {
    case SelectionMode::Row:
        return {0, s.y0, right, s.y0};
    case SelectionMode::Column:
        return {s.x0, 0, s.x0, bottom};
    case SelectionMode::Rectangle:
    case SelectionMode::Point:
        return {std::min(s.x0, s.x1), std::min(s.y0, s.y1), std::max(s.x0, s.x1),
                std::max(s.y0, s.y1)};
    case SelectionMode::Off:
    default:
        return {0, 0, right, bottom};
    }
}

// Prefers round steps: 640 gives a = 40 and takes it, 256 gives 16 and 21 and takes 20, 352 gives
// 22 and 29 and takes 25. With no round number between the two, as for 176, a itself (11) is used.
int AxisTickStep(int n) {
    const int a = n / kTicksMost;
    const int b = n / kTicksFewest;
    int step = 0;
    if (a == 1)
        step = 2;
    else if (a % 10 == 0)
        step = a;
    else if (b % 10 == 0)
        step = b;
    else if (b > 25 && a < 25)
        step = 25;
    else if (b > 50 && a < 50)
        step = 50;
    else if (b / 10 * 10 > a / 10 * 10)
        step = b / 10 * 10;
    else
        step = a;
    // Below 16 the division yields 0, which would keep a loop over the ticks from advancing.
    return std::max(step, 1);
}

// The smallest 1, 2 or 5 times a power of ten that holds 2^bits: 8 bits need 256 and give 500, 10
// bits need 1024 and give 2000. Capping at 62 bits keeps the answer, 5 * 10^18, within long long.
long long AxisMaximum(int bits) {
    const long long needed = 1LL << std::clamp(bits, 0, 62);
    for (long long power = 1;; power *= 10) {
        for (long long factor : {1, 2, 5}) {
            if (factor * power >= needed)
                return factor * power;
        }
    }
}

// Maps 0 to pixel 0 and range - 1 to pixel height - 1, rounding to the nearest. With height 101
// and range 256, the value 255 gives (25500 + 128) / 255 = 100.5, floored to 100.
int ValueToPixel(double value, double range, int height, bool logarithmic) {
    if (height <= 0)
        return 0;
    if (logarithmic) {
        // The factor 1000 keeps the "- 1" in the divisor small beside the logarithm, which is only
        // about 5.5 for a range of 256.
        range = 1000.0 * std::log(range + 0.1);
        value = value > 0.0 ? 1000.0 * std::log(value + 0.1) : 0.0;
    }
    // Keeps the divisor at 1 or more.
    range = std::max(range, 2.0);
    const double position = std::floor(((height - 1) * value + range / 2) / (range - 1));
    return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(height - 1)));
}

// The fraction is cut off, so pure red gives 76.245 and then 76. The limit of 255 keeps the result
// usable as an index into 256 histogram bins.
int Luminance(uint8_t red, uint8_t green, uint8_t blue) {
    const int y = static_cast<int>(0.587 * green + 0.114 * blue + 0.299 * red);
    return std::min(y, 255);
}

LuminanceStats MeasureLuminance(const Picture& picture, const PixelArea& area) {
    LuminanceStats stats;
    stats.width = area.Width();
    stats.height = area.Height();
    for (int y = area.top; y <= area.bottom; ++y) {
        for (int x = area.left; x <= area.right; ++x) {
            const uint8_t* p = picture.At(x, y);
            const int luma = Luminance(p[2], p[1], p[0]);
            ++stats.histogram[static_cast<size_t>(luma)];
            stats.sum += static_cast<uint64_t>(luma);
            stats.sumOfSquares += static_cast<uint64_t>(luma) * static_cast<uint64_t>(luma);
            stats.maximum = std::max(stats.maximum, luma);
            ++stats.pixels;
        }
    }
    meanAndDeviation(stats.pixels, static_cast<double>(stats.sum),
                     static_cast<double>(stats.sumOfSquares), stats.mean, stats.deviation);
    // Half is rounded up and the first value whose running count reaches it wins, so 10, 20, 30,
    // 40 have the median 20. Without pixels, half would be 0 and bin 0 would match at once; the
    // loop condition prevents that.
    const uint64_t half = (stats.pixels + 1) / 2;
    uint64_t seen = 0;
    for (size_t value = 0; value < stats.histogram.size() && stats.pixels > 0; ++value) {
        seen += stats.histogram[value];
        if (seen >= half) {
            stats.median = static_cast<int>(value);
            break;
        }
    }
    return stats;
}

ChannelHistograms MeasureChannelHistograms(const Picture& picture, const PixelArea& area) {
    ChannelHistograms histograms;
    for (int y = area.top; y <= area.bottom; ++y) {
        for (int x = area.left; x <= area.right; ++x) {
            const uint8_t* p = picture.At(x, y);
            // Channel 0 is red, the third byte in memory.
            ++histograms.counts[0][p[2]];
            ++histograms.counts[1][p[1]];
            ++histograms.counts[2][p[0]];
            ++histograms.pixels;
        }
    }
    return histograms;
}

// Gives one value per pixel along the line, or an empty profile for Off, Point and an empty
// picture.
IntensityProfile TakeProfile(const Picture& picture, const AnalysisSelection& selection) {
    IntensityProfile profile;
    // Must come before the clamping, which would turn any selection in an empty picture into the
    // pixel 0, 0.
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0)
        return profile;
    const AnalysisSelection s = ClampSelection(selection, picture.width, picture.height);
    auto add = [&profile](uint32_t red, uint32_t green, uint32_t blue) {
        profile.red.push_back(static_cast<uint8_t>(red));
        profile.green.push_back(static_cast<uint8_t>(green));
        profile.blue.push_back(static_cast<uint8_t>(blue));
    };
    switch (s.mode) {
    case SelectionMode::Row:
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.At(x, s.y0);
            add(p[2], p[1], p[0]);
        }
        break;
    case SelectionMode::Column:
        for (int y = 0; y < picture.height; ++y) {
            const uint8_t* p = picture.At(s.x0, y);
            add(p[2], p[1], p[0]);
        }
        break;
    case SelectionMode::Rectangle: {
        const PixelArea area = AreaOfSelection(s, picture.width, picture.height);
        // The profile runs along the longer side, along x when both are equal, and averages over
        // the shorter one: 100 by 10 pixels give 100 values of 10 pixels each. The integer
        // division cuts the fraction off.
        const bool alongX = area.Width() >= area.Height();
        const int length = alongX ? area.Width() : area.Height();
        const int across = alongX ? area.Height() : area.Width();
        for (int i = 0; i < length; ++i) {
            uint32_t sums[3] = {0, 0, 0};
            for (int j = 0; j < across; ++j) {
                const uint8_t* p = alongX ? picture.At(area.left + i, area.top + j)
                                          : picture.At(area.left + j, area.top + i);
                sums[0] += p[2];
                sums[1] += p[1];
                sums[2] += p[0];
            }
            const auto count = static_cast<uint32_t>(across);
            add(sums[0] / count, sums[1] / count, sums[2] / count);
        }
        break;
    }
    default:
        break;
    }
    return profile;
}

// Scales the running sum so that it ends at top: 1, 1, 2 with top 100 give 25, 50, 100. An
// all-black line stays at zero instead of dividing by zero.
std::vector<double> CumulativeProfile(std::span<const uint8_t> values, double top) {
    std::vector<double> running(values.size());
    double total = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        total += values[i];
        running[i] = total;
    }
    if (total > 0.0) {
        for (double& value : running)
            value = value * top / total;
    }
    return running;
}

// Percent of all counts up to and including each bin: counts 1 and 3 give 25 and 100.
std::vector<double> CumulativeHistogram(std::span<const uint64_t> counts) {
    std::vector<double> running(counts.size());
    uint64_t total = 0;
    for (uint64_t count : counts)
        total += count;
    uint64_t seen = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        seen += counts[i];
        running[i] =
            total > 0 ? 100.0 * static_cast<double>(seen) / static_cast<double>(total) : 0.0;
    }
    return running;
}

void ProfileAccumulator::Reset() {
    for (auto& sums : sums_)
        sums.clear();
    frames_ = 0;
}

// A profile of another length starts the mean afresh, as its positions no longer match the sums. A
// selection moved without changing its length is not noticed here, so the caller has to call Reset
// then.
void ProfileAccumulator::Add(const IntensityProfile& profile) {
    if (profile.Size() != sums_[0].size())
        Reset();
    const std::vector<uint8_t>* channels[3] = {&profile.red, &profile.green, &profile.blue};
    for (size_t c = 0; c < 3; ++c) {
        sums_[c].resize(profile.Size());
        for (size_t i = 0; i < profile.Size(); ++i)
            sums_[c][i] += (*channels[c])[i];
    }
    ++frames_;
}

std::vector<double> ProfileAccumulator::Mean(int channel) const {
    // A channel out of range gets the nearest one, not an error.
    const auto& sums = sums_[static_cast<size_t>(std::clamp(channel, 0, 2))];
    std::vector<double> mean(sums.size());
    for (size_t i = 0; i < sums.size() && frames_ > 0; ++i)
        mean[i] = static_cast<double>(sums[i]) / static_cast<double>(frames_);
    return mean;
}

// A mean of 100 with a deviation of 10 gives 20 dB. The deviation is tested first, so a perfectly
// flat area gets the cap even when it is black.
double SignalToNoiseDb(double mean, double deviation) {
    if (deviation <= 0.0)
        return kSnrCapDb;
    if (mean <= 0.0)
        return 0.0;
    return std::min(20.0 * std::log10(mean / deviation), kSnrCapDb);
}

NoiseFigures MeasureNoise(const Picture& picture, const PixelArea& area) {
    uint64_t count = 0;
    uint64_t sums[4] = {0, 0, 0, 0};
    uint64_t squares[4] = {0, 0, 0, 0};
    uint64_t clipped[4] = {0, 0, 0, 0};
    for (int y = area.top; y <= area.bottom; ++y) {
        for (int x = area.left; x <= area.right; ++x) {
            const uint8_t* p = picture.At(x, y);
            const uint64_t values[4] = {p[2], p[1], p[0],
                                        static_cast<uint64_t>(Luminance(p[2], p[1], p[0]))};
            for (size_t c = 0; c < 4; ++c) {
                sums[c] += values[c];
                squares[c] += values[c] * values[c];
                clipped[c] += values[c] >= kTopCode ? 1 : 0;
            }
            ++count;
        }
    }
    double figures[4] = {};
    for (size_t c = 0; c < 4; ++c) {
        double mean = 0.0, deviation = 0.0;
        meanAndDeviation(count, static_cast<double>(sums[c]), static_cast<double>(squares[c]), mean,
                         deviation);
        figures[c] = SignalToNoiseDb(mean, deviation);
    }
    NoiseFigures noise{figures[0], figures[1], figures[2], figures[3], {}};
    // Saturated means at least half of the pixels at kTopCode or above: 5 of 10 count, 4 of 10 do
    // not. The count test is needed because 0 >= 0 would mark an empty area.
    for (size_t c = 0; c < 4; ++c)
        noise.saturated[c] = count > 0 && 2 * clipped[c] >= count;
    return noise;
}

} // namespace zi::shell
