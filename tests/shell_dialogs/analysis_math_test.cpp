// The analysis graph's arithmetic: axis ticks and maxima, the value-to-row mapping, the start tab,
// areas and profiles of each selection mode, luminance statistics against a reference in doubles
// (also where 32-bit sums would wrap), cumulative forms and the noise figures.
#include "shell/analysis_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace zi::shell;

// A picture of width x height pixels, each set by fill(x, y) -> {red, green, blue}.
struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    // The constructor calls fill once per pixel, row by row from the top and left to right within
    // a row, so a fill that draws random numbers gives the same picture for the same seed.
    template <typename Fill> TestPicture(int w, int h, Fill fill) : width(w), height(h) {
        // The cast comes first so that the whole product is worked out in size_t and not in int.
        bytes.resize(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto [r, g, b] = fill(x, y);
                // Rows follow each other without padding, four bytes to a pixel: in a picture 6
                // wide, pixel (2, 1) starts at byte (1 x 6 + 2) x 4 = 32.
                uint8_t* p = &bytes[(static_cast<size_t>(y) * w + x) * 4];
                // Blue is stored first and red third, the reverse of the order in Rgb. The
                // luminance reference below reads the bytes by these same positions.
                p[0] = b;
                p[1] = g;
                p[2] = r;
                // The fourth byte carries no colour. As it is not zero, a measurement that took it
                // for a channel would miss the expected figures.
                p[3] = 0xAA;
            }
    }
    // The pointer passed on belongs to bytes, so the tests keep the TestPicture in a named local
    // for as long as they use its Picture.
    Picture picture() const { return {bytes.data(), width, height}; }
};

struct Rgb {
    uint8_t r, g, b;
};

