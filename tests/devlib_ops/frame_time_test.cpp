// A sensor slower than the driver's fixed bulk time-out: once the program tells the library the
// sensor's frame time, a grab waits for the frame instead of timing out before it comes.
#include "fixtures.h"
#include "usbdrv/bulk_timeout.h"
#include "zidlib_frame_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace zi::test {
namespace {

using namespace std::chrono_literals;

const std::chrono::milliseconds kMargin{usbdrv::kBulkTimeoutMs};

// What each reported frame time makes of the board's bulk time-out; closing the camera
// forgets it.
TEST(SensorFrameTime, SetsTheBulkTimeoutOfTheCamerasBoard) {
    SimMachine machine;
    machine.add(5, sim::kProductKota2, writeDescription("frame_time.sdat", kTinyRaw10));
    ASSERT_EQ(machine.open(testing::TempDir() + "frame_time.sdat"), ZI_CAMERA_SUCCESS);
    _zi_camera_t* cam = machine.cameras.at(0);
    struct Case {
        double seconds;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        {4.0, 4000ms + kMargin},
        {1.0 / 30.0, 34ms + kMargin}, // whole milliseconds, rounded up
        {0.0, kMargin},
        {-3.0, kMargin},
        {std::numeric_limits<double>::quiet_NaN(), kMargin},
        {std::numeric_limits<double>::infinity(), kMargin},
        {1e12, 3600000ms + kMargin}, // held to an hour
    };
    for (const Case& c : cases) {
        setCameraFrameTime(cam, 4.0); // something to replace
        setCameraFrameTime(cam, c.seconds);
        EXPECT_EQ(usbdrv::boardBulkTimeout("ZIusb-5"), c.expected) << c.seconds;
        EXPECT_EQ(usbdrv::boardBulkTimeout("ZIusb-4"), kMargin) << c.seconds;
    }
    setCameraFrameTime(nullptr, 4.0); // ignored
    setCameraFrameTime(cam, 4.0);
    zi_CloseCameras();
    machine.cameras.clear();
    EXPECT_EQ(usbdrv::boardBulkTimeout("ZIusb-5"), kMargin);
}

// A board that delivers a frame every 3.3 s, past the fixed 2 s: the grab that waits for the
// next frame fails while the library knows nothing of the sensor's pace, and succeeds once it
// knows the frame time.
TEST(SensorFrameTime, ASlowSensorStreamsOnceItsFrameTimeIsKnown) {
    SimMachine machine;
    sim::BoardConfig config;
    config.sdatPath = writeDescription("slow_sensor.sdat", kTinyRaw10);
    config.framesPerSecond = 0.3;
    machine.add(0, config);
    ASSERT_EQ(machine.open(config.sdatPath), ZI_CAMERA_SUCCESS);
    _zi_camera_t* cam = machine.cameras.at(0);
    ASSERT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
    std::vector<uint8_t> buffer(cam->sensor->bufferSize);
    auto grab = [&] {
        return cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size()));
    };
    ASSERT_EQ(grab(), ZI_CAMERA_SUCCESS); // the first frame is there at once
    EXPECT_EQ(grab(), ZI_GRAB_READ_ERROR);
    setCameraFrameTime(cam, 3.4);
    EXPECT_EQ(grab(), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(grab(), ZI_CAMERA_SUCCESS);
}

} // namespace
} // namespace zi::test
