// Luma, YCbCr and HSI conversions, one value and whole frames.
#include "image_helpers.h"
#include "tvn_ImageProcessing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

using imgtest::Bytes;

namespace {

// Every combination of the levels 0, 8, ..., 248 and 255 in blue, green and red, byte 3 marked.
Bytes colourCube() {
    // 33 levels per channel give 33 * 33 * 33 = 35937 pixels, or 143748 bytes.
    Bytes frame;
    std::vector<int> levels;
    for (int v = 0; v < 256; v += 8)
        levels.push_back(v);
    // The step of 8 stops at 248, so full scale is added by hand; without it the cube would lack
    // white and the fully saturated primaries.
    levels.push_back(255);
    for (int b : levels)
        for (int g : levels)
            for (int r : levels)
                frame.insert(frame.end(),
                             {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                              static_cast<std::uint8_t>(r), 0xC3});
    return frame;
}

// Largest per-channel error of each round trip, measured over all 2^24 colours.
constexpr int kYCbCrRoundTripError = 4;
constexpr int kHsiRoundTripError = 10;

// Both frames must have the same size, since the length of the first bounds the index into both.
// Bytes promote to int before the subtraction, so 10 against 14 gives -4 and counts as 4. Byte 3
// is skipped here and compared separately by the callers.
int largestColourError(const Bytes& a, const Bytes& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3)
            largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

} // namespace

TEST(YCbCr, OneValueConversions) {
    struct Case {
        int r, g, b;
        int y, cb, cr;
    };
    // Chroma is signed here, centred on 0 and limited to -128..127. Luma is cut to a whole number:
    // red gives 0.299 * 255 = 76.2, stored as 76.
    const Case forward[] = {
        {255, 255, 255, 255, 0, 0},
        {255, 0, 0, 76, -43, 127},
        {0, 0, 255, 28, 127, -21},
        {1000, 0, 0, 255, -128, 127}, // saturating limits
        {-10, -10, -10, 0, 0, 0},
        {INT_MAX, 0, INT_MIN, 255, -128, 127}, // no overflow on extreme ints
    };
    for (const Case& c : forward) {
        // No row expects -1, so an output the routine leaves unwritten fails the comparison.
        int y = -1, cb = -1, cr = -1;
        tvn_RGB2YCbCr(&y, &cb, &cr, c.r, c.g, c.b);
        EXPECT_EQ(y, c.y) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(cb, c.cb) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(cr, c.cr) << c.r << "," << c.g << "," << c.b;
    }
    // The expected r, g and b come first and the inputs y, cb and cr last. In the first row green
    // is 0.344 * 128 + 0.714 * 128 = 135.4, cut to 135, while red and blue go negative.
    const Case backward[] = {
        {0, 135, 0, 0, -128, -128}, // r and b clamped from negative values
        {255, 255, 255, 255, 0, 0},
        {100, 100, 100, 100, 0, 0},
        {255, 255, 255, 1 << 24, 0, 0}, // a huge luma saturates instead of wrapping to black
        {0, 0, 0, -5, 0, 0},
    };
    for (const Case& c : backward) {
        int r = -1, g = -1, b = -1;
        tvn_YCbCr2RGB(&r, &g, &b, c.y, c.cb, c.cr);
        EXPECT_EQ(r, c.r) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(g, c.g) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(b, c.b) << c.y << "," << c.cb << "," << c.cr;
    }
    // Nothing is asserted for the null outputs; the calls only have to return without a crash.
    tvn_RGB2YCbCr(nullptr, nullptr, nullptr, 1, 2, 3); // ignored
    tvn_YCbCr2RGB(nullptr, nullptr, nullptr, 1, 2, 3);
}

