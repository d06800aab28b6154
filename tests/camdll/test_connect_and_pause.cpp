// Sensor start-up, the first-frame check and the pause handshake against simulated boards.
#include "blocking_callback.h"
#include "camera_connect.h"
#include "capture_thread.h"
#include "display_thread.h"
#include "fake_camera.h"
#include "pause_handshake.h"
#include "sim_camera.h"
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

namespace ravicam {
namespace {

using test::capturedFrames;
using test::eventually;
using test::SimCamera;
using test::tinySensor;

// Register writes as they pass the camera's write operation (forwarded unchanged).
std::vector<std::pair<int, int>> writeLog;
uint16_t (*realWriteRegister)(_zi_camera_t*, uint8_t, uint8_t, uint16_t) = nullptr;
uint16_t loggingWriteRegister(_zi_camera_t* cam, uint8_t shipAddr, uint8_t reg, uint16_t value) {
    writeLog.emplace_back(reg, value);
    return realWriteRegister(cam, shipAddr, reg, value);
}

// `rows` is the reset value of the row window register (rows minus one).
std::string quintarSensor(const char* part, int width, int height, int fullHeight, int rows) {
    const std::string path = test::testSensorPath(part);
    std::ofstream file(path, std::ios::trunc);
    file << "[CHIP_DESCRIPTOR]\nSENSORNAME = \"ZI-S107\"\nWIDTH = " << width
         << "\nHEIGHT = " << height
         << "\nIMAGE_TYPE = BAYER\nBITS_PER_CLOCK = 10\nCLOCKS_PER_PIXEL = 1\nSHIP_BASE_ADDRESS = "
            "BA\n[END]\n"
         << "[OPTIONAL]\nPART_NUMBER = \"" << part
         << "\"\nSENSOR_VERSION = 1\nFULL_HEIGHT = " << fullHeight << "\n[END]\n[REGISTERS]\n"
         << "CHIP_VERSION_REG = {0x00, SENSOR, 0xFFFF, RO, 0x5301, \"Chip version\", \"\"}\n"
         << "ROW_WINDOW_SIZE_REG = {0x03, SENSOR, 0x07FF, RW, 0x" << std::hex << rows << std::dec
         << ", \"Rows\", \"\"}\n"
         << "PIXCLK_CONTROL_REG = {0x0A, SENSOR, 0xFFFF, RW, 0x0000, \"Pixel clock\", \"\"}\n"
         << "RESET_REG = {0x0D, SENSOR, 0x0001, RW, 0x0000, \"Reset\", \"\"}\n"
         << "READ_MODE1_REG = {0x1E, SENSOR, 0xFFFF, RW, 0x0000, \"Read mode 1\", \"\"}\n"
         << "READ_MODE2_REG = {0x20, SENSOR, 0xFFFF, RW, 0x0000, \"Read mode 2\", \"\"}\n"
         << "ROW_BLACK_TARGET_REG = {0x4E, SENSOR, 0xFFFF, RW, 0x0000, \"Black target\", \"\"}\n"
         << "ROW_BLACK_OFFSET_REG = {0x4F, SENSOR, 0xFFFF, RW, 0x0000, \"Black offset\", \"\"}\n"
         << "[END]\n";
    return path;
}

struct StartupCase {
    int sensorKind;
    int height, fullHeight;
    int rowRegister; // what the board's row window register holds before the start-up
    std::vector<std::pair<int, int>> writes;
    int streamedHeight;
};

class StartupSequence : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupSequence, WritesTheRegistersOfTheSensorKind) {
    const StartupCase c = GetParam();
    SimCamera cam(quintarSensor("ZS3M200", 32, c.height, c.fullHeight, c.rowRegister));
    ASSERT_TRUE(cam.record);
    CameraRecord record("TVNQT3M001[1]", cam.camera, c.sensorKind, cam.clock);
    writeLog.clear();
    realWriteRegister = cam.camera->writeRegister;
    cam.camera->writeRegister = loggingWriteRegister;
    const bool started = StartSensor(theApp(), record);
    cam.camera->writeRegister = realWriteRegister;
    ASSERT_TRUE(started);
    EXPECT_EQ(writeLog, c.writes);
    EXPECT_EQ(cam.camera->sensor->height, static_cast<uint32_t>(c.streamedHeight));
}

const std::vector<std::pair<int, int>> kZs3m200Writes = {
    {0x0D, 1},      {0x0D, 0},      {0x0A, 0x8001}, {0x1E, 0x8040},
    {0x20, 0x2000}, {0x4E, 0x0020}, {0x4F, 0x0014}};

std::vector<std::pair<int, int>> zs3m200WritesAnd(std::pair<int, int> more) {
    std::vector<std::pair<int, int>> writes = kZs3m200Writes;
    writes.push_back(more);
    return writes;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StartupSequence,
    ::testing::Values(StartupCase{.sensorKind = 1,
                                  .height = 24,
                                  .fullHeight = 24,
                                  .rowRegister = 23,
                                  .writes = {{0x0D, 1}, {0x0D, 0}},
                                  .streamedHeight = 24},
                      // The row window already holds the described height: nothing to write.
                      StartupCase{.sensorKind = 3,
                                  .height = 22,
                                  .fullHeight = 24,
                                  .rowRegister = 21,
                                  .writes = kZs3m200Writes,
                                  .streamedHeight = 22},
                      // The board kept the whole array from a disconnect, and a new search
                      // described 22 rows again: the window is set back to them.
                      StartupCase{.sensorKind = 3,
                                  .height = 22,
                                  .fullHeight = 24,
                                  .rowRegister = 23,
                                  .writes = zs3m200WritesAnd({0x03, 21}),
                                  .streamedHeight = 22},
                      // A description that gives the full height streams two rows less.
                      StartupCase{.sensorKind = 3,
                                  .height = 24,
                                  .fullHeight = 24,
                                  .rowRegister = 23,
                                  .writes = zs3m200WritesAnd({0x03, 21}),
                                  .streamedHeight = 22}));

struct FirstFrameCase {
    int failedGrabs;
    bool passes;
};

class FirstFrames : public ::testing::TestWithParam<FirstFrameCase> {};

// Four good grabs pass the check; the sixth failed one ends it.
TEST_P(FirstFrames, NeedFourGoodGrabsAndAllowFiveFailures) {
    const auto [failedGrabs, passes] = GetParam();
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, 32, 24));
    ASSERT_TRUE(cam.record);
    // A stalled read fails its grab and loses no data: each one costs exactly one grab.
    cam.board->setTimeout(std::chrono::milliseconds(1));
    cam.board->stallBulkReads(failedGrabs);
    EXPECT_EQ(CheckFirstFrames(theApp(), *cam.record), passes);
    const int grabs = passes ? failedGrabs + 4 : 6;
    EXPECT_EQ(cam.clock->sleepsOf(100), grabs - 1); // a 100 ms pause between grabs
}

