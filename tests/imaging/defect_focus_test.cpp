// CDefectCorrect and CFocus on working Bayer frames (signed 16-bit samples on a 12-bit scale, rows
// padded to a multiple of 8): which samples are defects and what they become, and which samples
// are edges and how many.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/defect_correct.h"
#include "imaging/focus.h"
#include "imaging/raw_unpack.h"

using imaging::PaddedRowSamples;
using imaging::SimdPath;

namespace {

struct Frame {
    uint32_t width, height, stride;
    std::vector<int16_t> samples;
    Frame(uint32_t w, uint32_t h, int16_t value)
        : width(w), height(h), stride(PaddedRowSamples(w)), samples(size_t(stride) * h, value) {}
    int16_t& at(uint32_t x, uint32_t y) { return samples[size_t(y) * stride + x]; }
    size_t index(uint32_t x, uint32_t y) const { return size_t(y) * stride + x; }
};

} // namespace

// The test of one sample and its eight same-colour neighbours, as the rule reads with the
// default thresholds (384 on the 12-bit scale for both the minimum and the difference).
TEST(DefectCorrect, PixelTestCases) {
    struct Case {
        const char* name;
        int centre;
        int neighbours[8]; // left, right, up, down, up-left, up-right, down-left, down-right
        bool bad;
    };
    const Case cases[] = {
        {"4000 in a flat 200", 4000, {200, 200, 200, 200, 200, 200, 200, 200}, true},
        {"1000 among 900 to 950", 1000, {900, 950, 920, 930, 940, 910, 905, 949}, false},
        {"dark 0 among 1000", 0, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, true},
        {"dark 0 among 300", 0, {300, 300, 300, 300, 300, 300, 300, 300}, false},
        {"not an extremum", 2000, {200, 200, 2100, 200, 200, 200, 200, 200}, false},
        {"a tie with the right neighbour", 4000, {200, 4000, 200, 200, 200, 200, 200, 200}, false},
        {"a tie with the left neighbour", 4000, {4000, 200, 200, 200, 200, 200, 200, 200}, false},
        {"bright at or below 384", 384, {10, 10, 10, 10, 10, 10, 10, 10}, false},
        {"bright above 384, 385 above its brightest",
         1400,
         {1015, 900, 900, 900, 900, 900, 900, 900},
         true},
        {"bright above 384, 384 above its brightest",
         1400,
         {1016, 900, 900, 900, 900, 900, 900, 900},
         false},
        {"dark below a quarter of its darkest",
         499,
         {2000, 2100, 2100, 2100, 2100, 2100, 2100, 2100},
         true},
    };
    CDefectCorrect defects(nullptr);
    for (const Case& c : cases) {
        const int* n = c.neighbours;
        EXPECT_EQ(defects.IsPixelBad(c.centre, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]),
                  c.bad)
            << c.name;
    }
}

// Detect over a frame: the listed indexes in row order, none on the two outer rows and columns,
// the capacity honoured; Correct writes (left + right) >> 1 and only on a frame of the
// detection's size.
TEST(DefectCorrect, DetectAndCorrect) {
    Frame frame(21, 13, 200); // stride 24: the padding must not count as columns
    const struct {
        uint32_t x, y;
        int16_t value;
    } planted[] = {{5, 4, 4000},  {12, 4, 4000}, {3, 7, 4000},  {17, 9, 4000}, {0, 6, 4000},
                   {20, 2, 4000}, {9, 0, 4000},  {9, 12, 4000}, {1, 10, 4000}};
    for (const auto& p : planted)
        frame.at(p.x, p.y) = p.value;
    frame.at(7, 4) = 300; // (5,4)'s right neighbour differs from its left one
    CDefectCorrect defects(nullptr);
    EXPECT_EQ(defects.Detect(frame.samples.data(), frame.samples.size(), frame.width, frame.height),
              4u);
    const std::vector<uint32_t> expected = {
        uint32_t(frame.index(5, 4)), uint32_t(frame.index(12, 4)), uint32_t(frame.index(3, 7)),
        uint32_t(frame.index(17, 9))};
    EXPECT_EQ(defects.Defects(), expected);

    Frame other = frame;
    EXPECT_FALSE(defects.Correct(frame.samples.data(), frame.samples.size(), 21, 13));
    EXPECT_EQ(frame.at(5, 4), (200 + 300) >> 1);
    EXPECT_EQ(frame.at(12, 4), 200);
    EXPECT_EQ(frame.at(3, 7), 200);
    EXPECT_EQ(frame.at(17, 9), 200);
    EXPECT_EQ(frame.at(0, 6), 4000); // border ones stay
    // A frame of another size is left alone.
    Frame wider(22, 13, 200);
    wider.at(5, 4) = 4000;
    defects.Correct(wider.samples.data(), wider.samples.size(), 22, 13);
    EXPECT_EQ(wider.at(5, 4), 4000);
    // Negative neighbours shift arithmetically.
    other.at(3, 7) = 4000;
    other.at(1, 7) = -101;
    other.at(5, 7) = 0;
    defects.Correct(other.samples.data(), other.samples.size(), 21, 13);
    EXPECT_EQ(other.at(3, 7), -51);

    // A capacity of 5 with 8 defects: the first five in row order.
    Frame many(24, 16, 200);
    for (uint32_t i = 0; i < 8; ++i)
        many.at(3 + (i % 4) * 5, 3 + (i / 4) * 6) = 4000;
    defects.SetMaxDefects(5);
    EXPECT_EQ(defects.GetDefectCount(), 0u);
    EXPECT_EQ(defects.Detect(many.samples.data(), many.samples.size(), 24, 16), 5u);
    EXPECT_EQ(defects.Defects().back(), many.index(3, 9));
    defects.SetMaxDefects(0);
    EXPECT_EQ(defects.Detect(many.samples.data(), many.samples.size(), 24, 16), 0u);
    // A buffer smaller than its geometry finds nothing and corrects nothing.
    defects.SetMaxDefects(10);
    EXPECT_EQ(defects.Detect(many.samples.data(), many.samples.size() - 1, 24, 16), 0u);
}

