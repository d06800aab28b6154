// The grab thread: when it grabs, what it hands over, and that stopping it is bounded.
#include "shell/camera_grab.h"

#include "fake_camera.h"
#include "testsupport/simulated_camera.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace zi::shell;
using livetest::FakeCamera;

namespace {

class GrabThread : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(exchange.Allocate(fake.sensor.bufferSize)); }
    void TearDown() override {
        flags.running = false;
        fake.setBlocking(false);
        grabber.Join(std::chrono::seconds(10));
    }
    bool take() { return exchange.FrameExchangeSwap(reader, false); }

    FakeCamera fake{32, 16};
    FrameExchange exchange;
    StreamFlags flags;
    std::mutex cameraLock;
    CCamera grabber;
    RawFrame* reader = exchange.ReaderBuffer();
};

} // namespace

TEST_F(GrabThread, GrabsOnlyWithoutHoldPauseOrLostOutput) {
    struct Case {
        bool hold, paused, output;
        bool grabs;
    };
    const Case cases[] = {
        {false, false, true, true},   {true, false, true, false}, {false, true, true, false},
        {false, false, false, false}, {true, true, false, false},
    };
    // Start binds the thread to the camera; with the run flag clear it ends at once, and the
    // rounds below run on this thread.
    ASSERT_TRUE(grabber.Start(&fake.camera, exchange, flags, cameraLock));
    ASSERT_TRUE(grabber.Join(std::chrono::seconds(5)));
    for (const Case& c : cases) {
        const int before = fake.grabs.load();
        grabber.grabHold = c.hold;
        flags.paused = c.paused;
        grabber.outputEnabled = c.output;
        grabber.Wake(); // an idle round returns at once instead of sleeping out its bound
        grabber.GrabRound();
        EXPECT_EQ(fake.grabs.load() - before, c.grabs ? 1 : 0)
            << "hold " << c.hold << " paused " << c.paused << " output " << c.output;
        EXPECT_EQ(take(), c.grabs);
    }
}

TEST_F(GrabThread, FailedGrabsAreCountedAndHandedOverOnlyWhenAccepted) {
    ASSERT_TRUE(grabber.Start(&fake.camera, exchange, flags, cameraLock));
    ASSERT_TRUE(grabber.Join(std::chrono::seconds(5)));

    fake.result = ZI_GRAB_SHORT_FRAME;
    grabber.GrabRound();
    grabber.GrabRound();
    EXPECT_FALSE(take());
    EXPECT_EQ(grabber.failedGrabTimer.GetStampCount(), 2u);
    EXPECT_EQ(grabber.errorTimer.GetStampCount(), 2u);

    grabber.acceptFailedFrames = true;
    grabber.GrabRound();
    ASSERT_TRUE(take());
    EXPECT_EQ(reader->grabResult, ZI_GRAB_SHORT_FRAME);
    // Handed over, then counted as a failure.
    EXPECT_EQ(grabber.failedGrabTimer.GetStampCount(), 1u);

    grabber.acceptFailedFrames = false;
    fake.result = 0;
    grabber.GrabRound();
    ASSERT_TRUE(take());
    EXPECT_EQ(reader->grabResult, 0);
    EXPECT_EQ(grabber.failedGrabTimer.GetStampCount(), 0u); // a good frame starts it again
    EXPECT_EQ(grabber.errorTimer.GetStampCount(), 3u);
}

// A board that keeps failing the same way is told once, however often the stream starts again
// over it (a zoom, a page's stop bracket, Stop and Play); a good frame ends that silence, and
// the next one is told again.
TEST_F(GrabThread, ASilenceIsToldOnceAcrossRestartsOfTheStream) {
    std::vector<std::string> told;
    grabber.reportSilence = [&told](const std::string& text) { told.push_back(text); };
    grabber.sleepFor = [](std::chrono::milliseconds) {};
    const auto failingRun = [&] {
        ASSERT_TRUE(grabber.Start(&fake.camera, exchange, flags, cameraLock));
        ASSERT_TRUE(grabber.Join(std::chrono::seconds(5))); // not running: rounds by hand
        fake.result = ZI_GRAB_SHORT_FRAME;
        for (unsigned round = 0; round < CCamera::kSilentAfterFailedGrabs + 2; ++round)
            grabber.GrabRound();
        EXPECT_TRUE(grabber.boardSilent.load());
    };
    failingRun();
    failingRun();
    failingRun();
    EXPECT_EQ(told.size(), 1u);

    fake.result = 0;
    grabber.GrabRound();
    EXPECT_FALSE(grabber.boardSilent.load());
    failingRun();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], told[0]);
}

