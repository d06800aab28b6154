// Snapshots in virtual time on a simulated ZS1M200 board: the frame after the restart, the
// timing, the trigger wait and its bound, the quick snapshot, and the sensor left as found.
#include "Ravicam.h"
#include "sim_camera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace ravicam {
namespace {

using test::eventually;
using test::SimCamera;
using test::smallQuintar;

constexpr int kWidth = 64, kHeight = 48;
constexpr uint16_t kSnapshotBit = 0x0100;

// Grabs and register writes as they pass the camera's operations (forwarded unchanged). A grab
// notes the frame number of the frame's trailer; one on the test's own thread keeps its pixels.
struct OperationLog {
    struct Grab {
        bool caller = false;
        uint16_t frameNumber = 0;
        std::vector<uint8_t> pixels;
    };
    struct Write {
        bool caller = false;
        uint8_t reg = 0;
        uint16_t value = 0;
        uint64_t framesSent = 0; // by the board before the write
    };
    std::mutex mutex;
    std::vector<Grab> grabs;
    std::vector<Write> writes;

    void clear() {
        std::lock_guard lock(mutex);
        grabs.clear();
        writes.clear();
    }
    std::vector<Grab> callerGrabs() {
        std::lock_guard lock(mutex);
        std::vector<Grab> mine;
        for (const Grab& grab : grabs)
            if (grab.caller)
                mine.push_back(grab);
        return mine;
    }
    std::vector<Write> callerWritesOf(uint8_t reg) {
        std::lock_guard lock(mutex);
        std::vector<Write> mine;
        for (const Write& write : writes)
            if (write.caller && write.reg == reg)
                mine.push_back(write);
        return mine;
    }
};

OperationLog* activeLog = nullptr;
zi::sim::SimBoard* loggedBoard = nullptr;
// The thread the snapshot runs on.
std::atomic<std::thread::id> callerThread;
uint16_t (*realGrab)(_zi_camera_t*, uint8_t*, uint32_t) = nullptr;
uint16_t (*realWrite)(_zi_camera_t*, uint8_t, uint8_t, uint16_t) = nullptr;

uint16_t loggingGrab(_zi_camera_t* camera, uint8_t* buffer, uint32_t length) {
    const uint16_t result = realGrab(camera, buffer, length);
    if (result == ZI_CAMERA_SUCCESS) {
        const zi_sensor_t& s = *camera->sensor;
        OperationLog::Grab grab;
        grab.caller = std::this_thread::get_id() == callerThread;
        const uint8_t* trailer = buffer + s.bufferSize - 512;
        grab.frameNumber = static_cast<uint16_t>(trailer[14] << 8 | trailer[15]);
        if (grab.caller)
            grab.pixels.assign(buffer, buffer + s.width * s.height * s.pixelBytes);
        std::lock_guard lock(activeLog->mutex);
        activeLog->grabs.push_back(std::move(grab));
    }
    return result;
}

uint16_t loggingWrite(_zi_camera_t* camera, uint8_t shipAddr, uint8_t reg, uint16_t value) {
    OperationLog::Write write{std::this_thread::get_id() == callerThread, reg, value,
                              loggedBoard->framesSent()};
    {
        std::lock_guard lock(activeLog->mutex);
        activeLog->writes.push_back(write);
    }
    return realWrite(camera, shipAddr, reg, value);
}

// A camera with its grab and write operations logged, installed before any stream runs.
class SnapshotCamera {
public:
    SnapshotCamera() : cam(smallQuintar("ZS1M200", kWidth, kHeight)) {
        EXPECT_TRUE(cam.record);
        activeLog = &log;
        loggedBoard = cam.board.get();
        callerThread = std::this_thread::get_id();
        realGrab = cam.camera->grabFrame;
        realWrite = cam.camera->writeRegister;
        cam.camera->grabFrame = loggingGrab;
        cam.camera->writeRegister = loggingWrite;
    }
    ~SnapshotCamera() {
        cam.camera->grabFrame = realGrab;
        cam.camera->writeRegister = realWrite;
    }
    uint16_t readMode() { return cam.board->sensorRegister("READ_MODE1_REG"); }