TEST(YCbCr, FrameConversions) {
    // Pure blue, grey 200, white; byte 3 marked.
    Bytes frame = {255, 0, 0, 0x11, 200, 200, 200, 0x22, 255, 255, 255, 0x33};
    ASSERT_EQ(tvn_RGB2YCbCr_OneFrame(frame.data(), 3, 1), 0);
    // A frame stores chroma with 128 added so that it fits an unsigned byte: blue's cb of 127
    // becomes 255 and its cr of -21 becomes 107. Grey and white have zero chroma, hence 128.
    EXPECT_EQ(frame, (Bytes{28, 255, 107, 0x11, 200, 128, 128, 0x22, 255, 128, 128, 0x33}));

    Bytes luma(3, 0);
    const Bytes primaries = {255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9}; // blue, green, red
    // The destination holds one byte per pixel, not four, so three bytes are exactly enough for
    // this row.
    ASSERT_EQ(tvn_RGB2Y_OneFrame(luma.data(), primaries.data(), 3, 1), 0);
    EXPECT_EQ(luma, (Bytes{28, 149, 76}));

    // Bytes 0 to 2 are Y, Cb and Cr; with both chroma bytes at the neutral 128, each colour
    // channel equals the luma.
    Bytes grey = {90, 128, 128, 0x44};
    ASSERT_EQ(tvn_YCbCr2RGB_OneFrame(grey.data(), 1, 1), 0);
    EXPECT_EQ(grey, (Bytes{90, 90, 90, 0x44}));

    // A null frame or an empty dimension is reported by the return value 1.
    EXPECT_EQ(tvn_RGB2YCbCr_OneFrame(nullptr, 3, 1), 1);
    EXPECT_EQ(tvn_YCbCr2RGB_OneFrame(grey.data(), 0, 1), 1);
    EXPECT_EQ(tvn_RGB2Y_OneFrame(nullptr, primaries.data(), 3, 1), 1);
}

TEST(YCbCr, RoundTripStaysWithinTheMeasuredBound) {
    const Bytes original = colourCube();
    Bytes frame = original;
    // The cube is passed as a single row, so its pixel count need not factor into a width and a
    // height.
    const int pixels = static_cast<int>(frame.size() / 4);
    ASSERT_EQ(tvn_RGB2YCbCr_OneFrame(frame.data(), pixels, 1), 0);
    ASSERT_EQ(tvn_YCbCr2RGB_OneFrame(frame.data(), pixels, 1), 0);
    // The cube is a subset of the 2^24 colours the bound was measured over, so the same bound
    // applies to it.
    EXPECT_LE(largestColourError(original, frame), kYCbCrRoundTripError);
    EXPECT_EQ(imgtest::byteOfEveryPixel(frame, 3), imgtest::byteOfEveryPixel(original, 3));
}

TEST(Hsi, OneValueConversions) {
    constexpr double kThird = 2.0943951023931953; // 2 pi / 3
    struct Case {
        int r, g, b;
        double hue, saturation, intensity;
    };
    // Intensity is (r + g + b) / 765, and hue is in radians. Greys have no hue and black has no
    // saturation either, so the expected value for these is a plain 0 rather than the result of 0
    // / 0.
    const Case cases[] = {
        {10, 10, 10, 0.0, 0.0, 30 / 765.0},
        {0, 0, 0, 0.0, 0.0, 0.0},
        {255, 0, 0, 0.0, 1.0, 1 / 3.0},
        {0, 255, 0, kThird, 1.0, 1 / 3.0},
        {0, 0, 255, 6.283185307 - kThird, 1.0, 1 / 3.0}, // g < b mirrors the hue
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        double hue = -1, saturation = -1, intensity = -1;
        tvn_RGB2HSI(&hue, &saturation, &intensity, c.r, c.g, c.b);
        // The hue tolerance is wider than the others because the blue row writes 2 pi as
        // 6.283185307, about 2e-10 short.
        EXPECT_NEAR(hue, c.hue, 1e-9);
        EXPECT_NEAR(saturation, c.saturation, 1e-12);
        // The tolerance above would accept a tiny negative saturation; this does not.
        EXPECT_GE(saturation, 0.0);
        EXPECT_NEAR(intensity, c.intensity, 1e-12);
    }

    // Rounding puts the cosine of these just outside -1..1; the hue must still be a number.
    const int strays[][3] = {{686821081, -196333519, -196333517}, {-850788402, 27132807, 27132808}};
    for (const auto& s : strays) {
        double hue = 0, saturation = 0, intensity = 0;
        tvn_RGB2HSI(&hue, &saturation, &intensity, s[0], s[1], s[2]);
        EXPECT_TRUE(std::isfinite(hue)) << s[0];
        EXPECT_GE(hue, 0.0);
        EXPECT_LE(hue, 6.283185307);
    }
    tvn_RGB2HSI(nullptr, nullptr, nullptr, 1, 2, 3);
}