// From n = 32 up, the expected step lies between a and b: for 400 these are 25 and 33.3, and the
// step is 30. The short axes 16 and 20 get 2, and 10, 5 and even 0 get 1, so a loop that advances
// by the step still moves on.
TEST(AnalysisAxes, TickSteps) {
    struct Case {
        int n;
        int step;
    };
    // Worked by hand from the rule: a = n / 16, b = n / 12.
    const Case cases[] = {{16, 2},    {20, 2},     {32, 2},   {160, 10}, {120, 10},
                          {256, 20},  {640, 40},   {400, 30}, {350, 25}, {700, 50},
                          {1000, 80}, {2000, 160}, {10, 1},   {5, 1},    {0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(AxisTickStep(c.n), c.step) << c.n;
}

// The expected maximum is the smallest such number that is not below 2 to the power of bits: 8
// bits give 256 and so 500, 14 bits give 16384 and so 20000. The 31-bit case needs 5000000000,
// which is why the maxima are long long.
TEST(AnalysisAxes, MaximaAreOneTwoOrFiveTimesAPowerOfTen) {
    const std::pair<int, long long> cases[] = {
        {0, 1},     {1, 2},     {2, 5},      {3, 10},      {4, 20},       {8, 500},
        {10, 2000}, {12, 5000}, {14, 20000}, {16, 100000}, {20, 2000000}, {31, 5000000000}};
    for (const auto& [bits, maximum] : cases)
        EXPECT_EQ(AxisMaximum(bits), maximum) << bits;
}

TEST(AnalysisAxes, ValuesMapToRowsFromTheBottom) {
    EXPECT_EQ(ValueToPixel(0, 256, 256, false), 0);
    EXPECT_EQ(ValueToPixel(128, 256, 256, false), 128);
    EXPECT_EQ(ValueToPixel(255, 256, 256, false), 255);
    // The added 50 rounds to the nearest row: 11400 / 99 is 115.2, where 11350 / 99 would be cut
    // off to 114.
    EXPECT_EQ(ValueToPixel(50, 100, 228, false), 115); // (227 x 50 + 50) / 99
    // Values outside the range stay on the graph: those above it land on the last row, height - 1,
    // and negative ones on row 0.
    EXPECT_EQ(ValueToPixel(500, 100, 228, false), 227);
    EXPECT_EQ(ValueToPixel(-3, 100, 228, false), 0);
    // The divisor is the range less one, which would be zero for a range of 1.
    EXPECT_EQ(ValueToPixel(1, 1, 10, false), 9); // a range below 2 counts as 2
    // Logarithmic: 1000 ln(x + 0.1) for both.
    EXPECT_EQ(ValueToPixel(0, 1000, 228, true), 0);
    // ln(30.6) / ln(1000.1) is 3.421 / 6.908, which times 227 gives 112.4. On the linear scale the
    // same value would sit near row 7. For the value 0 above, ln(0.1) is negative, so the result
    // is held at row 0.
    EXPECT_EQ(ValueToPixel(30.5, 1000, 228, true), 112);
    EXPECT_EQ(ValueToPixel(1000, 1000, 228, true), 227);
}

TEST(AnalysisSelectionTest, TheStartTabSuitsTheSelection) {
    using T = AnalysisTab;
    using M = SelectionMode;
    struct Case {
        M mode;
        T current;
        T chosen;
    };
    // Only the two intensity tabs are replaced, and only when the selection has no profile: Off
    // leads to the histogram, Point to the noise tab. A tab that suits the selection stays as the
    // user left it.
    const Case cases[] = {
        {M::Off, T::Intensity, T::Histogram},
        {M::Off, T::CumulativeIntensity, T::Histogram},
        {M::Off, T::Accumulate, T::Accumulate},
        {M::Point, T::Intensity, T::Noise},
        {M::Point, T::CumulativeIntensity, T::Noise},
        {M::Point, T::Histogram, T::Histogram},
        {M::Row, T::Intensity, T::Intensity},
        {M::Rectangle, T::CumulativeIntensity, T::CumulativeIntensity},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseStartTab(c.mode, c.current), c.chosen)
            << static_cast<int>(c.mode) << " " << static_cast<int>(c.current);
}

TEST(AnalysisSelectionTest, AreasOfEachMode) {
    using M = SelectionMode;
    struct Case {
        AnalysisSelection selection;
        PixelArea area;
    };
    // Areas are left, top, right, bottom with both ends included. A row or column spans the whole
    // picture whatever its other coordinate, corners may come in either order, and Off ignores its
    // coordinates. In the clamped case x runs from -4 to 20 and becomes 0 to 9, y from 2 to 30 and
    // becomes 2 to 5.
    const Case cases[] = {
        {{M::Row, 3, 2, 3, 2}, {0, 2, 9, 2}},          {{M::Column, 4, 1, 4, 1}, {4, 0, 4, 5}},
        {{M::Rectangle, 7, 4, 2, 1}, {2, 1, 7, 4}},    {{M::Point, 5, 5, 5, 5}, {5, 5, 5, 5}},
        {{M::Rectangle, 20, 30, -4, 2}, {0, 2, 9, 5}}, // clamped to the picture
        {{M::Off, 1, 1, 2, 2}, {0, 0, 9, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AreaOfSelection(c.selection, 10, 6), c.area)
            << static_cast<int>(c.selection.mode);
}

// A 6 x 4 picture whose red is 10 x + y, green 100 + x, blue 200 + y.
TestPicture gradient() {
    // The three channels have separate value ranges, and with y below 10 a red value names its
    // pixel, so swapped channels or axes show up in the expected numbers.
    return TestPicture(6, 4, [](int x, int y) {
        return Rgb{static_cast<uint8_t>(10 * x + y), static_cast<uint8_t>(100 + x),
                   static_cast<uint8_t>(200 + y)};
    });
}

TEST(AnalysisProfiles, RowColumnAndRectangle) {
    const TestPicture p = gradient();
    const IntensityProfile row = TakeProfile(p.picture(), {SelectionMode::Row, 4, 2, 4, 2});
    EXPECT_EQ(row.red, (std::vector<uint8_t>{2, 12, 22, 32, 42, 52}));
    EXPECT_EQ(row.green, (std::vector<uint8_t>{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(row.blue, std::vector<uint8_t>(6, 202));

    const IntensityProfile column = TakeProfile(p.picture(), {SelectionMode::Column, 3, 0, 3, 0});
    EXPECT_EQ(column.red, (std::vector<uint8_t>{30, 31, 32, 33}));
    EXPECT_EQ(column.blue, (std::vector<uint8_t>{200, 201, 202, 203}));

    // Wider than high: along x, rows 1 to 3 averaged (red 10 x + 2, blue 202).
    const IntensityProfile wide = TakeProfile(p.picture(), {SelectionMode::Rectangle, 4, 3, 1, 1});
    // The corners are given in reverse and cover x 1 to 4. The first entry is (11 + 12 + 13) / 3 =
    // 12.
    EXPECT_EQ(wide.red, (std::vector<uint8_t>{12, 22, 32, 42}));
    EXPECT_EQ(wide.blue, std::vector<uint8_t>(4, 202));
    // Higher than wide: along y, columns 0 and 1 averaged (red (y + 10 + y) / 2 = y + 5).
    const IntensityProfile tall = TakeProfile(p.picture(), {SelectionMode::Rectangle, 0, 0, 1, 3});
    EXPECT_EQ(tall.red, (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(tall.green, std::vector<uint8_t>(4, 100)); // (100 + 101) / 2 rounded down

    // A point or no selection yields an empty profile, not one of a single value.
    EXPECT_EQ(TakeProfile(p.picture(), {SelectionMode::Point, 1, 1, 1, 1}).Size(), 0u);
    EXPECT_EQ(TakeProfile(p.picture(), {SelectionMode::Off, 0, 0, 0, 0}).Size(), 0u);
}

// A row longer than any fixed array: the profile takes the picture's whole width.
TEST(AnalysisProfiles, WidePicturesGiveWholeProfiles) {
    // The remainder by 251 fits a byte and does not repeat in step with powers of two; the last
    // pixel holds 230.
    const TestPicture p(5000, 2, [](int x, int) {
        return Rgb{static_cast<uint8_t>(x % 251), 0, 0};
    });
    const IntensityProfile row = TakeProfile(p.picture(), {SelectionMode::Row, 0, 1, 0, 1});
    ASSERT_EQ(row.Size(), 5000u);
    EXPECT_EQ(row.red[4999], 4999 % 251);
}

// The statistics against sums, a two-pass deviation and a sorted median in doubles.
TEST(AnalysisLuminance, StatisticsMatchAReferenceInDoubles) {
    // The fixed seed makes a failure repeatable. The reference is computed from the same picture,
    // so the test does not depend on which numbers come out.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> value(0, 255);
    const TestPicture p(37, 23, [&](int, int) {
        return Rgb{static_cast<uint8_t>(value(random)), static_cast<uint8_t>(value(random)),
                   static_cast<uint8_t>(value(random))};
    });
    // The area is 28 x 18 = 504 pixels and leaves a margin on all four sides, so counting outside
    // it or dropping an inclusive edge changes the results.
    const PixelArea area{3, 2, 30, 19};
    std::vector<int> lumas;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x) {
            const uint8_t* px = p.picture().At(x, y);
            // The fraction is cut off, not rounded, so a sum a hair below a whole number drops a
            // full step. Keep the weights and the order of the terms when changing this line.
            const double luma = 0.587 * px[1] + 0.114 * px[0] + 0.299 * px[2];
            lumas.push_back(std::min(static_cast<int>(luma), 255));
        }
    double mean = 0.0;
    for (int v : lumas)
        mean += v;
    mean /= static_cast<double>(lumas.size());
    double variance = 0.0;
    for (int v : lumas)
        variance += (v - mean) * (v - mean);
    // The divisor is the full pixel count, not the count less one.
    variance /= static_cast<double>(lumas.size());
    std::vector<int> sorted = lumas;
    std::sort(sorted.begin(), sorted.end());

    const LuminanceStats stats = MeasureLuminance(p.picture(), area);
    EXPECT_EQ(stats.pixels, lumas.size());
    EXPECT_EQ(stats.width, 28);
    EXPECT_EQ(stats.height, 18);
    EXPECT_NEAR(stats.mean, mean, 1e-9);
    EXPECT_NEAR(stats.deviation, std::sqrt(variance), 1e-9);
    // With 504 values there are two middle ones; index 503 / 2 = 251 picks the lower, and they are
    // not averaged.
    EXPECT_EQ(stats.median, sorted[(sorted.size() - 1) / 2]);
    EXPECT_EQ(stats.maximum, sorted.back());
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(stats.histogram[static_cast<size_t>(v)],
                  static_cast<uint64_t>(std::count(lumas.begin(), lumas.end(), v)))
            << v;
}

// 100,000 white pixels: the sum of squares (6,502,500,000) is beyond 32 bits.
TEST(AnalysisLuminance, WhitePixelsBeyond32BitSums) {
    const TestPicture p(400, 250, [](int, int) { return Rgb{255, 255, 255}; });
    const LuminanceStats stats = MeasureLuminance(p.picture(), {0, 0, 399, 249});
    EXPECT_EQ(stats.pixels, 100000u);
    EXPECT_EQ(stats.sum, 25500000u);
    // 255 squared is 65025, times 100,000 pixels. Wrapped to 32 bits this would be 2,207,532,704,
    // a mean square far below the squared mean, and the deviation could not come out as 0.
    EXPECT_EQ(stats.sumOfSquares, 6502500000u);
    EXPECT_DOUBLE_EQ(stats.mean, 255.0);
    EXPECT_DOUBLE_EQ(stats.deviation, 0.0);
    EXPECT_EQ(stats.median, 255);
    EXPECT_EQ(stats.maximum, 255);
}

TEST(AnalysisLuminance, ChannelHistogramsAndCumulativeForms) {
    const TestPicture p = gradient();
    const ChannelHistograms h = MeasureChannelHistograms(p.picture(), {0, 0, 5, 3});
    EXPECT_EQ(h.pixels, 24u);
    EXPECT_EQ(h.counts[1][100], 4u); // green 100 in column 0
    EXPECT_EQ(h.counts[2][203], 6u); // blue 203 in row 3
    const std::vector<double> percent = CumulativeHistogram(h.counts[2]);
    EXPECT_DOUBLE_EQ(percent[199], 0.0);
    // Blue values 200 to 203 have 6 pixels apiece, so 12 of the 24 are counted up to 201.
    EXPECT_DOUBLE_EQ(percent[201], 50.0);
    EXPECT_DOUBLE_EQ(percent[255], 100.0);
    const std::vector<uint8_t> values = {1, 1, 2};
    // The running sums 1, 2 and 4 are scaled so that the last one becomes 100.
    EXPECT_EQ(CumulativeProfile(values, 100.0), (std::vector<double>{25.0, 50.0, 100.0}));
}

TEST(AnalysisProfiles, TheAccumulatorAveragesFramesOfOneLength) {
    ProfileAccumulator accumulator;
    IntensityProfile a{{10, 20}, {0, 0}, {1, 3}};
    IntensityProfile b{{20, 40}, {2, 2}, {2, 4}};
    accumulator.Add(a);
    accumulator.Add(b);
    EXPECT_EQ(accumulator.Frames(), 2u);
    EXPECT_EQ(accumulator.Mean(0), (std::vector<double>{15.0, 30.0}));
    EXPECT_EQ(accumulator.Mean(2), (std::vector<double>{1.5, 3.5}));
    // A profile of another length cannot be averaged with the earlier ones, so the accumulator
    // starts over and the means are those of this frame alone.
    accumulator.Add(IntensityProfile{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
    EXPECT_EQ(accumulator.Frames(), 1u);
    EXPECT_EQ(accumulator.Mean(1), (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(AnalysisNoise, FiguresPerChannelWithACapForFlatAreas) {
    // Red alternates 90 and 110 (mean 100, deviation 10): 20 dB; green and blue are flat: the
    // cap.
    const TestPicture p(4, 4, [](int x, int y) {
        return Rgb{static_cast<uint8_t>((x + y) % 2 == 0 ? 90 : 110), 128, 0};
    });
    // Blue is flat at 0, so both its mean and deviation are zero, and it still gets the cap; the 0
    // dB expected below is for a zero mean with noise.
    const NoiseFigures noise = MeasureNoise(p.picture(), {0, 0, 3, 3});
    EXPECT_NEAR(noise.red, 20.0, 1e-9);
    EXPECT_DOUBLE_EQ(noise.green, kSnrCapDb);
    EXPECT_DOUBLE_EQ(noise.blue, kSnrCapDb);
    EXPECT_DOUBLE_EQ(SignalToNoiseDb(0.0, 3.0), 0.0);
    EXPECT_NEAR(SignalToNoiseDb(1000.0, 1.0), 60.0, 1e-9);
}

// Half of the area or more at the top code is a clipped channel: marked saturated, whatever its
// figure; a flat channel below the top code keeps the cap.
TEST(AnalysisNoise, ClippedChannelsAreMarkedSaturated) {
    struct Case {
        const char* name;
        // Every lambda has its own type; std::function lets them share one table.
        std::function<Rgb(int x, int y)> pixel;
        std::array<bool, 4> saturated; // red, green, blue, luma
    };
    // The pictures have 16 pixels, so marking starts at 8: the columns x < 2 reach it, column 0
    // with its 4 does not. Luma is judged by its own value: in the second case it is at most 211,
    // so it stays unmarked although green is clipped.
    const Case cases[] = {
        {"all at the top", [](int, int) { return Rgb{255, 255, 255}; }, {true, true, true, true}},
        {"green clipped, red noisy, blue flat below the top",
         [](int x, int y) { return Rgb{static_cast<uint8_t>((x + y) % 2 ? 90 : 110), 255, 254}; },
         {false, true, false, false}},
        {"red at the top on half the area",
         [](int x, int) { return Rgb{static_cast<uint8_t>(x < 2 ? 255 : 200), 10, 10}; },
         {true, false, false, false}},
        {"red at the top on a quarter",
         [](int x, int y) { return Rgb{static_cast<uint8_t>(x == 0 && y < 4 ? 255 : 200), 10, 10}; },
         {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestPicture p(4, 4, c.pixel);
        const NoiseFigures noise = MeasureNoise(p.picture(), {0, 0, 3, 3});
        EXPECT_EQ(noise.saturated, c.saturated);
    }
}

} // namespace