    SimCamera cam;
    OperationLog log;
};

struct FrameCount {
    std::atomic<int> frames{0};
    static void onFrame(char*, int, unsigned char*, int, int, void* user) {
        ++static_cast<FrameCount*>(user)->frames;
    }
};

// The snapshot stops the stream, takes the frame the sensor sends after its restart, and the
// stream goes on with the read mode it had.
TEST(Snapshot, FromAStreamTakesTheFrameAfterTheRestartAndTheStreamResumes) {
    FrameCount count;
    SnapshotCamera s;
    char* key = s.cam.key();
    ASSERT_EQ(tvn_StartVideoStream3(key, 0, FrameCount::onFrame, TVN_OUT_RAW, &count), 1);
    ASSERT_TRUE(eventually([&] { return count.frames.load() >= 3; }));
    const uint16_t readMode = s.readMode();
    std::vector<uint8_t> raw(kWidth * kHeight);
    unsigned int format = 0;
    ASSERT_EQ(tvn_SnapshotImage2(key, 0, raw.data(), &format), 1);
    EXPECT_EQ(format, static_cast<unsigned int>(TVN_RAW_BAYER8));

    const std::vector<OperationLog::Write> restarts = s.log.callerWritesOf(0x0B);
    const std::vector<OperationLog::Grab> grabs = s.log.callerGrabs();
    ASSERT_EQ(restarts.size(), 1u);
    ASSERT_EQ(grabs.size(), 6u); // five of the running mode, then the snapshot
    EXPECT_EQ(grabs.back().frameNumber, restarts[0].framesSent + 1);
    EXPECT_EQ(grabs.back().pixels, raw);
    // Out of snapshot mode, into it, and back to what the stream ran with.
    const std::vector<OperationLog::Write> modes = s.log.callerWritesOf(0x1E);
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].value & kSnapshotBit, 0);
    EXPECT_EQ(modes[1].value & kSnapshotBit, kSnapshotBit);
    EXPECT_EQ(modes[2].value, readMode);
    EXPECT_EQ(s.readMode(), readMode);

    const int before = count.frames.load();
    ASSERT_TRUE(eventually([&] { return count.frames.load() >= before + 3; }));
    EXPECT_TRUE(s.cam.record->streaming.load());
    ASSERT_EQ(tvn_StopVideoStream(key), 1);
}

struct TimingCase {
    const char* name;
    int fixedTiming;
    uint16_t shutterWidth; // INTEG_TIME_REG; a row of 548 clocks on the 64-pixel window
    uint32_t delayMs;
    size_t flushGrabs;
};

class SnapshotTiming : public ::testing::TestWithParam<TimingCase> {};

// The sensor is given the exposure and 10 ms (at least 25 ms) to change modes, and the frames
// of the old mode are dropped: 5 below 150 ms, 4 below 200, 3 below 300, else 2.
TEST_P(SnapshotTiming, WaitsAndFlushesByTheExposure) {
    const TimingCase c = GetParam();
    SnapshotCamera s;
    char* key = s.cam.key();
    ASSERT_EQ(tvn_SetMiscOption(key, TVN_OPT_FIXED_SNAPSHOT_TIMING, c.fixedTiming), 1);
    ASSERT_EQ(tvn_WriteCameraOneRegister(key, 0x09, c.shutterWidth), 1);
    ASSERT_EQ(tvn_WriteCameraOneRegister(key, 0x0C, 0), 1);
    const int sleepsBefore = s.cam.clock->sleepsOf(c.delayMs);
    s.log.clear();
    std::vector<uint8_t> raw(kWidth * kHeight);
    ASSERT_EQ(tvn_SnapshotImage2(key, 0, raw.data(), nullptr), 1);
    EXPECT_EQ(s.cam.clock->sleepsOf(c.delayMs) - sleepsBefore, 2);
    EXPECT_EQ(s.log.callerGrabs().size(), c.flushGrabs + 1);
}

