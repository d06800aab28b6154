// Exposure and gain steps, grey-world white balance, colour matrices and gamma.
#include "image_helpers.h"
#include "tvn_ImageProcessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

using imgtest::Bytes;

namespace {

// A plane of `count` bytes whose mean is `sum` / `count`: every byte is sum / count and the
// remainder is spread one by one over the first bytes.
Bytes planeWithSum(int count, int sum) {
    // With sum 509 and count 10, the base byte is 50 and the first nine bytes become 51, so the
    // bytes add up to exactly 509. The sum has to lie between 0 and 255 * count, otherwise the
    // narrowing cast drops high bits and the mean is wrong.
    Bytes plane(static_cast<std::size_t>(count), static_cast<std::uint8_t>(sum / count));
    for (int i = 0; i < sum % count; ++i)
        ++plane[static_cast<std::size_t>(i)];
    return plane;
}

} // namespace

// With a nonzero mean and a nonzero old exposure, the expected values fit old + old * k * (target
// - mean) / mean, limited to min and max. The first row gives 200 + 200 * 0.5 * 50 / 50 = 300. A
// mean of 0 would divide by zero and an exposure of 0 would never move under that rule, so those
// rows expect a fixed step of 10 instead.
TEST(AutoExposure, StepsFollowTheProportionalRuleAndItsSpecialCases) {
    struct Case {
        const char* what;
        int sum; // over a 10-pixel plane: the mean is sum / 10
        int old;
        int min;
        int max;
        int target;
        double k;
        int expected;
    };
    // Rows with sum 7 have an integer mean of 0: 40 becomes 50, which max 45 lowers but min 100
    // does not raise. From exposure 0 the side of the target decides the sign, so mean 0 gives +10
    // and mean 90 gives -10, cut by max 5 and min 0 in the rows that set them. In the last row
    // mean 1 and target 255 ask for 255 times 2000000000, which has to end at max 1000 and not
    // wrap.
    const Case cases[] = {
        {"proportional step", 500, 200, 0, 1000, 100, 0.5, 300},
        {"raised to max", 500, 200, 0, 250, 100, 0.5, 250},
        {"lowered to min", 500, 200, 100, 1000, 10, 1.0, 100},
        {"on target (50.9 truncates to 50)", 509, 40, 0, 1000, 50, 0.5, 40},
        {"black window nudges up, lowered to max", 7, 40, 0, 45, 50, 0.5, 45},
        {"black window ignores min", 7, 40, 100, 1000, 50, 0.5, 50},
        {"from zero upwards", 7, 0, 0, 1000, 50, 0.5, 10},
        {"from zero upwards, small max", 7, 0, 0, 5, 50, 0.5, 5},
        {"from zero downwards", 900, 0, -100, 1000, 50, 0.5, -10},
        {"from zero downwards, raised to min", 900, 0, 0, 1000, 50, 0.5, 0},
        // Sound behaviour where the plain arithmetic would overflow.
        {"nudge at the int limit", 7, INT_MAX, 0, INT_MAX, 50, 0.5, INT_MAX},
        {"step beyond the int range", 10, 2000000000, 0, 1000, 255, 1.0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes plane = planeWithSum(10, c.sum);
        // The call reads the old exposure and writes the new one through the same pointer, so the
        // constant row value is copied first.
        int exposure = c.old;
        // The window corners 0,0 and 9,0 are inclusive. The row with sum 509 depends on it: the
        // tenth pixel holds 50 and the others 51, so leaving it out would give a mean of 51, which
        // is off target.
        EXPECT_EQ(tvn_AutoExposure_OneFrame(&exposure, plane.data(), 10, 1, 0, 0, 9, 0, c.min,
                                            c.max, c.target, c.k, 0, 0),
                  0);
        EXPECT_EQ(exposure, c.expected);
    }
}

// A refused call returns 1 and must not write the exposure. The arguments that stay valid describe
// a mean of 50 and a target of 100, so a call that ran by mistake would move 123 upwards and the
// check on 123 would catch it.
TEST(AutoExposure, RefusalsLeaveTheExposure) {
    const Bytes plane(10, 50);
    int exposure = 123;
    EXPECT_EQ(
        tvn_AutoExposure_OneFrame(&exposure, nullptr, 10, 1, 0, 0, 9, 0, 0, 999, 100, 0.5, 0, 0),
        1);
    EXPECT_EQ(tvn_AutoExposure_OneFrame(&exposure, plane.data(), 10, 1, 0, 0, 9, 0, 0, 999, -1, 0.5,
                                        0, 0),
              1);
    // A left edge of -1 is refused here and not clamped to 0.
    EXPECT_EQ(tvn_AutoExposure_OneFrame(&exposure, plane.data(), 10, 1, -1, 0, 9, 0, 0, 999, 100,
                                        0.5, 0, 0),
              1);
    // NaN compares false with everything, so a range check that only looks for values that are too
    // small or too large would let it through.
    EXPECT_EQ(tvn_AutoExposure_OneFrame(&exposure, plane.data(), 10, 1, 0, 0, 9, 0, 0, 999, 100,
                                        std::numeric_limits<double>::quiet_NaN(), 0, 0),
              1);
    EXPECT_EQ(exposure, 123);
    EXPECT_EQ(
        tvn_AutoExposure_OneFrame(nullptr, plane.data(), 10, 1, 0, 0, 9, 0, 0, 999, 100, 0.5, 0, 0),
        1);
}

// A sensor whose pixel values grow linearly with exposure (and clip at 255) must settle on the
// target from below, from zero and from saturation.
TEST(AutoExposure, ConvergesOnALinearSensor) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    constexpr int kTarget = 100;
    // The mean reflectance is 0.625, so an unclipped plane has a mean of about exposure * 0.0625
    // and the target of 100 is met near exposure 1600. There the brightest pixel is about 160,
    // well below clipping, so the loop has a reachable resting point.
    auto render = [](int exposure) {
        Bytes plane(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The divisor equals the largest x + y, 63 + 47 = 110, so reflectance runs from
                // 0.25 in the first corner to exactly 1.0 in the last.
                const double reflectance = 0.25 + 0.75 * (x + y) / (kWidth + kHeight - 2.0);
                const double value = exposure * 0.1 * reflectance;
                // The value is clamped before the cast because converting a double outside the
                // range of the byte type is undefined.
                plane[static_cast<std::size_t>(y * kWidth + x)] =
                    static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, value)));
            }
        }
        return plane;
    };
    // Start 0 renders a black plane and needs the fixed step to get going. Start 50000 is fully
    // saturated, since even the darkest pixel reaches 1250 before clipping; the mean then reads
    // 255 and a step multiplies the exposure by about 0.7 until the plane leaves saturation.
    for (int start : {0, 300, 50000}) {
        SCOPED_TRACE(start);
        int exposure = start;
        double mean = 0.0;
        for (int step = 0; step < 40; ++step) {
            const Bytes plane = render(exposure);
            double sum = 0.0;
            for (auto v : plane)
                sum += v;
            // The mean is taken before the call changes the exposure, so after the loop it belongs
            // to the last plane rendered and not to the last exposure computed.
            mean = sum / static_cast<double>(plane.size());
            // The limits 1 and 100000 lie far from the resting point near 1600, so the control
            // rule and not a limit has to produce the result.
            ASSERT_EQ(tvn_AutoExposure_OneFrame(&exposure, plane.data(), kWidth, kHeight, 0, 0,
                                                kWidth - 1, kHeight - 1, 1, 100000, kTarget, 0.5, 0,
                                                0),
                      0);
        }
        // The tolerance leaves room for the integer mean: a true mean between 100 and 101
        // truncates to the target and stops the steps.
        EXPECT_NEAR(mean, kTarget, 1.5);
    }
}