// The sensor's frame grows while streaming (a size change while paused): the thread's buffer
// grows with it and the frame carries its own geometry, instead of overrunning a buffer made
// for the old size.
TEST_F(GrabThread, ALargerFrameGetsABufferOfItsSize) {
    ASSERT_TRUE(grabber.Start(&fake.camera, exchange, flags, cameraLock));
    ASSERT_TRUE(grabber.Join(std::chrono::seconds(5)));
    fake.sensor.width = 64;
    fake.sensor.height = 40;
    fake.sensor.bufferSize = 64 * 40;
    grabber.GrabRound();
    ASSERT_TRUE(take());
    EXPECT_EQ(fake.lastLength.load(), 64u * 40u);
    EXPECT_GE(reader->capacity, 64u * 40u);
    EXPECT_EQ(reader->geometry, (imaging::FrameGeometry{64, 40, ZI_BAYER_8}));
    EXPECT_EQ(reader->bytes[64 * 40 - 1], static_cast<uint8_t>(fake.grabs.load()));
}

// A grab that never returns: stopping gives up after its bound instead of hanging, nothing new
// starts beside the old thread, and once the grab returns the thread is joined and a new start
// works.
TEST_F(GrabThread, StopIsBoundedWhenAGrabBlocks) {
    fake.setBlocking(true);
    flags.running = true;
    ASSERT_TRUE(grabber.Start(&fake.camera, exchange, flags, cameraLock));
    while (fake.entered.load() == 0)
        std::this_thread::yield();
    flags.running = false;
    EXPECT_FALSE(grabber.Join(std::chrono::milliseconds(100)));
    EXPECT_TRUE(grabber.ThreadAlive());
    flags.running = true;
    EXPECT_FALSE(grabber.Start(&fake.camera, exchange, flags, cameraLock));
    flags.running = false;

    fake.setBlocking(false);
    EXPECT_TRUE(grabber.Join(std::chrono::seconds(10)));
    EXPECT_FALSE(grabber.ThreadAlive());
    flags.running = true;
    ASSERT_TRUE(grabber.Start(&fake.camera, exchange, flags, cameraLock));
    while (fake.grabs.load() < 3)
        std::this_thread::yield();
    flags.running = false;
    EXPECT_TRUE(grabber.Join(std::chrono::seconds(10)));
}

TEST_F(GrabThread, RunningThreadWaitsForTheOutputAndResumes) {
    grabber.outputEnabled = false;
    flags.running = true;
    ASSERT_TRUE(grabber.Start(&fake.camera, exchange, flags, cameraLock));
    std::this_thread::sleep_for(CCamera::kIdleSleep * 4);
    EXPECT_EQ(fake.grabs.load(), 0);
    grabber.outputEnabled = true;
    grabber.Wake();
    while (!take())
        std::this_thread::yield();
    EXPECT_GT(fake.grabs.load(), 0);
    flags.running = false;
    EXPECT_TRUE(grabber.Join(std::chrono::seconds(10)));
}

