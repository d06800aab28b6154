/*
 * Checks the arithmetic behind the exposure and gain controls: time and gain texts, slider
 * positions, locked colour gains and typed numbers. The tests call plain functions and share no
 * state, so they can run in any order. The slider test first builds a range from two times and
 * then passes it to both conversions, so an unusable range has to be harmless there too. Most
 * tests walk a table of cases and put the failing input in the message.
 */
#include "pages/exposure_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace zi::pages;

// The unit changes between 100 µs and 0.12 ms, so 0.0001 s reads "100" µs while 0.00012 s already
// reads "0.12" ms. Decimals shrink as the number grows: 5 ms gives "5.00", 9 ms "9.0" and 25 ms
// "25".
TEST(ExposureText, UnitsAndPrecisionByMagnitude) {
    struct Case {
        double seconds;
        const char* value;
        const char* unit;
    };
    const Case cases[] = {
        {0.01, "10.0", "ms"},         {0.025, "25", "ms"}, {0.005, "5.00", "ms"},
        {0.0001, "100", "\xC2\xB5s"}, {1.5, "1.50", "s"},  {0.00012, "0.12", "ms"},
        {0.009, "9.0", "ms"},         {0.02, "20", "ms"},  {0.9, "0.90", "s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const ExposureText text = FormatExposureTime(c.seconds);
        EXPECT_EQ(text.value, c.value);
        EXPECT_EQ(text.unit, c.unit);
    }
}

TEST(ExposureSlider, FivePositionsPerOctave) {
    const double minTime = 0.0001;
    struct Case {
        double octaves;
        int sliderMax;
    };
    // 16 octaves give 80 positions; a fraction of an octave rounds to the nearest octave.
    for (const Case& c : {Case{16, 80}, Case{1, 5}, Case{10.4, 50}, Case{10.6, 55}}) {
        // The longest time is built from the octave count, so 10.4 octaves round to 10 and give 10
        // * 5 = 50 positions, while 10.6 round to 11 and give 55.
        const ExposureRange range = ComputeExposureRange(minTime, minTime * std::exp2(c.octaves));
        EXPECT_TRUE(range.valid);
        EXPECT_EQ(range.sliderMax, c.sliderMax) << c.octaves;
    }

    // 65536 is 2^16, so this range spans 16 octaves and 80 positions; 256 times the shortest time
    // is 8 octaves up, hence position 40.
    const ExposureRange range = ComputeExposureRange(minTime, minTime * 65536.0);
    EXPECT_EQ(ExposureTimeToPosition(minTime, range), 0);
    EXPECT_EQ(ExposureTimeToPosition(minTime * 256.0, range), 40);
    EXPECT_EQ(ExposureTimeToPosition(minTime * 65536.0, range), 80);
    // Times outside the range stop at the slider's ends: 10 s lies above the longest time of
    // 6.5536 s and gives 80.
    EXPECT_EQ(ExposureTimeToPosition(minTime / 8.0, range), 0);
    EXPECT_EQ(ExposureTimeToPosition(10.0, range), 80);
    // The inverse doubles the time every five positions: 40 / 5 = 8 octaves, a factor of 256. A
    // position beyond the end, such as 200, gives the longest time.
    EXPECT_DOUBLE_EQ(ExposurePositionToTime(40, range), minTime * 256.0);
    EXPECT_DOUBLE_EQ(ExposurePositionToTime(5, range), minTime * 2.0);
    EXPECT_DOUBLE_EQ(ExposurePositionToTime(200, range), minTime * 65536.0);
}

// A range needs a finite, positive shortest time and a longer, finite longest one. Equal times
// fail as well, since they span no octave. Both conversions must still accept the invalid range
// and return 0.
TEST(ExposureSlider, UnusableTimesGiveAnEmptyRangeInsteadOfADivisionByZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double minTime;
        double maxTime;
    };
    for (const Case& c : {Case{0, 0}, Case{0, 1}, Case{0.01, 0.01}, Case{0.1, 0.01}, Case{nan, 1},
                          Case{0.001, inf}, Case{-1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.minTime << " " << c.maxTime);
        const ExposureRange range = ComputeExposureRange(c.minTime, c.maxTime);
        EXPECT_FALSE(range.valid);
        EXPECT_EQ(range.sliderMax, 0);
        EXPECT_EQ(ExposureTimeToPosition(0.01, range), 0);
        EXPECT_EQ(ExposurePositionToTime(3, range), 0.0);
    }
}

// The slider is logarithmic with 50 positions per decade: gain 2 gives 50 * log10(2) = 15.05, so
// 15. Gains below 1 or above 100 stop at the ends.
TEST(SoftwareGain, PositionsAndTexts) {
    struct Case {
        double gain;
        int position;
    };
    for (const Case& c :
         {Case{1, 0}, Case{10, 50}, Case{100, 100}, Case{0.2, 0}, Case{500, 100}, Case{2, 15}})
        EXPECT_EQ(SoftwareGainToPosition(c.gain), c.position) << c.gain;
    EXPECT_DOUBLE_EQ(SoftwareGainFromPosition(50), 10.0);
    EXPECT_DOUBLE_EQ(SoftwareGainFromPosition(0), 1.0);
    // The text keeps four significant digits, so the decimals drop from three to one as the gain
    // grows from 1 to 100.
    EXPECT_EQ(SoftwareGainText(1.0), "1.000");
    EXPECT_EQ(SoftwareGainText(12.5), "12.50");
    EXPECT_EQ(SoftwareGainText(100.0), "100.0");
}

// With the lock on, green is the reference for both ratios. Red at 2.0 implies green 2.0 / 1.25 =
// 1.6 and blue 1.6 * 0.5 = 0.8. The moved colour is written first, then the others in the order
// red, both greens, blue.
TEST(GainLock, WriteSetsAndTheirOrder) {
    const double relRed = 1.25;
    const double relBlue = 0.5;
    struct Case {
        GainColor color;
        bool locked;
        std::vector<std::pair<std::string, double>> writes;
    };
    const double g = 2.0;
    const Case cases[] = {
        {GainColor::Red, false, {{"RED_GAIN_REG", g}}},
        {GainColor::Green, false, {{"GREEN1_GAIN_REG", g}, {"GREEN2_GAIN_REG", g}}},
        {GainColor::Blue, false, {{"BLUE_GAIN_REG", g}}},
        {GainColor::Red,
         true,
         {{"RED_GAIN_REG", g},
          {"GREEN1_GAIN_REG", 1.6},
          {"GREEN2_GAIN_REG", 1.6},
          {"BLUE_GAIN_REG", 0.8}}},
        {GainColor::Green,
         true,
         {{"GREEN1_GAIN_REG", g},
          {"GREEN2_GAIN_REG", g},
          {"RED_GAIN_REG", 2.5},
          {"BLUE_GAIN_REG", 1.0}}},
        {GainColor::Blue,
         true,
         {{"BLUE_GAIN_REG", g},
          {"RED_GAIN_REG", 5.0},
          {"GREEN1_GAIN_REG", 4.0},
          {"GREEN2_GAIN_REG", 4.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.color) << " locked " << c.locked);
        const std::vector<GainWrite> writes =
            GainChangeWrites(c.color, g, relRed, relBlue, c.locked);
        // A different length ends the test here, because the loop below indexes both lists.
        ASSERT_EQ(writes.size(), c.writes.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].reg, c.writes[i].first);
            EXPECT_DOUBLE_EQ(writes[i].gain, c.writes[i].second);
        }
    }
}