TEST(AutoGain, EachChannelStepsTowardsItsTarget) {
    // Blue mean 40, green 60, red 80.
    const Bytes frame = imgtest::uniformFrame(4, 3, 40, 60, 80, 0);
    int gains[3] = {100, 100, 100};
    const int mins[3] = {0, 0, 0};
    const int maxs[3] = {110, 1000, 1000};
    const int targets[3] = {50, 60, 70};
    const double steps[3] = {2.0, 1.0, 0.5};
    EXPECT_EQ(
        tvn_AutoGain_OneFrame(gains, frame.data(), 4, 3, 0, 0, 3, 2, mins, maxs, targets, steps, 1),
        0);
    EXPECT_EQ(gains[0], 110); // 100 + 20, lowered to max
    EXPECT_EQ(gains[1], 100); // on target
    EXPECT_EQ(gains[2], 95);  // 100 - 5

    // A plane has one channel: arrays of one entry are all that is read.
    const Bytes plane(12, 30);
    // Vectors of one entry make a read of a second or third entry leave the heap block, where a
    // memory checker can report it.
    const std::vector<int> planeMins(1, 0), planeMaxs(1, 1000), planeTargets(1, 40);
    const std::vector<double> planeSteps(1, 1.5);
    std::vector<int> planeGains(1, 10);
    EXPECT_EQ(tvn_AutoGain_OneFrame(planeGains.data(), plane.data(), 4, 3, 0, 0, 3, 2,
                                    planeMins.data(), planeMaxs.data(), planeTargets.data(),
                                    planeSteps.data(), 0),
              0);
    // 10 + 1.5 * (40 - 30) = 25.
    EXPECT_EQ(planeGains[0], 25);
}