INSTANTIATE_TEST_SUITE_P(Failures, FirstFrames,
                         ::testing::Values(FirstFrameCase{0, true}, FirstFrameCase{5, true},
                                           FirstFrameCase{6, false}));

// A frame that fails its check restarts the sensor (the start-up sequence again) and waits
// 2.5 s before the next grab; the failure still counts.
TEST(FirstFrames, ACheckErrorRestartsTheSensor) {
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, 32, 24));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(cam.camera->setMode(cam.camera, ZI_ERROR_CHECK_MODE, 1), 0);
    cam.board->injectBadSignatures(2);
    writeLog.clear();
    realWriteRegister = cam.camera->writeRegister;
    cam.camera->writeRegister = loggingWriteRegister;
    const bool passed = CheckFirstFrames(theApp(), *cam.record);
    cam.camera->writeRegister = realWriteRegister;
    EXPECT_TRUE(passed);
    EXPECT_EQ(cam.clock->sleepsOf(2500), 2);
    EXPECT_EQ(writeLog,
              (std::vector<std::pair<int, int>>{{0x0D, 1}, {0x0D, 0}, {0x0D, 1}, {0x0D, 0}}));
    cam.board->injectBadSignatures(6);
    EXPECT_FALSE(CheckFirstFrames(theApp(), *cam.record));
}