TEST(Hsi, BackToRgbBySector) {
    struct Case {
        const char* what;
        double hue, saturation, intensity;
        int r, g, b;
    };
    // Hand-evaluated: p = trunc((1 - S) I 255), q = trunc(I (S cos A / cos(60deg - A) + 1) 255),
    // t = trunc(765 I) - p - q.
    const Case cases[] = {
        {"grey, sector 0", 0.0, 0.0, 0.5, 127, 128, 127},
        {"red, sector 0", 0.0, 1.0, 1 / 3.0, 255, 0, 0},
        {"green, sector 1", 2.0943951023, 1.0, 1 / 3.0, 0, 255, 0},
        {"negative hue wraps once, sector 2", -1.0, 0.5, 0.5, 163, 63, 156},
    };
    // For the negative hue, -1 + 2 pi = 5.283 lies in sector 2 with A = 1.094. Then p =
    // trunc(63.75) = 63, q = trunc(156.8) = 156 and t = 382 - 63 - 156 = 163, which go to green,
    // blue and red. The grey row shows the remainder at work: t = 382 - 127 - 127 = 128, one above
    // p and q.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int r = -1, g = -1, b = -1;
        tvn_HSI2RGB(&r, &g, &b, c.hue, c.saturation, c.intensity);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Converting NaN or infinity to int is undefined in C++, so no exact colour is expected, only
    // outputs that were written and lie within a byte.
    for (const double* bad : {&nan, &infinity}) {
        int r = -1, g = -1, b = -1;
        tvn_HSI2RGB(&r, &g, &b, *bad, *bad, *bad);
        for (int v : {r, g, b}) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 255);
        }
    }
    tvn_HSI2RGB(nullptr, nullptr, nullptr, 1.0, 1.0, 1.0);
}

TEST(Hsi, FrameCodesAndMeasuredRoundTrip) {
    // Pure red: hue 0, saturation 1, intensity 1/3 -> codes 0, 255, 85.
    Bytes red = {0, 0, 255, 0x5E};
    ASSERT_EQ(tvn_RGB2HSI_OneFrame(red.data(), 1, 1), 0);
    EXPECT_EQ(red, (Bytes{0, 255, 85, 0x5E}));

    const Bytes original = colourCube();
    Bytes frame = original;
    const int pixels = static_cast<int>(frame.size() / 4);
    ASSERT_EQ(tvn_RGB2HSI_OneFrame(frame.data(), pixels, 1), 0);
    // Checking byte 3 after each direction shows which of the two conversions touched it.
    EXPECT_EQ(imgtest::byteOfEveryPixel(frame, 3), imgtest::byteOfEveryPixel(original, 3));
    ASSERT_EQ(tvn_HSI2RGB_OneFrame(frame.data(), pixels, 1), 0);
    EXPECT_LE(largestColourError(original, frame), kHsiRoundTripError);
    EXPECT_EQ(imgtest::byteOfEveryPixel(frame, 3), imgtest::byteOfEveryPixel(original, 3));

    EXPECT_EQ(tvn_RGB2HSI_OneFrame(nullptr, 1, 1), 1);
    EXPECT_EQ(tvn_HSI2RGB_OneFrame(red.data(), 1, -1), 1);
}