// One zero array serves as both minimums and targets. A call that ran by mistake would push the
// gains far below zero, for blue 1 + 1.0 * (0 - 40) = -39, and the limit would turn it into 0, so
// the starting values 1, 2 and 3 reveal it.
TEST(AutoGain, RefusalsAndBadWindowsLeaveTheGains) {
    const Bytes frame = imgtest::uniformFrame(4, 3, 40, 60, 80, 0);
    int gains[3] = {1, 2, 3};
    const int limits[3] = {0, 0, 0};
    const int maxs[3] = {9, 9, 9};
    const double steps[3] = {1.0, 1.0, 1.0};
    EXPECT_EQ(tvn_AutoGain_OneFrame(gains, frame.data(), 4, 3, -1, 0, 3, 2, limits, maxs, limits,
                                    steps, 1),
              1);
    EXPECT_EQ(
        tvn_AutoGain_OneFrame(gains, nullptr, 4, 3, 0, 0, 3, 2, limits, maxs, limits, steps, 1), 1);
    EXPECT_EQ(tvn_AutoGain_OneFrame(gains, frame.data(), 4, 3, 0, 0, 3, 2, limits, maxs, limits,
                                    nullptr, 1),
              1);
    EXPECT_EQ(gains[0], 1);
    EXPECT_EQ(gains[1], 2);
    EXPECT_EQ(gains[2], 3);
}

