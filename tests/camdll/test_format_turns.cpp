// Calls of several application threads on one camera meet, with the simulated board holding a
// request of the one that runs: a format change, a quick snapshot and a stream start wait for
// each other; a stop made while a snapshot has stopped the stream keeps it stopped.
#include "Ravicam.h"
#include "format_test_support.h"
#include "sim_camera.h"
#include "video_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace ravicam {
namespace {

using test::boardWindow;
using test::CallbackLog;
using test::eventually;
using test::SimCamera;
using test::smallQuintar;

// The buffers of the three frame cells, read as the exchange writes them.
std::array<const uint8_t*, 3> cellBuffers(CameraRecord& record) {
    std::lock_guard lock(record.frameLock);
    return {record.cells[0].buffer.get(), record.cells[1].buffer.get(),
            record.cells[2].buffer.get()};
}

constexpr auto kHeldLongest = std::chrono::seconds(60);

// Lets a thread that is not meant to get anywhere try for a while; the test then checks that it
// did not (a working change or snapshot would have ended long before).
void giveEveryChance(const std::atomic<int>& result) {
    for (int i = 0; i < 100 && result.load() == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A quick snapshot grabs on one application thread (the board holds the restart that begins its
// grab); a format change on another waits for it: no cell is exchanged and no window register
// written until the grab is done, and the snapshot keeps its frame of the old size.
TEST(FormatTurns, AChangeWaitsForTheGrabOfAQuickSnapshot) {
    SimCamera cam(smallQuintar("ZS1M200", 64, 48));
    ASSERT_TRUE(cam.record);
    const std::array<const uint8_t*, 3> before = cellBuffers(*cam.record);
    const SensorWindow oldWindow = boardWindow(*cam.board);
    std::vector<uint8_t> raw(64 * 48, 0xA5);
    std::atomic<int> snapshot{-1}, change{-1};
    cam.board->holdNextRequest(0xFB); // the restart write of the snapshot's grab
    std::thread snapper([&] {
        unsigned int format = 0;
        snapshot = tvn_SnapshotImage2QuickNext(cam.key(), 0, raw.data(), &format, 0);
    });
    const bool held =
        cam.board->waitForHeldRequest(std::chrono::steady_clock::now() + kHeldLongest);
    std::thread changer([&] { change = tvn_SetVideoFormat(cam.key(), 32, 24); });
    giveEveryChance(change);
    const bool cellsKept = cellBuffers(*cam.record) == before;
    const bool windowKept = boardWindow(*cam.board) == oldWindow;
    const int changeDuringGrab = change.load();
    cam.board->releaseHeldRequest();
    snapper.join();
    changer.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(cellsKept);
    EXPECT_TRUE(windowKept);
    EXPECT_EQ(changeDuringGrab, -1);
    EXPECT_EQ(snapshot.load(), 1);
    EXPECT_EQ(change.load(), 1);
    EXPECT_NE(cellBuffers(*cam.record), before);
    // The snapshot's frame is one of the old size: it filled the whole buffer.
    EXPECT_LT(std::count(raw.begin() + 32 * 24, raw.end(), 0xA5), (64 * 48 - 32 * 24) / 2);
    EXPECT_EQ(cam.width(), 32);
}

// The other way round: while a format change is under way (the board holds its first window
// write), a quick snapshot and a stream start on other threads wait for it, and then take
// frames of the new size.
TEST(FormatTurns, ASnapshotAndAStreamStartWaitForAChange) {
    CallbackLog log;
    SimCamera cam(smallQuintar("ZS1M200", 64, 48));
    ASSERT_TRUE(cam.record);
    std::vector<uint8_t> raw(64 * 48, 0xA5);
    std::atomic<int> change{-1}, snapshot{-1}, start{-1};
    cam.board->holdNextRequest(0xFB);
    std::thread changer([&] { change = tvn_SetVideoFormat(cam.key(), 32, 24); });
    const bool held =
        cam.board->waitForHeldRequest(std::chrono::steady_clock::now() + kHeldLongest);
    std::thread snapper([&] {
        unsigned int format = 0;
        snapshot = tvn_SnapshotImage2QuickNext(cam.key(), 0, raw.data(), &format, 0);
    });
    std::thread starter([&] {
        start = tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log);
    });
    giveEveryChance(snapshot);
    giveEveryChance(start);
    const int snapshotDuringChange = snapshot.load();
    const int startDuringChange = start.load();
    const size_t framesDuringChange = log.size();
    cam.board->releaseHeldRequest();
    changer.join();
    snapper.join();
    starter.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(snapshotDuringChange, -1);
    EXPECT_EQ(startDuringChange, -1);
    EXPECT_EQ(framesDuringChange, 0u);
    EXPECT_EQ(change.load(), 1);
    EXPECT_EQ(snapshot.load(), 1);
    ASSERT_EQ(start.load(), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 2; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(log.last(), 32 * 24);
    // The snapshot's frame is one of the new size: the rest of the buffer is as it was.
    EXPECT_LT(std::count(raw.begin(), raw.begin() + 32 * 24, 0xA5), 32 * 24 / 2);
    EXPECT_EQ(std::count(raw.begin() + 32 * 24, raw.end(), 0xA5), 64 * 48 - 32 * 24);
}

// A snapshot stops the stream for its frame and starts it again afterwards; the application
// stops the stream meanwhile (the board holds the snapshot's first register write). The stop
// wins: the snapshot is taken, and no stream runs or is started afterwards.
TEST(FormatTurns, AStopDuringASnapshotKeepsTheStreamStopped) {
    CallbackLog log;
    SimCamera cam(smallQuintar("ZS1M200", 64, 48));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 2; }));
    std::vector<uint8_t> raw(64 * 48, 0);
    std::atomic<int> snapshot{-1};
    cam.board->holdNextRequest(0xFB); // the read mode the snapshot writes
    std::thread snapper([&] {
        unsigned int format = 0;
        snapshot = tvn_SnapshotImage2(cam.key(), 0, raw.data(), &format);
    });
    const bool held =
        cam.board->waitForHeldRequest(std::chrono::steady_clock::now() + kHeldLongest);
    const int stopped = tvn_StopVideoStream(cam.key());
    cam.board->releaseHeldRequest();
    snapper.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(snapshot.load(), 1);
    EXPECT_FALSE(cam.record->streamStarted());
}

} // namespace
} // namespace ravicam