// The window the list was made for is kept with it.
TEST(DefectCorrect, KeepsTheWindowOfItsDetection) {
    Frame frame(16, 16, 200);
    CDefectCorrect defects(nullptr);
    const imaging::SensorWindow window{.columnStart = 30,
                                       .rowStart = 12,
                                       .columnSize = 1279,
                                       .rowSize = 1023,
                                       .columnSkip = 0,
                                       .rowSkip = 0};
    defects.Detect(frame.samples.data(), frame.samples.size(), 16, 16, window);
    EXPECT_EQ(defects.DetectedWindow(), std::optional<imaging::SensorWindow>(window));
    CDefectCorrect copy = defects;
    EXPECT_EQ(copy.DetectedWindow(), defects.DetectedWindow());
}

// A flat frame has no edge; a vertical step of 1000 gives edges on the two columns either side
// (same-colour neighbours lie two away), one of 800 none; a window reaching the border is
// clamped two samples inside; an empty window gives 0 instead of the last figure.
TEST(Focus, StepsFlatsAndWindows) {
    CFocus focus;
    Frame flat(32, 24, 700);
    focus.Calculate(flat.samples.data(), flat.samples.size(), 32, 24, 0, 32, 0, 24);
    EXPECT_EQ(focus.focus(), 0u);
    EXPECT_EQ(focus.left(), 2);
    EXPECT_EQ(focus.right(), 30);
    EXPECT_EQ(focus.top(), 2);
    EXPECT_EQ(focus.bottom(), 22);

    for (int16_t step : {800, 1000}) {
        Frame frame(32, 24, 0);
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 16; x < 32; ++x)
                frame.at(x, y) = step;
        const std::vector<int16_t> before = frame.samples;
        focus.Calculate(frame.samples.data(), frame.samples.size(), 32, 24, 4, 28, 4, 20);
        EXPECT_EQ(frame.samples, before);
        if (step == 800) {
            EXPECT_EQ(focus.focus(), 0u);
            continue;
        }
        EXPECT_EQ(focus.focus(), 4u * 16u);
        const std::vector<uint8_t>& map = focus.EdgeMap();
        ASSERT_EQ(map.size(), 24u * 16u);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 24; ++x) {
                const int column = x + 4;
                EXPECT_EQ(map[size_t(y) * 24 + x], column >= 14 && column <= 17 ? 1 : 0) << column;
            }
        }
    }
    ASSERT_GT(focus.focus(), 0u);
    Frame frame(32, 24, 0);
    focus.Calculate(frame.samples.data(), frame.samples.size(), 32, 24, 20, 10, 4, 20);
    EXPECT_EQ(focus.focus(), 0u);
    focus.Calculate(frame.samples.data(), frame.samples.size(), 32, 24, 31, 40, 4, 20);
    EXPECT_EQ(focus.focus(), 0u); // empty after clamping
    EXPECT_TRUE(focus.EdgeMap().empty());
    focus.Calculate(frame.samples.data(), frame.samples.size(), 3, 3, 0, 3, 0, 3);
    EXPECT_EQ(focus.focus(), 0u);
}

