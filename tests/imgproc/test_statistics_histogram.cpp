// Window statistics, histogram records, stretch and equalisation.
#include "image_helpers.h"
#include "tvn_ImageProcessing.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>

using imgtest::Bytes;

namespace {

// One window with the results expected from all three functions. The mean has its own result field
// because it can fail where the maximum and minimum succeed. A negative max marks a window those
// two refuse, and min is then not read.
struct WindowCase {
    const char* what;
    int x0, y0, x1, y1;
    int meanResult;
    double mean;
    int max; // result 0 unless the window is refused
    int min;
};

// The sum of the counts of one channel.
long long total(const Histogram& h, int channel) {
    // The 0LL start value makes the whole sum run in long long; a plain 0 would add up in int. The
    // channel must be one the record has allocated.
    return std::accumulate(h.counts[channel], h.counts[channel] + h.bins, 0LL);
}

} // namespace

TEST(WindowStatistics, WindowRulesForMeanMaxAndMin) {
    // A 640 x 2 plane: row 0 holds 10, 20, 30, 40 then 5s; row 1 holds 200s.
    constexpr int kWidth = 640;
    Bytes plane(kWidth * 2, 5);
    plane[0] = 10;
    plane[1] = 20;
    plane[2] = 30;
    plane[3] = 40;
    std::fill(plane.begin() + kWidth, plane.end(), 200);

    // Both corners are inclusive, so columns 1 to 2 give (20 + 30) / 2 = 25. The two mixed-sign
    // rows differ by which corner is negative: 3 to -1 is accepted and covers columns 0 to 3, mean
    // 100 / 4 = 25, while -1 to 3 is refused. A window wholly right of the image holds no pixels:
    // the mean fails with 0.0, but the maximum and minimum succeed with 0 and 255.
    const WindowCase cases[] = {
        {"plain", 1, 0, 2, 0, 0, 25.0, 30, 20},
        {"reversed corners are swapped", 2, 0, 1, 0, 0, 25.0, 30, 20},
        {"right of the image stays reversed", 700, 0, 800, 0, 1, 0.0, 0, 255},
        {"only y0 negative starts at row 0", 0, -3, 3, 0, 0, 25.0, 40, 10},
        {"only x1 negative is swapped", 3, 0, -1, 0, 0, 25.0, 40, 10},
        {"x0 negative is refused", -1, 0, 3, 0, 1, 0.0, -1, -1},
        {"y1 negative is refused", 0, 0, 3, -1, 1, 0.0, -1, -1},
        {"y0 and x1 negative are refused", 0, -1, -1, 0, 1, 0.0, -1, -1},
        {"clamped to the image", 2, 1, 5000, 9000, 0, 200.0, 200, 200},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The outputs start at 99, a value no row expects, so a call that returns without storing
        // anything is noticed.
        double mean = 99.0;
        EXPECT_EQ(tvn_ColorMean(&mean, plane.data(), kWidth, 2, c.x0, c.y0, c.x1, c.y1, 0, 0),
                  c.meanResult);
        EXPECT_DOUBLE_EQ(mean, c.mean);
        const bool refused = c.max < 0;
        int max = 99;
        int min = 99;
        EXPECT_EQ(tvn_ColorMax(&max, plane.data(), kWidth, 2, c.x0, c.y0, c.x1, c.y1, 0, 0),
                  refused ? 1 : 0);
        EXPECT_EQ(tvn_ColorMin(&min, plane.data(), kWidth, 2, c.x0, c.y0, c.x1, c.y1, 0, 0),
                  refused ? 1 : 0);
        EXPECT_EQ(max, refused ? 0 : c.max); // cleared before the checks
        EXPECT_EQ(min, refused ? 0 : c.min);
    }
    // With no place for the result the call must report 1 instead of writing through the pointer.
    EXPECT_EQ(tvn_ColorMean(nullptr, plane.data(), kWidth, 2, 0, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(tvn_ColorMax(nullptr, plane.data(), kWidth, 2, 0, 0, 1, 0, 0, 0), 1);
}

// The last argument selects 4-byte pixels and the one before it the component. For the maximum and
// minimum, 0 to 2 pick one byte and 3 means all three colour bytes together, here 200 and 10; 4 is
// refused. The mean and variance take single components only and refuse 3.
TEST(WindowStatistics, ComponentsOfFourBytePixels) {
    // Two pixels; byte 3 holds 255 and must never be counted.
    const Bytes frame = {10, 120, 30, 255, 90, 20, 200, 255};
    int max = 0;
    int min = 0;
    EXPECT_EQ(tvn_ColorMax(&max, frame.data(), 2, 1, 0, 0, 1, 0, 3, 1), 0);
    EXPECT_EQ(max, 200);
    EXPECT_EQ(tvn_ColorMin(&min, frame.data(), 2, 1, 0, 0, 1, 0, 3, 1), 0);
    EXPECT_EQ(min, 10);
    EXPECT_EQ(tvn_ColorMax(&max, frame.data(), 2, 1, 0, 0, 1, 0, 1, 1), 0);
    EXPECT_EQ(max, 120);
    EXPECT_EQ(tvn_ColorMax(&max, frame.data(), 2, 1, 0, 0, 1, 0, 4, 1), 1);

    double mean = 0.0;
    double variance = 0.0;
    // Component 2 is the bytes 30 and 200, so the mean is 115.
    EXPECT_EQ(tvn_ColorMean(&mean, frame.data(), 2, 1, 0, 0, 1, 0, 2, 1), 0);
    EXPECT_DOUBLE_EQ(mean, 115.0);
    EXPECT_EQ(tvn_ColorVariance(&mean, &variance, frame.data(), 2, 1, 0, 0, 1, 0, 0, 1), 0);
    EXPECT_DOUBLE_EQ(mean, 50.0);
    // Component 0 is 10 and 90: both lie 40 from the mean of 50, giving (1600 + 1600) / 2. The
    // divisor is the pixel count, not the count less one.
    EXPECT_DOUBLE_EQ(variance, 1600.0);
    EXPECT_EQ(tvn_ColorMean(&mean, frame.data(), 2, 1, 0, 0, 1, 0, 3, 1), 1);
    EXPECT_EQ(tvn_ColorVariance(&mean, &variance, frame.data(), 2, 1, 0, 0, 1, 0, 3, 1), 1);
    // The refused call must clear the 1600 left by the successful one above.
    EXPECT_EQ(variance, 0.0);
}

TEST(WindowStatistics, Variance) {
    const Bytes plane = {10, 20, 30, 40};
    double mean = 0.0;
    double variance = 0.0;
    EXPECT_EQ(tvn_ColorVariance(&mean, &variance, plane.data(), 4, 1, 0, 0, 3, 0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(mean, 25.0);
    // The squared distances from 25 are 225, 25, 25 and 225; their sum 500 over 4 pixels is 125.
    EXPECT_DOUBLE_EQ(variance, 125.0);

    const Bytes constant(9, 173);
    EXPECT_EQ(tvn_ColorVariance(&mean, &variance, constant.data(), 3, 3, 0, 0, 2, 2, 0, 0), 0);
    // Compared exactly, without a tolerance: a constant window may not leave a rounding residue in
    // the variance.
    EXPECT_EQ(variance, 0.0);

    // One row of 140 000 alternating 0 and 255: its sum of squares exceeds 32 bits.
    Bytes wide(140000, 0);
    // Half the pixels are 255, so the squares sum to 70 000 x 65 025 = 4 551 750 000, above the
    // unsigned 32-bit limit of 4 294 967 295. Each pixel lies 127.5 from the mean.
    for (std::size_t i = 1; i < wide.size(); i += 2)
        wide[i] = 255;
    EXPECT_EQ(tvn_ColorVariance(&mean, &variance, wide.data(), 140000, 1, 0, 0, 139999, 0, 0, 0),
              0);
    EXPECT_DOUBLE_EQ(mean, 127.5);
    EXPECT_DOUBLE_EQ(variance, 127.5 * 127.5);

    EXPECT_EQ(tvn_ColorVariance(&mean, nullptr, plane.data(), 4, 1, 0, 0, 3, 0, 0, 0), 1);
}

TEST(HistogramRecord, AllocateFillAndFree) {
    Histogram h;
    // The record must be initialised before its first allocation: allocating frees the arrays the
    // record holds, and an uninitialised local would hand it stray pointers.
    Histogram_Init(&h);
    EXPECT_EQ(h.counts[0], nullptr);
    EXPECT_EQ(h.channels, 0);

    // A nonzero last argument asks for three channels, 0 for one.
    ASSERT_EQ(Histogram_AllocateMemory(&h, 16, 1), 0);
    EXPECT_EQ(h.channels, 3);
    EXPECT_EQ(h.bins, 16);
    Histogram_FillValue(&h, 7);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(total(h, c), 16 * 7);

    // Reallocating frees what the record held (LeakSanitizer would report the old arrays).
    ASSERT_EQ(Histogram_AllocateMemory(&h, 5, 0), 0);
    EXPECT_EQ(h.channels, 1);
    EXPECT_NE(h.counts[0], nullptr);
    EXPECT_EQ(h.counts[1], nullptr);
    EXPECT_EQ(h.counts[2], nullptr);

    // A refused size still frees what was held and leaves the record empty.
    EXPECT_EQ(Histogram_AllocateMemory(&h, 0, 1), 1);
    EXPECT_EQ(h.counts[0], nullptr);
    EXPECT_EQ(h.bins, 0);
    EXPECT_EQ(Histogram_AllocateMemory(&h, INT_MAX, 0), 1); // byte count beyond an int
    EXPECT_EQ(h.counts[0], nullptr);

    ASSERT_EQ(Histogram_AllocateMemory(&h, 3, 1), 0);
    Histogram_FreeMemory(&h);
    EXPECT_EQ(h.counts[0], nullptr);
    EXPECT_EQ(h.bins, 0);
    EXPECT_EQ(h.channels, 0);

    // A null record is accepted silently by these three; only the allocation has a result to
    // report it with.
    Histogram_Init(nullptr);
    Histogram_FreeMemory(nullptr);
    Histogram_FillValue(nullptr, 1);
    EXPECT_EQ(Histogram_AllocateMemory(nullptr, 4, 0), 1);
}

TEST(HistogramCounts, ValuesBeyondTheLastBinFallIntoIt) {
    const Bytes plane = {0, 1, 2, 3, 200};
    Histogram h;
    Histogram_Init(&h);
    // With 4 bins the values 0, 1 and 2 get a bin each, while 3 and 200 share the last one, hence
    // the final count of 2. A single bin is refused further down.
    ASSERT_EQ(tvn_Histogram(&h, plane.data(), 5, 1, 0, 0, 4, 0, 4, 0), 0);
    ASSERT_EQ(h.bins, 4);
    EXPECT_EQ(std::vector<int>(h.counts[0], h.counts[0] + 4), (std::vector<int>{1, 1, 1, 2}));

    EXPECT_EQ(tvn_Histogram(&h, plane.data(), 5, 1, 0, 0, 4, 0, 1, 0), 1);
    EXPECT_EQ(h.bins, 4); // a refused call leaves the record
    Histogram_FreeMemory(&h);
}

TEST(HistogramCounts, CountsSumToTheWindowedPixelCount) {
    constexpr int kWidth = 13;
    constexpr int kHeight = 9;
    const Bytes frame = imgtest::randomBytes(kWidth * kHeight * 4, 61);
    struct Case {
        int x0, y0, x1, y1;
        long long pixels;
    };
    // Corners are inclusive: columns 2 to 4 and rows 3 to 7 are 3 x 5 pixels. In the clamped row,
    // columns 10 to 12 and rows 5 to 8 remain. The reversed window still returns 0, with empty
    // counts, unlike the mean, maximum and minimum, which swap such corners.
    const Case cases[] = {
        {0, 0, kWidth - 1, kHeight - 1, kWidth * kHeight},
        {2, 3, 4, 7, 3 * 5},
        {10, 5, 500, 500, 3 * 4}, // clamped to the image
        {5, 0, 4, 8, 0},          // reversed: not swapped, counts nothing
    };
    Histogram h;
    // One record serves all the calls, switching between three channels of 256 bins and one of 64.
    // Counts kept from an earlier call would show up as totals that are too large.
    Histogram_Init(&h);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1);
        ASSERT_EQ(tvn_Histogram(&h, frame.data(), kWidth, kHeight, c.x0, c.y0, c.x1, c.y1, 256, 1),
                  0);
        ASSERT_EQ(h.channels, 3);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(total(h, ch), c.pixels);
        ASSERT_EQ(tvn_Histogram_OneComponent(&h, frame.data(), kWidth, kHeight, c.x0, c.y0, c.x1,
                                             c.y1, 64, 2),
                  0);
        ASSERT_EQ(h.channels, 1);
        EXPECT_EQ(total(h, 0), c.pixels);
    }
    // Whole frame, channel by channel, against a direct count.
    ASSERT_EQ(
        tvn_Histogram(&h, frame.data(), kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1, 256, 1), 0);
    for (int ch = 0; ch < 3; ++ch) {
        std::vector<int> expected(256, 0);
        // Starting at the channel's byte and stepping by 4 leaves byte 3 of each pixel out of the
        // count.
        for (std::size_t i = static_cast<std::size_t>(ch); i < frame.size(); i += 4)
            ++expected[frame[i]];
        EXPECT_EQ(std::vector<int>(h.counts[ch], h.counts[ch] + 256), expected) << ch;
    }
    // An unchanged pointer shows that a refused call neither freed nor reallocated the arrays.
    // Component 3 is refused here, although the maximum and minimum accept it.
    const int* heldCounts = h.counts[0];
    EXPECT_EQ(tvn_Histogram(&h, frame.data(), kWidth, kHeight, -1, 0, 3, 3, 256, 1), 1);
    EXPECT_EQ(tvn_Histogram_OneComponent(&h, frame.data(), kWidth, kHeight, 0, 0, 3, 3, 256, 3), 1);
    EXPECT_EQ(h.counts[0], heldCounts);
    Histogram_FreeMemory(&h);
}

TEST(HistogramAdjusting, StretchesLinearlyAndSaturatesOutsideTheByteRange) {
    Bytes ramp(129);
    std::iota(ramp.begin(), ramp.end(), 100); // 100..228
    struct Case {
        const char* what;
        int low, high;
        std::uint8_t at100, at164, at228;
    };
    // The darkest value found maps to low and the brightest to high, so a value v becomes low + (v
    // - 100) x (high - low) / 128. For 164 in the full range that is 64 x 255 / 128 = 127.5,
    // stored as 127; the inverted case also arrives at 127.5.
    const Case cases[] = {
        {"full range", 0, 255, 0, 127, 255},
        // Ratio 500 / 128: 100 -> -100, 164 -> 150, 228 -> 400; wrapping would give 156 and 144.
        {"beyond the byte range", -100, 400, 0, 150, 255},
        {"inverted", 255, 0, 255, 127, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes plane = ramp;
        ASSERT_EQ(tvn_HistogramAdjusting(plane.data(), 129, 1, c.low, c.high, 0, 0), 0);
        EXPECT_EQ(plane[0], c.at100);
        EXPECT_EQ(plane[64], c.at164);
        EXPECT_EQ(plane[128], c.at228);
    }

    struct Flat {
        int low;
        std::uint8_t expected;
    };
    // A uniform image has no range to divide by. Its pixels all become low, held to 0..255, and
    // high plays no part.
    for (const Flat& f : {Flat{20, 20}, Flat{300, 255}, Flat{-5, 0}}) {
        Bytes uniform(12, 77);
        ASSERT_EQ(tvn_HistogramAdjusting(uniform.data(), 4, 3, f.low, 200, 0, 0), 0);
        EXPECT_EQ(uniform, Bytes(12, f.expected)) << "low " << f.low;
    }

    // One component of 4-byte pixels: the other bytes stay.
    Bytes frame = {100, 1, 2, 3, 228, 4, 5, 6};
    // The range 100 to 228 comes from component 0 alone. Had the other bytes counted, the minimum
    // would be 1 and the first pixel would not become 0.
    ASSERT_EQ(tvn_HistogramAdjusting(frame.data(), 2, 1, 0, 255, 0, 1), 0);
    EXPECT_EQ(frame, (Bytes{0, 1, 2, 3, 255, 4, 5, 6}));
    EXPECT_EQ(tvn_HistogramAdjusting(frame.data(), 2, 1, 0, 255, 3, 1), 1);
    EXPECT_EQ(tvn_HistogramAdjusting(nullptr, 2, 1, 0, 255, 0, 0), 1);
}

TEST(HistogramEqualization, MapsByCumulativeShare) {
    Bytes pair = {0, 255};
    // A level maps to 255 times the share of pixels at or below it. Level 0 has 1 pixel of 2, so
    // 127.5 is cut to 127; level 255 has both and gets 255.
    ASSERT_EQ(tvn_HistogramEqualization(pair.data(), 2, 1, 0, 0), 0);
    EXPECT_EQ(pair, (Bytes{127, 255}));

    // The brightest level is the whole image and must reach 255 whatever the pixel count
    // (a precomputed 255 / 25 times 25 falls just short of 255).
    for (int side : {1, 5, 7, 10}) {
        Bytes uniform(static_cast<std::size_t>(side * side), 90);
        ASSERT_EQ(tvn_HistogramEqualization(uniform.data(), side, side, 0, 0), 0);
        EXPECT_EQ(uniform, Bytes(uniform.size(), 255)) << side << " x " << side;
    }

    Bytes frame = {0, 9, 9, 9, 255, 9, 9, 9};
    ASSERT_EQ(tvn_HistogramEqualization(frame.data(), 2, 1, 0, 1), 0);
    EXPECT_EQ(frame, (Bytes{127, 9, 9, 9, 255, 9, 9, 9}));
    // A component below 0 and an image without width are both refused.
    EXPECT_EQ(tvn_HistogramEqualization(frame.data(), 2, 1, -1, 1), 1);
    EXPECT_EQ(tvn_HistogramEqualization(frame.data(), 0, 1, 0, 0), 1);
}
