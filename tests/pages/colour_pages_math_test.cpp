// The colour pages' arithmetic without widgets: the tone-curve graph, the white-balance page's
// enabling rules and typed coefficients, the filter item and the focus bar's range.
#include "pages/data_interpretation.h"
#include "pages/tone_curve.h"
#include "pages/white_balance_rules.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

using namespace zi::pages;
namespace param = imaging::param;

TEST(ToneCurve, InputsAreDenseBelow33ThenEverySecond) {
    const std::vector<int> inputs = ToneCurveInputs();
    ASSERT_EQ(inputs.size(), 33u + 111u); // 0..32, then 34..254
    EXPECT_EQ(inputs[32], 32);
    EXPECT_EQ(inputs[33], 34);
    EXPECT_EQ(inputs.back(), 254);
}

TEST(ToneCurve, GridFrameAndPolylineOfAGraph) {
    // A 107 x 87 area: the inner width and height are 100 and 80.
    const std::vector<GraphLine> grid = ToneCurveGrid(107, 87);
    ASSERT_EQ(grid.size(), 8u);
    EXPECT_EQ(grid[0].from, (GraphPoint{3, 23}));
    EXPECT_EQ(grid[0].to, (GraphPoint{103, 23}));
    EXPECT_EQ(grid[3].from, (GraphPoint{3, 83}));
    EXPECT_EQ(grid[4].from, (GraphPoint{28, 3}));
    EXPECT_EQ(grid[4].to, (GraphPoint{28, 83}));
    const std::vector<GraphLine> frame = ToneCurveFrame(107, 87);
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame[3].to, (GraphPoint{104, 83}));

    // A table that gives 255 - x: the curve falls from the top-left corner.
    std::array<uint8_t, 256> table{};
    for (int x = 0; x < 256; ++x)
        table[static_cast<size_t>(x)] = static_cast<uint8_t>(255 - x);
    const std::vector<GraphPoint> points = ToneCurvePolyline(table, 107, 87);
    ASSERT_EQ(points.size(), 1u + ToneCurveInputs().size());
    EXPECT_EQ(points[0], (GraphPoint{3, 83}));            // the start
    EXPECT_EQ(points[1], (GraphPoint{3, 3}));             // input 0, output 255
    EXPECT_EQ(points[2], (GraphPoint{3 + 227 / 255, 3})); // input 1: (100 + 127) / 255 = 0
    EXPECT_EQ(points.back(), (GraphPoint{3 + (100 * 254 + 127) / 255, 83 - (80 * 1 + 127) / 255}));
}

TEST(ToneCurve, ColoursAsThePageResourcesGiveThem) {
    const ToneCurveColors enabled = ToneCurveColorsFor(true);
    EXPECT_EQ(enabled.curve, (GraphColor{0x33, 0x77, 0x44})); // 0x447733 is 0x00BBGGRR
    EXPECT_EQ(enabled.background, (GraphColor{0xDD, 0xE0, 0xEE}));
    EXPECT_EQ(enabled.frame, (GraphColor{0x80, 0x80, 0x80}));
    const ToneCurveColors disabled = ToneCurveColorsFor(false);
    EXPECT_EQ(disabled.curve, (GraphColor{0xC0, 0xC0, 0xC0}));
    EXPECT_EQ(disabled.grid, disabled.curve);
    EXPECT_EQ(disabled.background, (GraphColor{0xDD, 0xDD, 0xDD}));
}

// Gamma 1.0 without black correction: the pipe's curve is the diagonal, and so is the graph.
TEST(ToneCurve, PipeCurveAtGammaOneIsTheDiagonal) {
    CColorPipe pipe;
    EXPECT_FALSE(pipe.ToneCurve().has_value()); // no colour-correction object yet
    pipe.SetParam(param::Gamma, 20);
    pipe.SetParam(param::BlackCorrect, 0);
    pipe.SetCamera(nullptr, nullptr, nullptr);
    const std::optional<std::array<uint8_t, 256>> curve = pipe.ToneCurve();
    ASSERT_TRUE(curve.has_value());
    for (int x = 0; x < 256; ++x)
        EXPECT_LE(std::abs((*curve)[static_cast<size_t>(x)] - x), 1) << x;
    const std::vector<GraphPoint> points = ToneCurvePolyline(*curve, 132, 132);
    for (const GraphPoint& p : points)
        EXPECT_LE(std::abs((p.x - 3) - (128 - p.y)), 1) << p.x << "," << p.y;

    // A smaller gamma lifts the middle.
    pipe.SetParam(param::Gamma, 9);
    EXPECT_GT((*pipe.ToneCurve())[64], 100);
}