namespace {

// A grey frame with an edge slanted by 5 degrees through its middle, each sample the share of its
// area on the bright side (8 x 8 sub-samples), blurred along rows by a box `blur` samples wide.
Frame SlantedEdge(uint32_t size, int contrast, int blur) {
    const double slope = std::tan(5.0 * 3.14159265358979323846 / 180.0);
    std::vector<double> sharp(size_t(size) * size);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            int covered = 0;
            for (int sy = 0; sy < 8; ++sy) {
                for (int sx = 0; sx < 8; ++sx) {
                    const double px = x + (sx + 0.5) / 8, py = y + (sy + 0.5) / 8;
                    covered += px >= size / 2.0 + (py - size / 2.0) * slope ? 1 : 0;
                }
            }
            sharp[size_t(y) * size + x] = 500 + contrast * covered / 64.0;
        }
    }
    Frame frame(size, size, 0);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            double sum = 0;
            for (int k = 0; k < blur; ++k) {
                const int xx = std::clamp(int(x) - (blur - 1) / 2 + k, 0, int(size) - 1);
                sum += sharp[size_t(y) * size + size_t(xx)];
            }
            frame.at(x, y) = int16_t(sum / blur);
        }
    }
    return frame;
}

} // namespace

// The figure falls strictly as the edge blurs, down to none at a box of 5, at a low contrast.
// (At twice the contrast a slight blur first adds edge samples: the rule counts samples over a
// threshold, it is no sharpness measure at every contrast.)
TEST(Focus, BlurLowersTheFigure) {
    std::vector<uint32_t> figures;
    for (int blur = 1; blur <= 5; ++blur) {
        Frame frame = SlantedEdge(48, 1500, blur);
        CFocus focus;
        focus.Calculate(frame.samples.data(), frame.samples.size(), 48, 48, 0, 48, 0, 48);
        figures.push_back(focus.focus());
    }
    for (size_t i = 1; i < figures.size(); ++i)
        EXPECT_LT(figures[i], figures[i - 1]) << "box " << i + 1;
    EXPECT_GT(figures.front(), 100u);
    EXPECT_EQ(figures.back(), 0u);
}

// The vector path marks and counts the samples the scalar one does, whatever the values.
TEST(Focus, VectorAndScalarAgree) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> value(-32768, 32767), small(0, 1500);
    for (int round = 0; round < 4; ++round) {
        Frame frame(61, 37, 0);
        for (int16_t& s : frame.samples)
            s = int16_t(round < 2 ? value(random) : small(random));
        CFocus scalar, vector;
        scalar.Calculate(frame.samples.data(), frame.samples.size(), 61, 37, 1, 60, 3, 33,
                         SimdPath::Scalar);
        vector.Calculate(frame.samples.data(), frame.samples.size(), 61, 37, 1, 60, 3, 33,
                         SimdPath::Vector);
        EXPECT_EQ(scalar.focus(), vector.focus());
        EXPECT_EQ(scalar.EdgeMap(), vector.EdgeMap());
        EXPECT_GT(scalar.focus(), 0u);
    }
}

// The marks go onto the picture, white, at the map's samples and nowhere else.
TEST(Focus, PaintsTheEdgesWhite) {
    Frame frame(32, 24, 0);
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 16; x < 32; ++x)
            frame.at(x, y) = 1000;
    CFocus focus;
    focus.Calculate(frame.samples.data(), frame.samples.size(), 32, 24, 4, 28, 4, 20);
    std::vector<uint8_t> picture(32 * 24 * 4, 10);
    focus.PaintEdges(picture.data(), picture.size(), 32, 24);
    for (uint32_t y = 0; y < 24; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const uint8_t* p = &picture[(size_t(y) * 32 + x) * 4];
            const bool edge = y >= 4 && y < 20 && x >= 14 && x <= 17;
            EXPECT_EQ(p[0], edge ? 255 : 10) << x << "," << y;
            EXPECT_EQ(p[1], edge ? 255 : 10);
            EXPECT_EQ(p[2], edge ? 255 : 10);
            EXPECT_EQ(p[3], 10);
        }
    }
    std::vector<uint8_t> other(31 * 24 * 4, 10);
    focus.PaintEdges(other.data(), other.size(), 31, 24);
    EXPECT_EQ(other, std::vector<uint8_t>(31 * 24 * 4, 10));
}
