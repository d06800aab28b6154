// Camera look-up, the triple buffer under concurrent use, and parking of worker threads.
#include "camera_dll_app.h"
#include "camera_record.h"
#include "fake_camera.h"
#include "park_gate.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace ravicam {
namespace {

TEST(CameraRegistry, KeysAreComparedExactlyAndIndicesStaySorted) {
    CCameraDllApp app;
    test::FakeCamera camera(8, 8, ZI_BAYER_8);
    auto upper = std::make_shared<CameraRecord>("TVNQT1M001[1]", &camera.camera, 1, app.clock());
    auto lower = std::make_shared<CameraRecord>("tvnqt1m001[1]", &camera.camera, 1, app.clock());
    ASSERT_TRUE(app.addCamera(7, upper));
    ASSERT_TRUE(app.addCamera(2, lower));
    EXPECT_FALSE(app.addCamera(7, lower));
    EXPECT_EQ(app.cameraIndices(), (std::vector<uint16_t>{2, 7}));
    EXPECT_EQ(app.findCamera("TVNQT1M001[1]"), upper);
    EXPECT_EQ(app.findCamera("tvnqt1m001[1]"), lower);
    EXPECT_EQ(app.findCamera("TVNQT1M001[2]"), nullptr);
    EXPECT_EQ(app.findCamera(nullptr), nullptr);
    app.dropAllCameras();
    EXPECT_EQ(app.findCamera("TVNQT1M001[1]"), nullptr);
    EXPECT_TRUE(app.cameraIndices().empty());
}

TEST(CameraRegistry, CpuCountComesFromTheEnvironmentInEightBits) {
    ::setenv("NUMBER_OF_PROCESSORS", "258", 1);
    CCameraDllApp app;
    app.InitInstance();
    EXPECT_EQ(app.cpuCount, 2);
    ::unsetenv("NUMBER_OF_PROCESSORS");
    CCameraDllApp none;
    none.InitInstance();
    EXPECT_EQ(none.cpuCount, 0);
    EXPECT_NE(none.workBuffer1, nullptr);
    none.ExitInstance();
    app.ExitInstance();
}

// A consumer must never see a cell the producer is still writing: every frame it takes is
// uniform and newer than the previous one.
TEST(TripleBuffer, ConsumerNeverSeesATornFrame) {
    test::FakeCamera camera(64, 16, ZI_BAYER_8);
    CameraRecord record("k", &camera.camera, 1, makeSteadyClock());
    constexpr size_t kBytes = 1024;
    for (FrameCell& cell : record.cells) {
        cell.buffer = allocateBuffer(kBytes);
        cell.capacity = kBytes;
        std::memset(cell.buffer.get(), 0, kBytes);
    }
    // Every word of a frame holds its number, so a torn frame shows two numbers and a frame
    // taken twice shows no progress.
    constexpr uint32_t kFrames = 20000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (uint32_t n = 1; n <= kFrames; ++n) {
            auto* words = reinterpret_cast<uint32_t*>(record.captureCell->buffer.get());
            std::fill(words, words + kBytes / 4, n);
            record.SwapLatestFrame(record.captureCell, 1);
        }
        done = true;
    });
    int taken = 0, torn = 0, stale = 0;
    uint32_t last = 0;
    for (;;) {
        // Read before the swap: once the producer is done, one more swap still finds its
        // newest frame, so the loop never ends without it.
        const bool finished = done.load();
        if (record.SwapLatestFrame(record.displayCell, 2) == 0) {
            if (finished)
                break;
            std::this_thread::yield();
            continue;
        }
        const auto* words = reinterpret_cast<const uint32_t*>(record.displayCell->buffer.get());
        ++taken;
        if (!std::all_of(words, words + kBytes / 4, [&](uint32_t w) { return w == words[0]; }))
            ++torn;
        if (words[0] <= last)
            ++stale;
        last = words[0];
    }
    producer.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(last, kFrames); // the newest frame is never lost
    EXPECT_EQ(record.SwapLatestFrame(record.displayCell, 3), 0);
}

TEST(ParkGate, ParksUntilReleasedAndIgnoresALatePause) {
    test::VirtualClock clock;
    ParkGate gate;
    // Normal pause: the worker parks while asked and runs on after the release.
    gate.requestPark();
    std::thread worker([&] { gate.stopWhileAsked(); });
    EXPECT_TRUE(gate.waitParked(clock, 5000));
    gate.release();
    worker.join();

    // The worker is busy past the time-out; the requester lets go; the pause that reaches the
    // worker afterwards must not park it.
    gate.requestPark();
    clock.setAutoAdvance(100);
    EXPECT_FALSE(gate.waitParked(clock, 5000));
    clock.setAutoAdvance(0);
    gate.release();
    gate.stopWhileAsked(); // returns at once
    EXPECT_FALSE(gate.stopAsked());
}

// Two application threads park the same worker: it stays parked until both have let go, so
// neither works beside it after the other is done.
TEST(ParkGate, OverlappingPausesKeepTheWorkerParkedUntilTheLastLetsGo) {
    test::VirtualClock clock;
    ParkGate gate;
    std::atomic<bool> running{false};
    gate.requestPark(); // the first requester
    std::thread worker([&] {
        gate.stopWhileAsked();
        running = true;
    });
    ASSERT_TRUE(gate.waitParked(clock, 60000));
    gate.requestPark(); // the second finds it parked at once
    EXPECT_TRUE(gate.waitParked(clock, 0));
    gate.release(); // the first is done
    EXPECT_TRUE(gate.waitParked(clock, 0));
    EXPECT_TRUE(gate.stopAsked());
    EXPECT_FALSE(running.load());
    gate.release(); // the second is done
    worker.join();
    EXPECT_TRUE(running.load());
}

// A hold counts as parked only once the worker stopped in it: a worker still busy with a frame
// when the hold was set would otherwise run beside a change that thinks it parked. A park and a
// hold each keep the worker stopped until both are gone.
TEST(ParkGate, AHeldWorkerCountsAsParkedOnceInItsHoldAndStaysHeldAfterARelease) {
    test::VirtualClock clock;
    clock.setAutoAdvance(10);
    ParkGate gate;
    gate.setHeld(true);
    gate.requestPark();
    EXPECT_FALSE(gate.waitParked(clock, 50)); // busy, not yet in its hold
    std::atomic<bool> released{false};
    std::thread worker([&] {
        gate.stopWhileAsked();
        released = true;
    });
    EXPECT_TRUE(gate.waitParked(clock, 60000));
    gate.release();
    EXPECT_TRUE(gate.held());
    EXPECT_FALSE(released.load());
    // Released from its hold while parked again: it stays parked.
    gate.requestPark();
    gate.setHeld(false);
    EXPECT_TRUE(gate.waitParked(clock, 0));
    EXPECT_FALSE(released.load());
    gate.release();
    worker.join();
    EXPECT_TRUE(released.load());
}

} // namespace
} // namespace ravicam
