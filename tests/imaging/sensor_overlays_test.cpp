// The tile-grid and defect overlays, scaled from the sensor's full-resolution coordinates.
#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "imaging/sensor_overlays.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace imaging;

bool white(const std::vector<uint8_t>& rgb, uint32_t width, int64_t x, int64_t y) {
    const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4;
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

TEST(SensorOverlays, GridLinesLieAtTheScaledEdges) {
    // A 1280 x 1024 array shown at 640 x 512: every edge at half its coordinate.
    SensorWindowGrid grid;
    grid.x = {0, 256, 512, 768, 1024, 1280};
    grid.y = {0, 204, 409, 614, 819, 1024};
    std::vector<uint8_t> rgb(640 * 512 * 4, 0);
    DrawSensorWindowGrid(rgb.data(), rgb.size(), 640, 512, grid, 1280, 1024);
    for (int64_t x : {0, 128, 256, 384, 512, 639})
        for (int64_t y : {0, 50, 300, 511})
            EXPECT_TRUE(white(rgb, 640, x, y)) << x << "," << y;
    for (int64_t y : {0, 102, 204, 307, 409, 511})
        EXPECT_TRUE(white(rgb, 640, 300, y)) << y;
    EXPECT_FALSE(white(rgb, 640, 129, 101));
    EXPECT_FALSE(white(rgb, 640, 300, 103));

    // A grid inside part of the array: no line beyond its outer edges.
    grid.x = {100, 200, 300, 400, 500, 600};
    grid.y = {100, 200, 300, 400, 500, 600};
    std::fill(rgb.begin(), rgb.end(), 0);
    DrawSensorWindowGrid(rgb.data(), rgb.size(), 640, 512, grid, 1280, 1024);
    EXPECT_TRUE(white(rgb, 640, 50, 50));
    EXPECT_FALSE(white(rgb, 640, 50, 49));
    EXPECT_FALSE(white(rgb, 640, 49, 60));
    EXPECT_FALSE(white(rgb, 640, 301, 60));
    // A buffer too small or no array size: nothing drawn, nothing touched.
    std::vector<uint8_t> small(10 * 10 * 4, 0);
    DrawSensorWindowGrid(small.data(), small.size(), 20, 20, grid, 1280, 1024);
    DrawSensorWindowGrid(small.data(), small.size(), 10, 10, grid, 0, 1024);
    EXPECT_EQ(std::count(small.begin(), small.end(), 255), 0);
}

TEST(SensorOverlays, DefectsMarkedAroundTheirPixelThroughThePipe) {
    CColorPipe pipe;
    std::vector<DefectMark> marks(200, DefectMark{10, 10});
    marks[0] = {100, 60};
    marks[1] = {0, 0};       // at the corner: the square clipped
    marks[2] = {2000, 2000}; // beyond the picture: nothing
    pipe.SetDefectReadList(marks);
    EXPECT_EQ(pipe.DefectReadList().size(), kDefectReadListCapacity);

    std::vector<uint8_t> rgb(320 * 240 * 4, 0);
    DrawDefectMarks(rgb.data(), rgb.size(), 320, 240, std::span(marks).first(3), 640, 480);
    // (100, 60) at half scale: (50, 30), a hollow 5 x 5 square.
    for (int64_t d = -2; d <= 2; ++d) {
        EXPECT_TRUE(white(rgb, 320, 50 + d, 28));
        EXPECT_TRUE(white(rgb, 320, 50 + d, 32));
        EXPECT_TRUE(white(rgb, 320, 48, 30 + d));
        EXPECT_TRUE(white(rgb, 320, 52, 30 + d));
    }
    EXPECT_FALSE(white(rgb, 320, 50, 30));
    EXPECT_TRUE(white(rgb, 320, 2, 0));
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 255), (16 + 5) * 3);

    // The pipe draws them only while "Show Defects" is on.
    std::vector<uint8_t> picture(64 * 48 * 4, 0);
    FrameBuffer frame{picture.data(), picture.size(), {64, 48, ZI_RGB32}};
    pipe.DrawOverlays(frame);
    EXPECT_EQ(std::count(picture.begin(), picture.end(), 255), 0);
}

} // namespace