// Paused, the thread sleeps until it is woken instead of looking at its flags again and again
// (seen in how its sleeps ended, not in time taken); a wake resumes grabbing at once, and a
// stop ends a sleep.
TEST_F(GrabThread, APausedThreadSleepsUntilWoken) {
    const auto idleSleeps = [&](uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (grabber.Idle().started < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    };
    // Only a wake ends a sleep now, however long the test is kept from giving it.
    grabber.idleBoundMs = 3'600'000;
    flags.paused = true;
    flags.running = true;
    ASSERT_TRUE(grabber.Start(&fake.camera, exchange, flags, cameraLock));
    ASSERT_TRUE(idleSleeps(1));
    // A thread that polled every kIdleSleep would have looked several times by now.
    std::this_thread::sleep_for(CCamera::kIdleSleep * 4);
    CCamera::IdleCounts counts = grabber.Idle();
    EXPECT_EQ(counts.started, 1u);
    EXPECT_EQ(counts.byWake + counts.byTimeOut, 0u);
    EXPECT_EQ(fake.grabs.load(), 0);

    flags.paused = false;
    grabber.Wake();
    while (!take())
        std::this_thread::yield();
    counts = grabber.Idle();
    EXPECT_EQ(counts.byWake, 1u);
    EXPECT_EQ(counts.byTimeOut, 0u);

    flags.paused = true;
    ASSERT_TRUE(idleSleeps(2));
    flags.running = false;
    grabber.Wake();
    ASSERT_TRUE(grabber.Join(std::chrono::seconds(10)));
    EXPECT_EQ(grabber.Idle().byWake, 2u);
}

namespace {

// The grab thread on a simulated board, round by round.
class GrabThreadOnABoard : public ::testing::Test {
protected:
    void Open(const std::string& file, const zi::sim::BoardConfig& config) {
        std::string error;
        sim = zi::testsupport::SimulatedCamera::Open(file, error, config);
        ASSERT_TRUE(sim) << error;
        sim->board()->setTimeout(std::chrono::milliseconds(30));
        ASSERT_TRUE(exchange.Allocate(sim->camera()->sensor->bufferSize));
        ASSERT_TRUE(grabber.Start(sim->camera(), exchange, flags, cameraLock));
        ASSERT_TRUE(grabber.Join(std::chrono::seconds(5))); // not running: rounds by hand
    }
    uint32_t frameNumber() {
        zi_transportStatus_t status{};
        EXPECT_EQ(sim->camera()->getTransportStatus(sim->camera(), &status), 0);
        return status.frameNumber;
    }

    std::unique_ptr<zi::testsupport::SimulatedCamera> sim;
    FrameExchange exchange;
    StreamFlags flags;
    std::mutex cameraLock;
    CCamera grabber;
};

} // namespace

// ZI-S111 frames come in three transfers; every fourth frame one of them stalls. The picture
// keeps coming: each stall drops one frame (counted), the next round hands over a whole frame
// again, and the frames between stalls come with consecutive numbers.
TEST_F(GrabThreadOnABoard, AStalledChunkDropsOneFrameAndThePictureGoesOn) {
    zi::sim::BoardConfig config;
    config.productVersion = 200; // transfers of 3,145,728 bytes
    config.faults.stallEvery = 4;
    Open("ZI-S111.sdat", config);
    uint32_t last = 0;
    uint64_t handed = 0;
    for (int round = 0; round < 10; ++round) {
        const uint64_t failedBefore = grabber.errorTimer.GetStampCount();
        grabber.GrabRound();
        if (grabber.errorTimer.GetStampCount() != failedBefore)
            continue;
        ++handed;
        const uint32_t number = frameNumber();
        if (last != 0) {
            EXPECT_LE(number, last + 3) << "round " << round;
        }
        last = number;
    }
    // Frames 4, 8 and 12 stall; the rounds after them realign past the frame that follows.
    EXPECT_EQ(grabber.errorTimer.GetStampCount(), 3u);
    EXPECT_EQ(grabber.framesHandedOver.load(), handed);
    EXPECT_EQ(handed, 7u);
    EXPECT_EQ(grabber.transportRestarts.load(), 0u);
}

// A board that delivers nothing for seven reads: every third failed round in a row opens the
// transport again, and frames come again once the board delivers.
TEST_F(GrabThreadOnABoard, FailedRoundsInARowRestartTheTransport) {
    Open("ZI-S110.sdat", {});
    sim->board()->stallBulkReads(7);
    for (int round = 0; round < 8; ++round)
        grabber.GrabRound();
    EXPECT_EQ(grabber.errorTimer.GetStampCount(), 7u);
    EXPECT_EQ(grabber.transportRestarts.load(), 2u);
    EXPECT_EQ(grabber.framesHandedOver.load(), 1u);
    EXPECT_EQ(grabber.failedGrabTimer.GetStampCount(), 0u);
}
