// The video format: the centred window per sensor kind, frames of the new size on a simulated
// Quintar board, and the old window and size kept when the change fails.
#include "Ravicam.h"
#include "format_test_support.h"
#include "sim_camera.h"
#include "video_format.h"
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace ravicam {
namespace {

using test::boardWindow;
using test::CallbackLog;
using test::eventually;
using test::SimCamera;
using test::smallQuintar;

TEST(CentredWindow, FollowsTheLimitsOfEachSensorKind) {
    const struct {
        int kind;
        uint32_t fullWidth, fullHeight;
        int width, height;
        std::optional<SensorWindow> window;
    } cases[] = {
        {1, 1280, 1024, 1280, 1024, SensorWindow{12, 20, 1279, 1023}},
        {1, 1280, 1024, 640, 480, SensorWindow{12 + 272, 20 + 320, 639, 479}},
        {1, 1280, 1024, 640, 481, SensorWindow{12 + 271, 20 + 320, 639, 480}},
        {2, 1600, 1200, 4, 3, SensorWindow{12 + 598, 24 + 798, 3, 2}},
        {2, 1600, 1200, 642, 480, SensorWindow{12 + 360, (24 + 479) & ~1, 641, 479}},
        // The ZS3M200's whole array height stands for the rows it streams, two less.
        {3, 2048, 1536, 2048, 1536, SensorWindow{20, 32, 2047, 1533}},
        {3, 2048, 1536, 2048, 1534, SensorWindow{20, 32, 2047, 1533}},
        {3, 2048, 1536, 2, 2, SensorWindow{20 + 766, (32 + 1023) & ~1, 1, 1}},
        {1, 1280, 1024, 641, 480, std::nullopt},  // odd width
        {3, 2048, 1536, 640, 1025, std::nullopt}, // odd height
        {3, 2048, 1536, 640, 1535, std::nullopt},
        {1, 1280, 1024, 2, 480, std::nullopt},
        {1, 1280, 1024, 640, 2, std::nullopt},
        {2, 1600, 1200, 1602, 480, std::nullopt},
        {2, 1600, 1200, 640, 1201, std::nullopt},
        {4, 1280, 1024, 640, 480, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.width << "x" << c.height);
        EXPECT_EQ(centredWindow(c.kind, c.fullWidth, c.fullHeight, c.width, c.height), c.window);
    }
}

// Frames of the new size reach the callback and the window; back to the whole array, and a
// swapped size of the same pixel count keeps every buffer.
TEST(VideoFormat, FramesOfTheNewSizeReachCallbackAndWindow) {
    CallbackLog log;
    SimCamera cam(smallQuintar("ZS1M200", 64, 48));
    ASSERT_TRUE(cam.record);
    const TVN_HWND window = zi::xwindow::createMemoryWindow(64, 48, 32);
    ASSERT_EQ(tvn_SetVideoFormat(cam.key(), 32, 24), 1);
    EXPECT_EQ(boardWindow(*cam.board), (SensorWindow{12 + 12, 20 + 16, 31, 23}));
    unsigned int width = 0, height = 0;
    ASSERT_EQ(tvn_GetVideoFormat(cam.key(), &width, &height, nullptr), 1);
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 24u);

    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), window, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually(
        [&] { return log.size() >= 3 && zi::xwindow::memoryWindowDrawCount(window) >= 1; }));
    EXPECT_EQ(tvn_SetVideoFormat(cam.key(), 64, 48), 0); // not while streaming
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(log.last(), 32 * 24);
    zi::xwindow::Picture picture;
    ASSERT_TRUE(zi::xwindow::readMemoryWindow(window, picture));
    auto pixelAt = [&](int x, int y) {
        uint32_t value;
        std::memcpy(&value, &picture.pixels[static_cast<size_t>(y) * picture.stride + 4 * x], 4);
        return value & 0xFFFFFF;
    };
    EXPECT_NE(pixelAt(16, 12), 0u);
    EXPECT_EQ(pixelAt(40, 30), 0u); // outside the 32 x 24 picture

    ASSERT_EQ(tvn_SetVideoFormat(cam.key(), 64, 48), 1);
    EXPECT_EQ(boardWindow(*cam.board), (SensorWindow{12, 20, 63, 47}));
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), window, CallbackLog::record, TVN_OUT_RGB32, &log),
              1);
    const size_t before = log.size();
    ASSERT_TRUE(eventually([&] { return log.size() >= before + 3; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(log.last(), 64 * 48 * 4);

    ASSERT_EQ(tvn_SetVideoFormat(cam.key(), 32, 24), 1);
    const uint8_t* cell = cam.record->cells[0].buffer.get();
    const uint8_t* rgb = cam.record->rgbBuffer.get();
    ASSERT_EQ(tvn_SetVideoFormat(cam.key(), 24, 32), 1);
    EXPECT_EQ(cam.record->cells[0].buffer.get(), cell);
    EXPECT_EQ(cam.record->rgbBuffer.get(), rgb);
    ASSERT_EQ(tvn_SetVideoFormat(cam.key(), 24, 32), 1); // the size in force: registers again
    EXPECT_EQ(cam.record->rgbBuffer.get(), rgb);
    EXPECT_EQ(boardWindow(*cam.board), (SensorWindow{12 + 8, 20 + 20, 23, 31}));
    zi::xwindow::destroyMemoryWindow(window);
}

TEST(VideoFormat, AZs3m200TakesItsWholeArrayHeightAsTwoRowsLess) {
    SimCamera cam(smallQuintar("ZS3M200", 64, 48), "TVNQT3M001[1]", 3);
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_SetVideoFormat(cam.key(), 32, 20), 1);
    ASSERT_EQ(tvn_SetVideoFormat(cam.key(), 64, 50), 1);
    EXPECT_EQ(boardWindow(*cam.board), (SensorWindow{20, 32, 63, 47}));
    EXPECT_EQ(cam.height(), 48);
    EXPECT_EQ(tvn_SetVideoFormat(cam.key(), 64, 25), 0);
}

// Register writes as they pass the camera's write operation; the Nth one fails.
int writesUntilFailure = -1;
uint16_t (*realWriteRegister)(_zi_camera_t*, uint8_t, uint8_t, uint16_t) = nullptr;
uint16_t failingWriteRegister(_zi_camera_t* camera, uint8_t shipAddr, uint8_t reg, uint16_t value) {
    if (writesUntilFailure >= 0 && writesUntilFailure-- == 0)
        return ZI_CAMERA_ERROR;
    return realWriteRegister(camera, shipAddr, reg, value);
}

// Whichever write fails, the sensor and the device library keep the old window and size, so
// they agree on every frame that follows.
TEST(VideoFormat, AFailedChangeKeepsTheRegistersAndTheSize) {
    CallbackLog log;
    SimCamera cam(smallQuintar("ZS1M200", 64, 48));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_SetVideoFormat(cam.key(), 40, 30), 1);
    const SensorWindow before = boardWindow(*cam.board);
    const uint8_t* rgb = cam.record->rgbBuffer.get();

    cam.board->failRequests(0xFB, 1); // the board refuses the first write
    EXPECT_EQ(tvn_SetVideoFormat(cam.key(), 32, 24), 0);
    EXPECT_EQ(boardWindow(*cam.board), before);

    realWriteRegister = cam.camera->writeRegister;
    cam.camera->writeRegister = failingWriteRegister;
    for (int failing = 1; failing < 4; ++failing) {
        SCOPED_TRACE(failing);
        writesUntilFailure = failing;
        EXPECT_EQ(tvn_SetVideoFormat(cam.key(), 32, 24), 0);
        EXPECT_EQ(boardWindow(*cam.board), before);
        EXPECT_EQ(cam.width(), 40);
        EXPECT_EQ(cam.height(), 30);
    }
    writesUntilFailure = -1;
    cam.camera->writeRegister = realWriteRegister;

    // The device library refuses the size after all four registers went out.
    const auto realUpdate = cam.camera->updateFrameSize;
    cam.camera->updateFrameSize = [](_zi_camera_t*, uint32_t, uint32_t, uint8_t, uint8_t) {
        return uint16_t{ZI_CAMERA_ERROR};
    };
    EXPECT_EQ(tvn_SetVideoFormat(cam.key(), 32, 24), 0);
    cam.camera->updateFrameSize = realUpdate;
    EXPECT_EQ(boardWindow(*cam.board), before);
    EXPECT_EQ(cam.width(), 40);
    EXPECT_EQ(cam.record->rgbBuffer.get(), rgb);

    // The stream still takes frames of the old size.
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 2; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(log.last(), 40 * 30);
}

TEST(VideoFormat, TheScreenDepthWithoutAReachableDisplayIs32) {
    SimCamera cam(smallQuintar("ZS1M200", 64, 48));
    ASSERT_TRUE(cam.record);
    const char* previous = std::getenv("DISPLAY");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("DISPLAY", ":32767", 1); // no server there
    unsigned int bpp = 0, width = 0;
    EXPECT_EQ(tvn_GetVideoFormat(cam.key(), nullptr, nullptr, &bpp), 1);
    EXPECT_EQ(bpp, 32u);
    EXPECT_EQ(tvn_GetVideoFormat(cam.key(), &width, nullptr, nullptr), 1);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(tvn_GetVideoFormat(cam.key(), nullptr, nullptr, nullptr), 0);
    char unknown[] = "TVNQT1M001[7]";
    EXPECT_EQ(tvn_GetVideoFormat(unknown, &width, nullptr, nullptr), 0);
    if (previous != nullptr)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

} // namespace
} // namespace ravicam