INSTANTIATE_TEST_SUITE_P(Exposures, SnapshotTiming,
                         ::testing::Values(TimingCase{.name = "fixed",
                                                      .fixedTiming = 1,
                                                      .shutterWidth = 21898,
                                                      .delayMs = 25,
                                                      .flushGrabs = 5},
                                           // 100 x 548 - 180 clocks: 1.14 ms
                                           TimingCase{.name = "short",
                                                      .fixedTiming = 0,
                                                      .shutterWidth = 100,
                                                      .delayMs = 25,
                                                      .flushGrabs = 5},
                                           // 15000 x 548 - 180 clocks: 171.2 ms
                                           TimingCase{.name = "medium",
                                                      .fixedTiming = 0,
                                                      .shutterWidth = 15000,
                                                      .delayMs = 181,
                                                      .flushGrabs = 4},
                                           // 21898 x 548 - 180 clocks: 249.998 ms
                                           TimingCase{.name = "long",
                                                      .fixedTiming = 0,
                                                      .shutterWidth = 21898,
                                                      .delayMs = 259,
                                                      .flushGrabs = 3}),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                             return std::string(info.param.name);
                         });

// With the trigger wait only a grab that waited more than 3 s counts. Frames that come every
// 100 ms never do: the wait ends at its bound (30 s) instead of going on for ever.
TEST(Snapshot, TriggerWaitFailsAtItsBoundWhenTheTriggersComeTooSoon) {
    SnapshotCamera s;
    char* key = s.cam.key();
    s.cam.board->setTimeout(std::chrono::seconds(20));
    ASSERT_EQ(tvn_SetMiscOption(key, TVN_OPT_TRIGGER_WAIT, 1), 1);
    const uint16_t readMode = s.readMode();
    std::vector<uint8_t> raw(kWidth * kHeight);
    std::atomic<int> result{-1};
    const uint32_t start = s.cam.clock->tickMs();
    std::thread snapshot([&] { result = tvn_SnapshotImage2(key, 0, raw.data(), nullptr); });
    while (result.load() < 0) {
        if ((s.readMode() & kSnapshotBit) == 0) { // not yet waiting for triggers
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const uint64_t sent = s.cam.board->framesSent();
        s.cam.clock->advance(100);
        s.cam.board->withOutputModel([](zi::sim::OutputModel& model) { model.triggerSnapshot(); });
        // One frame a trigger, so no grab spans more than two of these steps.
        while (result.load() < 0 && s.cam.board->framesSent() == sent)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    snapshot.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_GE(s.cam.clock->tickMs() - start, 30000u);
    EXPECT_LT(s.cam.clock->tickMs() - start, 40000u);
    EXPECT_EQ(s.readMode(), readMode);
}

TEST(Snapshot, TriggerWaitTakesAFrameTriggeredAfterThreeAndAHalfSeconds) {
    SnapshotCamera s;
    char* key = s.cam.key();
    s.cam.board->setTimeout(std::chrono::seconds(20));
    ASSERT_EQ(tvn_SetMiscOption(key, TVN_OPT_TRIGGER_WAIT, 1), 1);
    std::vector<uint8_t> raw(kWidth * kHeight);
    std::atomic<int> result{-1};
    std::thread snapshot([&] {
        callerThread = std::this_thread::get_id();
        result = tvn_SnapshotImage2(key, 0, raw.data(), nullptr);
    });
    int triggers = 0;
    while (result.load() < 0) {
        // The grab waits in snapshot mode; a trigger that comes before its grab began would
        // count as early and is simply tried again.
        if ((s.readMode() & kSnapshotBit) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint64_t sent = s.cam.board->framesSent();
        s.cam.clock->advance(3500);
        s.cam.board->withOutputModel([](zi::sim::OutputModel& model) { model.triggerSnapshot(); });
        ++triggers;
        while (result.load() < 0 && s.cam.board->framesSent() == sent)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    snapshot.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_LE(triggers, 8);
    ASSERT_FALSE(s.log.callerGrabs().empty());
    EXPECT_EQ(s.log.callerGrabs().back().pixels, raw);
    EXPECT_TRUE(s.log.callerWritesOf(0x0B).empty()); // the trigger comes from outside
}

// The quick snapshot keeps the stream, takes extraFrames more frames and keeps the last; the
// capture thread grabs none of them.
TEST(Snapshot, QuickSnapshotWithTwoExtraFramesKeepsTheThird) {
    FrameCount count;
    SnapshotCamera s;
    char* key = s.cam.key();
    ASSERT_EQ(tvn_StartVideoStream3(key, 0, FrameCount::onFrame, TVN_OUT_RAW, &count), 1);
    ASSERT_TRUE(eventually([&] { return count.frames.load() >= 2; }));
    std::vector<uint8_t> raw(kWidth * kHeight);
    EXPECT_EQ(tvn_SnapshotImage2QuickNext(key, 0, raw.data(), nullptr, -1), 0);
    EXPECT_EQ(tvn_SnapshotImage2QuickNext(key, 0, raw.data(), nullptr, 65536), 0);
    EXPECT_EQ(tvn_SnapshotImage2QuickNext(key, 0, nullptr, nullptr, 0), 0); // nowhere to go
    unsigned int format = 0;
    ASSERT_EQ(tvn_SnapshotImage2QuickNext(key, 0, raw.data(), &format, 2), 1);
    EXPECT_EQ(format, static_cast<unsigned int>(TVN_RAW_BAYER8));
    const std::vector<OperationLog::Grab> grabs = s.log.callerGrabs();
    ASSERT_EQ(grabs.size(), 3u);
    EXPECT_EQ(grabs[2].pixels, raw);
    EXPECT_EQ(s.log.callerWritesOf(0x0B).size(), 3u);
    const int before = count.frames.load();
    ASSERT_TRUE(eventually([&] { return count.frames.load() >= before + 2; }));
    ASSERT_EQ(tvn_StopVideoStream(key), 1);
}

// A shutter snapshot runs its first frame with a dummy shutter and keeps the second; the read
// mode (global reset, bulb) and the shutter are as before for the stream that follows.
TEST(Snapshot, AShutterSnapshotLeavesReadModeAndShutterAsItFoundThem) {
    SnapshotCamera s;
    char* key = s.cam.key();
    ASSERT_EQ(tvn_SetMiscOption(key, TVN_OPT_SHUTTER_SNAPSHOT, 1), 1);
    ASSERT_EQ(tvn_SetMiscOption(key, TVN_OPT_FIXED_SNAPSHOT_TIMING, 1), 1);
    ASSERT_EQ(tvn_WriteCameraOneRegister(key, 0x09, 300), 1);
    ASSERT_EQ(tvn_WriteCameraOneRegister(key, 0x0C, 5), 1);
    const uint16_t readMode = s.readMode();
    std::vector<uint8_t> raw(kWidth * kHeight);
    s.log.clear();
    ASSERT_EQ(tvn_SnapshotImage2(key, 0, raw.data(), nullptr), 1);
    const std::vector<OperationLog::Write> shutters = s.log.callerWritesOf(0x09);
    ASSERT_GE(shutters.size(), 3u);
    EXPECT_EQ(shutters[0].value, 0x0700);
    EXPECT_EQ(shutters.back().value, 300); // put back
    const std::vector<OperationLog::Grab> grabs = s.log.callerGrabs();
    ASSERT_EQ(grabs.size(), 5u + 2u);
    EXPECT_EQ(grabs.back().pixels, raw);
    bool globalResetAndBulb = false;
    for (const OperationLog::Write& mode : s.log.callerWritesOf(0x1E))
        globalResetAndBulb = globalResetAndBulb || (mode.value & 0x0600) == 0x0600;
    EXPECT_TRUE(globalResetAndBulb);
    EXPECT_EQ(s.readMode(), readMode);
    EXPECT_EQ(s.cam.board->sensorRegister("INTEG_TIME_REG"), 300);
    EXPECT_EQ(s.cam.board->sensorRegister("SHUTTER_DELAY_REG"), 5);
}

TEST(Snapshot, ToARawFileNeedsItsFormatOutAndWritesTheFrame) {
    SnapshotCamera s;
    char* key = s.cam.key();
    std::vector<uint8_t> raw(kWidth * kHeight);
    unsigned int format = 0;
    const std::string name = ::testing::TempDir() + "ravicam_snapshot_" + std::to_string(getpid());
    EXPECT_EQ(tvn_SnapshotImageA(key, 0, raw.data(), name.c_str(), nullptr), 0);
    EXPECT_EQ(tvn_SnapshotImage2(key, 0, nullptr, nullptr), 0); // no window, no buffer
    ASSERT_EQ(tvn_SnapshotImageA(key, 0, raw.data(), name.c_str(), &format), 1);
    std::ifstream file(name + ".raw", std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
    EXPECT_EQ(written, raw);
    std::remove((name + ".raw").c_str());
}

} // namespace
} // namespace ravicam
