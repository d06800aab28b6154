// Edge enhancement, convolution, flat field and mirror.
#include "image_helpers.h"
#include "tvn_ImageProcessing.h"

#include <gtest/gtest.h>

using imgtest::Bytes;

// On a uniform image the neighbour terms cancel: ((s + n) * v - n * v) / s = v for n neighbours
// and strength s. The loop runs from 0 to 11 to take in one value on either side of the accepted
// range 1 to 10.
TEST(EdgeEnhancement, UniformImagesPassUnchangedAtEveryStrength) {
    for (int strength = 0; strength <= 11; ++strength) {
        Bytes plane(5 * 4, 77);
        ASSERT_EQ(tvn_EdgeEnhancement(plane.data(), 5, 4, strength, 0, 0), 0);
        EXPECT_EQ(plane, Bytes(5 * 4, 77)) << "strength " << strength;

        Bytes frame = imgtest::uniformFrame(4, 3, 10, 200, 30, 0x99);
        ASSERT_EQ(tvn_EdgeEnhancement(frame.data(), 4, 3, strength, 1, 1), 0);
        EXPECT_EQ(frame, imgtest::uniformFrame(4, 3, 10, 200, 30, 0x99)) << "strength " << strength;
    }
}

// The result is ((strength + n) * centre - sum of the n existing neighbours) / strength, truncated
// and clamped to a byte. A larger strength number therefore sharpens less. In the first row the
// centre is (1 + 8) * 90 = 810 and a neighbour is 0 - 90 = -90.
TEST(EdgeEnhancement, BoostsTheCentreAgainstTheNeighboursThatExist) {
    struct Case {
        const char* what;
        int width, height, strength;
        Bytes in;
        Bytes expected;
    };
    const Case cases[] = {
        {"peak, strength 1: 810 and -90 clamped",
         3,
         3,
         1,
         {0, 0, 0, 0, 90, 0, 0, 0, 0},
         {0, 0, 0, 0, 255, 0, 0, 0, 0}},
        // Centre: (4 + 8) * 100 - 8 * 90 = 480, / 4 = 120. Edges: n = 5, (4 + 5) * 90 - 460 = 350,
        // / 4 = 87. Corners: n = 3, (4 + 3) * 90 - 280 = 350, / 4 = 87.
        {"strength 4",
         3,
         3,
         4,
         {90, 90, 90, 90, 100, 90, 90, 90, 90},
         {87, 87, 87, 87, 120, 87, 87, 87, 87}},
        // Corner pixel 100 with three neighbours 0: (2 + 3) * 100 / 2 = 250; the others
        // (2 + 3) * 0 - 100 = -100 / 2 = -50 -> 0.
        {"corners count three neighbours", 2, 2, 2, {100, 0, 0, 0}, {250, 0, 0, 0}},
        // One pixel wide: the middle has two neighbours, the ends one.
        // Middle: (2 + 2) * 50 - 20 = 180, / 2 = 90. Ends: (2 + 1) * 10 - 50 = -20 -> 0.
        {"single column", 1, 3, 2, {10, 50, 10}, {0, 90, 0}},
        {"single pixel", 1, 1, 3, {123}, {123}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes plane = c.in;
        // The call works in place but has to use the original neighbours. In the single column the
        // first pixel becomes 0; if the middle read that instead of 10, it would be (200 - 10) / 2
        // = 95 and not 90.
        ASSERT_EQ(tvn_EdgeEnhancement(plane.data(), c.width, c.height, c.strength, 0, 0), 0);
        EXPECT_EQ(plane, c.expected);
    }
}

TEST(EdgeEnhancement, StrengthIsLimitedAndOnlyTheComponentChanges) {
    const Bytes original = imgtest::randomBytes(9 * 7 * 4, 71);
    // Each run starts from a fresh copy because the call overwrites its input, so results for
    // different strengths stay comparable.
    auto enhance = [&](int strength, int component) {
        Bytes frame = original;
        EXPECT_EQ(tvn_EdgeEnhancement(frame.data(), 9, 7, strength, component, 1), 0);
        return frame;
    };
    // Strengths below 1 act as 1, which also keeps the division away from zero, and strengths
    // above 10 act as 10.
    EXPECT_EQ(enhance(0, 2), enhance(1, 2));
    EXPECT_EQ(enhance(-7, 2), enhance(1, 2));
    EXPECT_EQ(enhance(25, 2), enhance(10, 2));
    // Without this check the equalities above would also hold if the strength were ignored
    // altogether.
    EXPECT_NE(enhance(1, 2), enhance(10, 2));

    const Bytes changed = enhance(3, 2);
    for (int b : {0, 1, 3})
        EXPECT_EQ(imgtest::byteOfEveryPixel(changed, b), imgtest::byteOfEveryPixel(original, b));
    // This guards the loop above, which would also pass if the call changed nothing.
    EXPECT_NE(imgtest::byteOfEveryPixel(changed, 2), imgtest::byteOfEveryPixel(original, 2));

    Bytes frame = original;
    // Component 3 is refused for 4-byte pixels, as are a null image and a height of 0, and the
    // frame must come through untouched.
    EXPECT_EQ(tvn_EdgeEnhancement(frame.data(), 9, 7, 1, 3, 1), 1);
    EXPECT_EQ(tvn_EdgeEnhancement(nullptr, 9, 7, 1, 0, 0), 1);
    EXPECT_EQ(tvn_EdgeEnhancement(frame.data(), 9, 0, 1, 0, 0), 1);
    EXPECT_EQ(frame, original);
}

// Each output is the sum of the taps that fall inside the image, divided by the divisor when that
// is at least 2, plus the offset, clamped to a byte. The divisor is not reduced at the borders, so
// a blur darkens them.
TEST(ImageConvolution, KernelsOverTheImageWithOutsideTapsSkipped) {
    struct Case {
        const char* what;
        int width, height;
        Bytes src;
        std::vector<int> kernel;
        int kernelWidth, kernelHeight, divisor, offset;
        Bytes expected;
    };
    // In the second row 100 * 2 - 10 = 190, while -10 and 390 clamp to 0 and 255. In the even
    // kernel only pixel 0 has a neighbour one right and one down, value 4; for the other three
    // that tap lies outside and the sum is 0. The kernel is applied as written, without being
    // flipped.
    const Case cases[] = {
        // Corners see 4 taps (400 / 9 = 44), edges 6 (600 / 9 = 66), the inside 9.
        {"box blur",
         4,
         3,
         Bytes(12, 100),
         {1, 1, 1, 1, 1, 1, 1, 1, 1},
         3,
         3,
         9,
         0,
         {44, 66, 66, 44, 66, 100, 100, 66, 44, 66, 66, 44}},
        {"doubled and lowered", 3, 1, {0, 100, 200}, {2}, 1, 1, 1, -10, {0, 190, 255}},
        {"a divisor below 2 divides nothing", 2, 1, {10, 20}, {3}, 1, 1, 0, 0, {30, 60}},
        {"negative divisor ignored too", 2, 1, {10, 20}, {3}, 1, 1, -4, 0, {30, 60}},
        // -3 / 2 truncates toward zero to -1, then + 100.
        {"division truncates toward zero", 1, 1, {3}, {-1}, 1, 1, 2, 100, {99}},
        // Even size: the centre is the first of the two middle entries, so the tap at [1][1]
        // reads the pixel one right and one down.
        {"even kernel", 2, 2, {1, 2, 3, 4}, {0, 0, 0, 1}, 2, 2, 1, 0, {4, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fill value 0xEE does not occur in the expected results, so a pixel that was never
        // written fails the comparison.
        Bytes dst(c.src.size(), 0xEE);
        ASSERT_EQ(tvn_ImageConvolution(dst.data(), c.src.data(), c.width, c.height, c.kernel.data(),
                                       c.kernelWidth, c.kernelHeight, c.divisor, c.offset, 0, 0),
                  0);
        EXPECT_EQ(dst, c.expected);
    }
}

// A single 1 at the centre has to reproduce the source, borders included. For size 2 the centre is
// entry 0, which is why that kernel starts with its 1.
TEST(ImageConvolution, DeltaKernelsCopy) {
    const Bytes src = imgtest::randomBytes(11 * 6, 81);
    const std::vector<int> delta3 = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    const std::vector<int> delta2 = {1, 0, 0, 0};
    const std::vector<int> delta1 = {1};
    struct Kernel {
        // The pointer refers to the vectors declared above, which outlive the loop, so the taps
        // are not copied.
        const std::vector<int>* taps;
        int size;
    };
    for (const Kernel& k : {Kernel{&delta3, 3}, Kernel{&delta2, 2}, Kernel{&delta1, 1}}) {
        Bytes dst(src.size(), 0);
        ASSERT_EQ(tvn_ImageConvolution(dst.data(), src.data(), 11, 6, k.taps->data(), k.size,
                                       k.size, 1, 0, 0, 0),
                  0);
        EXPECT_EQ(dst, src) << k.size << " x " << k.size;
    }

    // 4-byte pixels: only the chosen byte of the destination is written.
    const Bytes frame = imgtest::randomBytes(5 * 4 * 4, 82);
    Bytes dst(frame.size(), 0x3C);
    ASSERT_EQ(tvn_ImageConvolution(dst.data(), frame.data(), 5, 4, delta3.data(), 3, 3, 1, 0, 1, 1),
              0);
    EXPECT_EQ(imgtest::byteOfEveryPixel(dst, 1), imgtest::byteOfEveryPixel(frame, 1));
    // The 20 bytes are one for each of the 5 * 4 pixels, still holding the fill value.
    for (int b : {0, 2, 3})
        EXPECT_EQ(imgtest::byteOfEveryPixel(dst, b), Bytes(20, 0x3C));
}

// An in-place convolution would read pixels it has already written.
TEST(ImageConvolution, RefusesSharedBuffersAndBadArguments) {
    Bytes image = imgtest::randomBytes(8 * 3, 91);
    const Bytes original = image;
    const int box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(tvn_ImageConvolution(image.data(), image.data(), 8, 3, box, 3, 3, 9, 0, 0, 0), 1);
    // Partial overlap is refused as well as an equal pointer. Here the two 12-byte ranges are one
    // byte apart, and in the next call bytes 0 to 11 and 8 to 19 share only 8 to 11.
    EXPECT_EQ(tvn_ImageConvolution(image.data() + 1, image.data(), 4, 3, box, 3, 3, 9, 0, 0, 0), 1);
    EXPECT_EQ(tvn_ImageConvolution(image.data(), image.data() + 8, 4, 3, box, 3, 3, 9, 0, 0, 0), 1);
    EXPECT_EQ(image, original);

    Bytes dst(image.size(), 0);
    EXPECT_EQ(tvn_ImageConvolution(dst.data(), image.data(), 8, 3, nullptr, 3, 3, 9, 0, 0, 0), 1);
    EXPECT_EQ(tvn_ImageConvolution(dst.data(), image.data(), 8, 3, box, 0, 3, 9, 0, 0, 0), 1);
    EXPECT_EQ(tvn_ImageConvolution(dst.data(), image.data(), 8, 0, box, 3, 3, 9, 0, 0, 0), 1);
    // A 2 x 3 image of 4-byte pixels takes the same 24 bytes as the 8 x 3 plane, so the component
    // 3 is the reason for the refusal and not the size.
    EXPECT_EQ(tvn_ImageConvolution(dst.data(), image.data(), 2, 3, box, 3, 3, 9, 0, 3, 1), 1);
    EXPECT_EQ(dst, Bytes(image.size(), 0));
}

// The gain is 255 / (flat - dark), or 0 when both are equal, and the correction is (value - dark)
// * gain clamped to a byte. First row: 255 / 50 = 5.1 and (20 - 10) * 5.1 = 51. Third row: (100 -
// 60) * -5.1 = -204, so 0.
TEST(FlatField, CalibrationAndCorrection) {
    struct Case {
        const char* what;
        std::uint8_t dark, flat, value;
        double gain;
        std::uint8_t corrected;
    };
    const Case cases[] = {
        {"gain 5.1", 10, 60, 20, 5.1, 51},
        {"equal frames give gain 0", 10, 10, 200, 0.0, 0},
        {"flat below dark gives a negative gain", 60, 10, 100, -5.1, 0},
        {"clamped above", 0, 100, 200, 2.55, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes dark(6, c.dark);
        const Bytes flat(6, c.flat);
        // The starting value -99 matches no expected gain, so an entry left unwritten fails.
        std::vector<double> gains(6, -99.0);
        Bytes darkPlane(6, 0);
        ASSERT_EQ(tvn_CalculateFlatFieldCorrectionParameter(gains.data(), darkPlane.data(),
                                                            dark.data(), flat.data(), 3, 2, 0, 0),
                  0);
        // Calibration also copies the dark frame out, because the correction needs it together
        // with the gains.
        EXPECT_EQ(darkPlane, dark);
        for (double g : gains)
            EXPECT_NEAR(g, c.gain, 1e-12);
        Bytes image(6, c.value);
        ASSERT_EQ(tvn_FlatFieldCorrection(image.data(), 3, 2, gains.data(), darkPlane.data(), 0, 0),
                  0);
        EXPECT_EQ(image, Bytes(6, c.corrected));
    }
}

// Every flat level above the dark one must correct to white, including differences such as 25
// and 49 where 255 / d * d falls just short of 255.
TEST(FlatField, TheFlatFrameItselfCorrectsToWhite) {
    // Pixel d - 1 has difference d, so one row of 245 pixels covers the differences 1 to 245. The
    // largest flat value is 10 + 245 = 255 and still fits a byte.
    constexpr int kDark = 10;
    constexpr int kLevels = 255 - kDark;
    Bytes dark(kLevels, kDark);
    Bytes flat(kLevels);
    for (int d = 1; d <= kLevels; ++d)
        flat[static_cast<std::size_t>(d - 1)] = static_cast<std::uint8_t>(kDark + d);
    std::vector<double> gains(kLevels);
    Bytes darkPlane(kLevels);
    ASSERT_EQ(tvn_CalculateFlatFieldCorrectionParameter(gains.data(), darkPlane.data(), dark.data(),
                                                        flat.data(), kLevels, 1, 0, 0),
              0);
    Bytes image = flat;
    ASSERT_EQ(
        tvn_FlatFieldCorrection(image.data(), kLevels, 1, gains.data(), darkPlane.data(), 0, 0), 0);
    EXPECT_EQ(image, Bytes(kLevels, 255));
    // The dark frame has to give 0 at each pixel whatever its gain, since value - dark is 0 there.
    image = dark;
    ASSERT_EQ(
        tvn_FlatFieldCorrection(image.data(), kLevels, 1, gains.data(), darkPlane.data(), 0, 0), 0);
    EXPECT_EQ(image, Bytes(kLevels, 0));
}

// Gains and dark plane hold one entry per pixel even when the frames have four bytes per pixel,
// hence their size of 4 for a 2 x 2 image. The other bytes have dark 0 and not 10, so reading the
// wrong component would show in the dark plane.
TEST(FlatField, ComponentsOfFourBytePixelsAndRefusals) {
    const Bytes dark = imgtest::uniformFrame(2, 2, 0, 10, 0, 0);
    const Bytes flat = imgtest::uniformFrame(2, 2, 255, 60, 255, 255);
    std::vector<double> gains(4);
    Bytes darkPlane(4);
    ASSERT_EQ(tvn_CalculateFlatFieldCorrectionParameter(gains.data(), darkPlane.data(), dark.data(),
                                                        flat.data(), 2, 2, 1, 1),
              0);
    EXPECT_EQ(darkPlane, Bytes(4, 10));
    Bytes frame = imgtest::uniformFrame(2, 2, 1, 20, 3, 4);
    ASSERT_EQ(tvn_FlatFieldCorrection(frame.data(), 2, 2, gains.data(), darkPlane.data(), 1, 1), 0);
    // Byte 1 goes from 20 to (20 - 10) * 5.1 = 51 and the other three bytes keep their values.
    EXPECT_EQ(frame, imgtest::uniformFrame(2, 2, 1, 51, 3, 4));

    // The refusals cover component 3, component -1, null gains and a null dark plane.
    EXPECT_EQ(tvn_FlatFieldCorrection(frame.data(), 2, 2, gains.data(), darkPlane.data(), 3, 1), 1);
    EXPECT_EQ(tvn_FlatFieldCorrection(frame.data(), 2, 2, nullptr, darkPlane.data(), 1, 1), 1);
    EXPECT_EQ(tvn_CalculateFlatFieldCorrectionParameter(gains.data(), nullptr, dark.data(),
                                                        flat.data(), 2, 2, 1, 1),
              1);
    EXPECT_EQ(tvn_CalculateFlatFieldCorrectionParameter(gains.data(), darkPlane.data(), dark.data(),
                                                        flat.data(), 2, 2, -1, 1),
              1);
    EXPECT_EQ(frame, imgtest::uniformFrame(2, 2, 1, 51, 3, 4));
}

// Mode 1 reverses the pixels within each row and mode 2 reverses the order of the rows. With an
// odd count the middle pixel or row stays in place.
TEST(Mirror, ModesAndRefusals) {
    Bytes row = {1, 2, 3};
    ASSERT_EQ(tvn_Mirror(row.data(), 3, 1, 1, 0), 0);
    EXPECT_EQ(row, (Bytes{3, 2, 1}));

    Bytes rows = {1, 1, 2, 2, 3, 3};
    ASSERT_EQ(tvn_Mirror(rows.data(), 2, 3, 2, 0), 0);
    EXPECT_EQ(rows, (Bytes{3, 3, 2, 2, 1, 1}));

    // Whole 4-byte pixels move, byte 3 with them.
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(tvn_Mirror(pixels.data(), 2, 1, 1, 1), 0);
    EXPECT_EQ(pixels, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));

    // Modes 0 and 3 lie just outside the two accepted ones. Refused calls must not move a pixel,
    // which the last comparison checks.
    EXPECT_EQ(tvn_Mirror(pixels.data(), 2, 1, 3, 1), 1);
    EXPECT_EQ(tvn_Mirror(pixels.data(), 2, 1, 0, 1), 1);
    EXPECT_EQ(tvn_Mirror(nullptr, 2, 1, 1, 1), 1);
    EXPECT_EQ(tvn_Mirror(pixels.data(), 0, 1, 1, 1), 1);
    EXPECT_EQ(pixels, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(Mirror, TwiceIsTheIdentity) {
    struct Size {
        int width, height;
    };
    // The sizes cover odd and even counts as well as single rows and columns, where the swap loops
    // have little or nothing to do.
    for (const Size s : {Size{7, 5}, Size{8, 6}, Size{1, 1}, Size{1, 4}}) {
        for (int is4byte : {0, 1}) {
            const Bytes original = imgtest::randomBytes(
                static_cast<std::size_t>(s.width * s.height * (is4byte ? 4 : 1)), 101);
            for (int mode : {1, 2}) {
                Bytes image = original;
                ASSERT_EQ(tvn_Mirror(image.data(), s.width, s.height, mode, is4byte), 0);
                // Mirroring twice would also look right if the call did nothing, so the first pass
                // has to show a change. A width of 1 is left out because reversing a single column
                // changes nothing.
                if (s.width > 1 && mode == 1) {
                    EXPECT_NE(image, original);
                }
                ASSERT_EQ(tvn_Mirror(image.data(), s.width, s.height, mode, is4byte), 0);
                EXPECT_EQ(image, original) << s.width << "x" << s.height << " mode " << mode;
            }
        }
    }
}
