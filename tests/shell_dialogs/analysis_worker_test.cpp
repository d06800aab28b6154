// The analysis worker beside a streaming display thread on a simulated board: the display thread
// fills the copy with each shown picture, the worker measures every new one, and starting and
// stopping while the stream runs ends within the bound, with the copy let go of first.
#include "shell/analysis_worker.h"

#include "../live_video/sim_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace zi::shell;
using livetest::SimDisplay;
using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

using AnalysisOnStream = SimDisplay;

TEST_F(AnalysisOnStream, StartAndStopWhileStreamingEndWithinTheBound) {
    Start();
    ASSERT_TRUE(WaitForFrames(2));
    AnalysisWorker worker;
    for (int round = 0; round < 3; ++round) {
        auto copy = std::make_shared<AnalysisFrameCopy>();
        display.AttachAnalysis(copy);
        std::atomic<int> drawn{0};
        std::atomic<int> badPictures{0};
        AnalysisSettings settings;
        settings.selection = {SelectionMode::Rectangle, 2, 2, 40, 30};
        worker.SetSettings(settings);
        ASSERT_TRUE(worker.Start(copy, [&](const AnalysisFrame& frame) {
            const zi_sensor_t& s = *camera->sensor;
            if (frame.picture.width != static_cast<int>(s.width) ||
                frame.picture.height != static_cast<int>(s.height))
                ++badPictures;
            const LuminanceStats stats = MeasureLuminance(
                frame.picture, AreaOfSelection(frame.settings.selection, frame.picture.width,
                                               frame.picture.height));
            if (stats.pixels != 39u * 29u)
                ++badPictures;
            ++drawn;
        }));
        EXPECT_FALSE(worker.Start(copy, [](const AnalysisFrame&) {}));
        ASSERT_TRUE(waitUntil([&] { return drawn.load() >= 3; }));

        display.DetachAnalysis();
        EXPECT_FALSE(display.AnalysisAttached());
        const uint64_t filled = copy->FrameCount();
        // Within its bound (kStopWait), or it says it did not end.
        EXPECT_TRUE(worker.Stop());
        EXPECT_FALSE(worker.Running());
        // Detached, the display thread fills the copy no more.
        const uint64_t shown = display.framesShown.load();
        ASSERT_TRUE(WaitForFrames(shown + 2));
        EXPECT_EQ(copy->FrameCount(), filled);
        EXPECT_EQ(badPictures.load(), 0);
        EXPECT_GE(worker.FramesMeasured(), 3u);
    }
}

// A worker stopped while its drawing is slow ends within the bound once the drawing is done; the
// copy it holds outlives the caller's reference.
TEST_F(AnalysisOnStream, StoppingDuringADrawingWaitsForItOnly) {
    Start();
    auto copy = std::make_shared<AnalysisFrameCopy>();
    display.AttachAnalysis(copy);
    std::atomic<bool> inDrawing{false};
    AnalysisWorker worker;
    ASSERT_TRUE(worker.Start(copy, [&](const AnalysisFrame& frame) {
        inDrawing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_GT(frame.picture.width, 0);
    }));
    ASSERT_TRUE(waitUntil([&] { return inDrawing.load(); }));
    display.DetachAnalysis();
    std::weak_ptr<AnalysisFrameCopy> watched = copy;
    copy.reset();
    EXPECT_TRUE(worker.Stop(std::chrono::milliseconds(5000)));
    EXPECT_TRUE(watched.expired());
}

TEST(AnalysisWorkerAlone, NothingStartsWithoutACopyOrADrawing) {
    AnalysisWorker worker;
    EXPECT_FALSE(worker.Start(nullptr, [](const AnalysisFrame&) {}));
    EXPECT_FALSE(worker.Start(std::make_shared<AnalysisFrameCopy>(), {}));
    EXPECT_TRUE(worker.Stop());
}

// A drawing that outlasts the bound: Stop says so instead of waiting on, no new worker starts
// over the old one, and a later Stop joins it.
TEST(AnalysisWorkerAlone, AStopPastTheBoundSaysSoAndJoinsLater) {
    auto copy = std::make_shared<AnalysisFrameCopy>();
    std::atomic<bool> inDrawing{false};
    std::atomic<bool> release{false};
    AnalysisWorker worker;
    ASSERT_TRUE(worker.Start(copy, [&](const AnalysisFrame&) {
        inDrawing = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    const uint8_t pixels[2 * 2 * 4] = {};
    copy->Fill(pixels, 2, 2);
    ASSERT_TRUE(waitUntil([&] { return inDrawing.load(); }));
    EXPECT_FALSE(worker.Stop(std::chrono::milliseconds(20)));
    EXPECT_FALSE(worker.Start(copy, [](const AnalysisFrame&) {}));
    release = true;
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(worker.FramesMeasured(), 1u);
}

} // namespace