using Gate = test::BlockingCallback;

// The capture thread is stuck in a frame callback past the 5 s time-out: the pause fails and
// the pause message it finds later must not park it for good.
TEST(PauseHandshake, AnAcknowledgementAfterTheTimeOutDoesNotParkTheThread) {
    Gate gate;
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, 32, 24));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, Gate::onFrame, TVN_OUT_RAW, &gate), 1);
    ASSERT_TRUE(eventually([&] { return gate.callCount() >= 1; }));
    cam.clock->setAutoAdvance(100);
    EXPECT_FALSE(PauseStreamThreads(*cam.record, false));
    cam.clock->setAutoAdvance(0);
    gate.release();
    const int before = gate.callCount();
    ASSERT_TRUE(eventually([&] { return gate.callCount() >= before + 3; })) << "thread left parked";
    {
        StreamPause pause(*cam.record, true);
        EXPECT_TRUE(pause.parked());
    }
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
}

TEST(PauseHandshake, WithoutCaptureThreadAPauseSucceedsAtOnce) {
    test::FakeCamera camera(8, 8, ZI_BAYER_8);
    CameraRecord record("k", &camera.camera, 1, makeSteadyClock());
    EXPECT_TRUE(PauseStreamThreads(record, true));
    ResumeStreamThreads(record, true);
}

// A display thread held by the display-suspended option counts as parked, and a resume leaves
// it held instead of waking it.
TEST(PauseHandshake, AHeldDisplayThreadCountsAsParkedAndStaysHeld) {
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, 32, 24));
    ASSERT_TRUE(cam.record);
    DisplayThread& display = *cam.record->displayThread;
    display.park.setHeld(true);
    display.wake();
    for (int round = 0; round < 2; ++round) { // the second pause reuses what the first left
        ASSERT_TRUE(PauseStreamThreads(*cam.record, true));
        ResumeStreamThreads(*cam.record, true);
        EXPECT_TRUE(display.park.held());
    }
    const TVN_HWND window = zi::xwindow::createMemoryWindow(32, 24, 32);
    ASSERT_EQ(tvn_StartVideoStream(cam.key(), window), 1);
    ASSERT_TRUE(eventually([&] { return capturedFrames(*cam.record) >= 3; }));
    EXPECT_EQ(zi::xwindow::memoryWindowDrawCount(window), 0u); // held: nothing drawn
    display.park.setHeld(false);
    display.wake();
    ASSERT_TRUE(eventually([&] { return zi::xwindow::memoryWindowDrawCount(window) >= 1; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    zi::xwindow::destroyMemoryWindow(window);
}

TEST(ColourSource, FollowsTheLastConnectedCameraAndIsOffWithoutOne) {
    CCameraDllApp app;
    test::FakeCamera camera(8, 8, ZI_BAYER_8);
    auto record = std::make_shared<CameraRecord>("k", &camera.camera, 1, app.clock());
    {
        std::lock_guard lock(record->settingsLock);
        record->colour.gammaOn = true;
        record->colour.colorOn = true;
    }
    EXPECT_FALSE(app.colourSourceSettings().gammaOn);
    app.setColourSource(record);
    EXPECT_TRUE(app.colourSourceSettings().gammaOn);
    EXPECT_TRUE(app.colourSourceSettings().colorOn);
    record.reset(); // the search that drops the records
    EXPECT_FALSE(app.colourSourceSettings().gammaOn);
    EXPECT_FALSE(app.colourSourceSettings().colorOn);
}

} // namespace
} // namespace ravicam