TEST(WhiteBalanceRules, SwitchAndModeEnableTheirGroups) {
    struct Case {
        int colorCorrection, mode;
        WhiteBalanceEnabling expected;
    };
    const Case cases[] = {
        {0, 0, {}},
        {0, 2, {}}, // everything off with the switch, whatever the mode
        {0, 3, {}},
        {1, 0, {.modeRadios = true}},
        {1, 1, {.modeRadios = true, .adjustRelativeGain = true}},
        {1, 2, {.modeRadios = true, .manualControls = true}},
        {1, 3, {.modeRadios = true, .customMatrix = true}},
        {1, 7, {.modeRadios = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colorCorrection << " " << c.mode);
        const WhiteBalanceEnabling got = WhiteBalanceControlsEnabled(c.colorCorrection, c.mode);
        EXPECT_EQ(got.modeRadios, c.expected.modeRadios);
        EXPECT_EQ(got.adjustRelativeGain, c.expected.adjustRelativeGain);
        EXPECT_EQ(got.manualControls, c.expected.manualControls);
        EXPECT_EQ(got.customMatrix, c.expected.customMatrix);
    }
}

TEST(WhiteBalanceRules, TypedCoefficientsAndShownValues) {
    struct Case {
        const char* text;
        std::optional<int> stored;
    };
    const Case cases[] = {
        {"25", 1000},          {"-0.5", -50},        {"0.29", 28}, // truncated, not rounded
        {"-25", -1000},        {" 1.5 ", 150},       {"abc", std::nullopt}, {"nan", std::nullopt},
        {"inf", std::nullopt}, {"1e", std::nullopt}, {"1,5", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadTypedCoefficient(c.text), c.stored) << c.text;

    EXPECT_EQ(HundredthsText(100), "1.00");
    EXPECT_EQ(HundredthsText(-50), "-0.50");
    EXPECT_EQ(HundredthsText(28), "0.28");
    EXPECT_EQ(CoefficientText(1.234), "1.23");
    EXPECT_EQ(CoefficientToParam(1.239), 123);
    EXPECT_EQ(CoefficientToParam(-0.567), -56);
    EXPECT_EQ(CoefficientToParam(std::numeric_limits<double>::quiet_NaN()), 0);

    EXPECT_EQ(IlluminantItem(3), 3);
    EXPECT_EQ(IlluminantItem(0), 0);
    EXPECT_EQ(IlluminantItem(7), std::nullopt);
    EXPECT_EQ(IlluminantItem(-1), std::nullopt);
}

TEST(DataInterpretation, FilterItemIsTheConverterThatRuns) {
    EXPECT_EQ(FilterItemToSelect(3, 14), 3);
    EXPECT_EQ(FilterItemToSelect(10, 5), 0); // a Bayer index on a YCbCr list runs entry 0
    EXPECT_EQ(FilterItemToSelect(-2, 5), 0);
    EXPECT_EQ(FilterItemToSelect(0, 0), -1);
}

TEST(DataInterpretation, FocusRangeFollowsTheFigure) {
    struct Step {
        int64_t figure;
        bool reset; // "reset" pressed before this figure
        int64_t low, high;
        bool rising;
    };
    const Step steps[] = {
        {0, false, 0, 0, false},               // the first figure: its own range, 0..0
        {1000, true, 950, 1050, false},        // reset: -5 % .. +5 %
        {1040, false, 950, 1050, false},       // inside
        {1200, false, 950, 1200, true},        // above: the range widens, the bar turns green
        {1300, false, 950, 1300, true},        // still rising
        {1250, false, 950, 1300, false},       // inside again: default colours
        {900, false, 900, 1300, false},        // below: the range widens downwards
        {145000, true, 137750, 152250, false}, // a megapixel window's count, beyond 16 bits
        {200000, false, 137750, 200000, true},
    };
    FocusRangeTracker tracker;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.figure);
        if (s.reset)
            tracker.RequestReset();
        const FocusBar bar = tracker.Update(s.figure);
        EXPECT_EQ(tracker.low(), s.low);
        EXPECT_EQ(tracker.high(), s.high);
        EXPECT_EQ(bar.rising, s.rising);
        EXPECT_GT(bar.maximum, bar.minimum); // never a busy bar
        EXPECT_EQ(bar.minimum, s.low);
        EXPECT_EQ(bar.position, s.figure);
    }
}

} // namespace