// The means come from the window alone, while the resulting blue and red tables are applied to the
// whole frame. Green is the reference when its mean is not zero, and green bytes stay as they are.
TEST(AutoWhiteBalance, MapsBlueAndRedOfTheWholeFrameTowardsTheReference) {
    struct Pixel {
        std::uint8_t b, g, r;
    };
    struct Case {
        const char* what;
        Pixel inWindow; // pixels 0 and 1
        Pixel outside;  // pixels 2 and 3
        Pixel expectedInWindow;
        Pixel expectedOutside;
    };
    // The outside pixels carry other values than the window, so measuring the whole frame would
    // change the ratios. In the second row red has ratio 90 / 45 = 2, which maps 10 to 20. In the
    // third, blue 200 * 2 = 400 clamps to 255 and red 101 * 0.5 = 50.5 truncates to 50.
    const Case cases[] = {
        // Green 0: the target is (60 + 30) / 3 = 30; blue ratio 1, red ratio 0.5.
        {"no green", {30, 0, 60}, {100, 7, 100}, {30, 0, 30}, {100, 7, 50}},
        // Blue mean 0: the blue table is all zeros.
        {"no blue", {0, 90, 45}, {200, 7, 10}, {0, 90, 90}, {0, 7, 20}},
        // Green 100: blue ratio 2 (clamped at 255), red ratio 0.5.
        {"green reference", {50, 100, 200}, {200, 7, 101}, {100, 100, 100}, {255, 7, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes frame(4 * 4);
        for (int p = 0; p < 4; ++p) {
            const Pixel& in = p < 2 ? c.inWindow : c.outside;
            frame[p * 4] = in.b;
            frame[p * 4 + 1] = in.g;
            frame[p * 4 + 2] = in.r;
            // Byte 3 gets a marker value so that the check below notices a write to it.
            frame[p * 4 + 3] = 0xAB;
        }
        // The window from 0,0 to 1,0 includes both corners and so covers pixels 0 and 1 of the
        // four.
        ASSERT_EQ(tvn_AutoWhiteBalance_OneFrame(frame.data(), 4, 1, 0, 0, 1, 0), 0);
        for (int p = 0; p < 4; ++p) {
            const Pixel& want = p < 2 ? c.expectedInWindow : c.expectedOutside;
            EXPECT_EQ(frame[p * 4], want.b) << "pixel " << p;
            EXPECT_EQ(frame[p * 4 + 1], want.g) << "pixel " << p;
            EXPECT_EQ(frame[p * 4 + 2], want.r) << "pixel " << p;
            EXPECT_EQ(frame[p * 4 + 3], 0xAB) << "pixel " << p;
        }
    }
    // The refused calls must leave the frame as it was, which the final comparison with a freshly
    // built frame confirms.
    Bytes frame = imgtest::uniformFrame(2, 2, 1, 2, 3, 4);
    EXPECT_EQ(tvn_AutoWhiteBalance_OneFrame(frame.data(), 2, 2, -1, 0, 1, 1), 1);
    EXPECT_EQ(tvn_AutoWhiteBalance_OneFrame(nullptr, 2, 2, 0, 0, 1, 1), 1);
    EXPECT_EQ(frame, imgtest::uniformFrame(2, 2, 1, 2, 3, 4));
}

// The matrix holds three rows of four entries: the weights for bytes 0, 1 and 2, then an offset.
// Row n produces byte n of the pixel.
TEST(ColorCorrection, DoubleMatrixWeighsBytesInPixelOrderAndClamps) {
    const Bytes original = imgtest::randomBytes(5 * 4 * 4, 31);
    const double identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    Bytes frame = original;
    EXPECT_EQ(tvn_ColorCorrection(frame.data(), 5, 4, identity), 0);
    EXPECT_EQ(frame, original);

    // Row 0 takes byte 2, row 2 takes byte 0: blue and red swap; byte 3 stays.
    const double swap[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(tvn_ColorCorrection(frame.data(), 5, 4, swap), 0);
    // The identity pass left the frame equal to the original, so the original still holds the
    // input of the swap. The sum for one output byte has to use the old values of all three bytes,
    // otherwise the swapped red would read the blue already written.
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        EXPECT_EQ(frame[i], original[i + 2]);
        EXPECT_EQ(frame[i + 1], original[i + 1]);
        EXPECT_EQ(frame[i + 2], original[i]);
        EXPECT_EQ(frame[i + 3], original[i + 3]);
    }

    // Offsets, truncation and clamping: 5 - 10.5 -> 0; 300 -> 255; 0.5 * 11 = 5.5 -> 5.
    Bytes pixel = {5, 0, 11, 0x5A};
    // Row 1 has no weights, so its offset of 300 alone decides the result whatever the input byte
    // is.
    const double offsets[12] = {1, 0, 0, -10.5, 0, 0, 0, 300, 0, 0, 0.5, 0};
    EXPECT_EQ(tvn_ColorCorrection(pixel.data(), 1, 1, offsets), 0);
    EXPECT_EQ(pixel, (Bytes{0, 255, 5, 0x5A}));

    EXPECT_EQ(tvn_ColorCorrection(pixel.data(), 1, 1, nullptr), 1);
    EXPECT_EQ(tvn_ColorCorrection(pixel.data(), 0, 1, identity), 1);
    EXPECT_EQ(tvn_ColorCorrection(nullptr, 1, 1, identity), 1);
}

// The order matters: the weighted sum is shifted right first and the offset is added afterwards,
// so offsets count in output levels and are not scaled by the shift.
TEST(ColorCorrectionInt, FixedPointMatrixShiftsTheSumThenAddsTheOffset) {
    const Bytes original = imgtest::randomBytes(7 * 3 * 4, 41);
    // A weight of 1024 is 1 << 10, which a shift by 10 turns back into a factor of 1.
    const int identity[12] = {1024, 0, 0, 0, 0, 1024, 0, 0, 0, 0, 1024, 0};
    for (int shift : {10, 42}) { // the count is taken modulo 32
        Bytes frame = original;
        EXPECT_EQ(tvn_ColorCorrectionInt(frame.data(), 7, 3, identity, shift), 0);
        EXPECT_EQ(frame, original) << "shift " << shift;
    }

    struct Case {
        const char* what;
        int row0[4];
        int shift;
        std::uint8_t in;
        std::uint8_t expected;
    };
    // Row 1 is (100 * 1024 >> 10) + 5 = 105. Row 3 shifts -3 right by 1 to -2 and adds 10 to get
    // 8; division toward zero would give -1 and 9. The last two rows need more than 32 bits: 200 *
    // (1 << 30) before the shift, and 200 + INT_MAX after it, which clamps to 255.
    const Case cases[] = {
        {"offset in output units", {1024, 0, 0, 5}, 10, 100, 105},
        {"negative sum clamps to 0", {-1024, 0, 0, 0}, 10, 100, 0},
        {"arithmetic shift rounds down", {-3, 0, 0, 10}, 1, 1, 8},
        {"weights beyond 32-bit sums", {1 << 30, 0, 0, 0}, 30, 200, 200},
        {"offset beyond 32-bit sums", {1024, 0, 0, INT_MAX}, 10, 200, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The shift of a row has to stay at 30 or below, since 1 << 31 does not fit an int.
        const int unit = 1 << c.shift; // rows 1 and 2 pass their byte through
        const int matrix[12] = {c.row0[0], c.row0[1], c.row0[2], c.row0[3], 0,    unit,
                                0,         0,         0,         0,         unit, 0};
        Bytes pixel = {c.in, 77, 88, 0x5A};
        EXPECT_EQ(tvn_ColorCorrectionInt(pixel.data(), 1, 1, matrix, c.shift), 0);
        EXPECT_EQ(pixel, (Bytes{c.expected, 77, 88, 0x5A}));
    }

    Bytes pixel = {1, 2, 3, 4};
    // A negative shift is refused although a count above 31 is accepted and reduced.
    EXPECT_EQ(tvn_ColorCorrectionInt(pixel.data(), 1, 1, identity, -1), 1);
    EXPECT_EQ(tvn_ColorCorrectionInt(pixel.data(), 1, 1, nullptr, 10), 1);
    EXPECT_EQ(tvn_ColorCorrectionInt(pixel.data(), 1, -2, identity, 10), 1);
    EXPECT_EQ(pixel, (Bytes{1, 2, 3, 4}));
}

// An entry is (i / 255) raised to 1 / gamma, times 255, truncated. Ends 0 and 255 therefore stay
// fixed, and a gamma above 1 lifts the middle of the curve.
TEST(GammaTable, EntriesFollowThePowerCurve) {
    unsigned char table[256];
    ASSERT_EQ(tvn_CalculateGammaTable(table, 1.0), 0);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    EXPECT_EQ(table[32], 32);
    EXPECT_EQ(table[33], 32); // the product with the double nearest 1/255 falls just short
    // Truncation can lose one level when the product lands just below a whole number, so i - 1 is
    // accepted as well as i.
    for (int i = 1; i < 255; ++i)
        EXPECT_TRUE(table[i] == i || table[i] == i - 1) << i;

    ASSERT_EQ(tvn_CalculateGammaTable(table, 2.0), 0);
    EXPECT_EQ(table[64], 127); // sqrt(64 / 255) * 255 = sqrt(16320) = 127.75
    EXPECT_EQ(table[255], 255);
    // Later entries may repeat but never fall, so a brighter input cannot come out darker.
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(table[i], table[i - 1]) << i;

    for (double gamma : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        // The fill makes the zero count meaningful: a refused gamma returns 1 and still has to
        // clear all 256 entries, so they cannot be left over from the previous table.
        std::fill(std::begin(table), std::end(table), 0xCC);
        EXPECT_EQ(tvn_CalculateGammaTable(table, gamma), 1) << gamma;
        EXPECT_EQ(std::count(std::begin(table), std::end(table), 0), 256) << gamma;
    }
    EXPECT_EQ(tvn_CalculateGammaTable(nullptr, 1.0), 1);
}

// The inverse table changes every possible byte, because 255 - i never equals i for a whole
// number. A byte that was skipped therefore always shows.
TEST(GammaCorrection, MapsThePlaneOrOneComponent) {
    unsigned char inverse[256];
    for (int i = 0; i < 256; ++i)
        inverse[i] = static_cast<unsigned char>(255 - i);

    const Bytes planeIn = imgtest::randomBytes(6 * 5, 51);
    Bytes plane = planeIn;
    EXPECT_EQ(tvn_GammaCorrection(plane.data(), 6, 5, inverse, 7, 0), 0); // component ignored
    for (std::size_t i = 0; i < plane.size(); ++i)
        EXPECT_EQ(plane[i], 255 - planeIn[i]);

    const Bytes frameIn = imgtest::randomBytes(6 * 5 * 4, 52);
    Bytes frame = frameIn;
    EXPECT_EQ(tvn_GammaCorrection(frame.data(), 6, 5, inverse, 1, 1), 0);
    // With component 1, bytes 1, 5, 9 and so on are mapped and the other three bytes of each pixel
    // keep their input.
    for (std::size_t i = 0; i < frame.size(); ++i)
        EXPECT_EQ(frame[i], i % 4 == 1 ? 255 - frameIn[i] : frameIn[i]) << i;

    frame = frameIn;
    // Component 3 is refused for 4-byte pixels, whereas the plane call above accepted 7 because a
    // plane does not use the component.
    EXPECT_EQ(tvn_GammaCorrection(frame.data(), 6, 5, inverse, 3, 1), 1);
    EXPECT_EQ(tvn_GammaCorrection(frame.data(), 6, 5, nullptr, 0, 1), 1);
    EXPECT_EQ(tvn_GammaCorrection(frame.data(), 0, 5, inverse, 0, 1), 1);
    EXPECT_EQ(frame, frameIn);
}
