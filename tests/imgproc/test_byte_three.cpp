// Byte 3 of a 4-byte pixel belongs to the caller: no colour routine may read it into a result
// or write it.
#include "image_helpers.h"
#include "tvn_ImageProcessing.h"

#include <gtest/gtest.h>

#include <functional>

using imgtest::Bytes;

// Runs ten in-place colour routines over the same random 9 x 7 frame and compares byte 3 of every
// pixel before and after. Each table entry wraps one routine in a lambda that takes only the frame
// pointer, so a single loop can drive routines with different parameters. The gamma table has to
// be filled before the loop starts, because its lambda reads the array by reference.
TEST(ByteThree, SurvivesEveryColourRoutine) {
    constexpr int kWidth = 9;
    constexpr int kHeight = 7;
    unsigned char gamma[256];
    ASSERT_EQ(tvn_CalculateGammaTable(gamma, 2.2), 0);
    const double matrix[12] = {1.5, -0.2, 0.1, 3, 0.2, 0.9, -0.1, -2, 0.3, 0.3, 0.6, 1};
    const int matrixInt[12] = {1300, -100, 50, 2, 80, 900, -60, -1, 200, 300, 600, 0};

    struct Routine {
        const char* name;
        std::function<int(unsigned char*)> run;
    };
    // The entries capture gamma and the matrices by reference, so the table must not outlive this
    // test's locals.
    const Routine routines[] = {
        {"white balance",
         [](unsigned char* f) {
             return tvn_AutoWhiteBalance_OneFrame(f, kWidth, kHeight, 1, 1, 5, 5);
         }},
        {"colour matrix",
         [&](unsigned char* f) { return tvn_ColorCorrection(f, kWidth, kHeight, matrix); }},
        {"fixed-point colour matrix",
         [&](unsigned char* f) {
             return tvn_ColorCorrectionInt(f, kWidth, kHeight, matrixInt, 10);
         }},
        {"gamma on red",
         [&](unsigned char* f) { return tvn_GammaCorrection(f, kWidth, kHeight, gamma, 2, 1); }},
        {"to YCbCr", [](unsigned char* f) { return tvn_RGB2YCbCr_OneFrame(f, kWidth, kHeight); }},
        {"from YCbCr", [](unsigned char* f) { return tvn_YCbCr2RGB_OneFrame(f, kWidth, kHeight); }},
        {"to HSI", [](unsigned char* f) { return tvn_RGB2HSI_OneFrame(f, kWidth, kHeight); }},
        {"from HSI", [](unsigned char* f) { return tvn_HSI2RGB_OneFrame(f, kWidth, kHeight); }},
        {"stretch",
         [](unsigned char* f) {
             return tvn_HistogramAdjusting(f, kWidth, kHeight, 10, 240, 0, 1);
         }},
        {"equalise",
         [](unsigned char* f) { return tvn_HistogramEqualization(f, kWidth, kHeight, 1, 1); }},
        {"edge enhancement",
         [](unsigned char* f) { return tvn_EdgeEnhancement(f, kWidth, kHeight, 2, 2, 1); }},
    };
    const Bytes original = imgtest::randomBytes(kWidth * kHeight * 4, 111);
    for (const Routine& routine : routines) {
        // Each routine starts from a fresh copy, so a change made by one cannot hide or cause a
        // failure in the next.
        Bytes frame = original;
        ASSERT_EQ(routine.run(frame.data()), 0) << routine.name;
        // A routine that returned 0 without touching the frame would pass the byte 3 check
        // trivially.
        EXPECT_NE(frame, original) << routine.name << " changed nothing";
        EXPECT_EQ(imgtest::byteOfEveryPixel(frame, 3), imgtest::byteOfEveryPixel(original, 3))
            << routine.name;
    }
}