TEST(GainLock, RatiosFromGains) {
    const RelativeGains ratios = RelativeGainsFromGains(3.0, 2.0, 1.0);
    EXPECT_DOUBLE_EQ(ratios.red, 1.5);
    EXPECT_DOUBLE_EQ(ratios.blue, 0.5);
    // A green gain of 0 can't serve as a divisor, so both ratios fall back to 1.
    const RelativeGains zero = RelativeGainsFromGains(3.0, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(zero.red, 1.0);
    EXPECT_DOUBLE_EQ(zero.blue, 1.0);
    // Ratios are stored in thousandths and rounded, not truncated: 1.2345 becomes 1235.
    EXPECT_EQ(RatioToParam(1.2345), 1235);
    EXPECT_EQ(RatioToParam(0.5), 500);
}

// A typed level is limited to 0..1023 and may have blanks around it; text without a number gives
// no value, which differs from a typed 0.
TEST(TypedValues, TrueBlackAndRangeLimits) {
    struct Case {
        const char* text;
        std::optional<int> level;
    };
    for (const Case& c :
         {Case{"5000", 1023}, Case{"1023", 1023}, Case{"12", 12}, Case{" 7 ", 7}, Case{"-5", 0},
          Case{"0", 0}, Case{"abc", std::nullopt}, Case{"-", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(ParseTrueBlackLevel(c.text), c.level) << c.text;
    EXPECT_DOUBLE_EQ(ClampToRange(20.0, 1.0, 15.875), 15.875);
    EXPECT_DOUBLE_EQ(ClampToRange(0.5, 1.0, 15.875), 1.0);
    // The limits may arrive in reverse order; 0.5 still lands on the smaller one.
    EXPECT_DOUBLE_EQ(ClampToRange(0.5, 15.875, 1.0), 1.0);
}

} // namespace
