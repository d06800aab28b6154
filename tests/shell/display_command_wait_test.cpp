// A display command's sender sleeps until the display thread has taken the command, instead of
// looking every millisecond: counted in the sender's own count of the times it gave up the
// processor while the display thread was held up for a stretch, a count whatever the machine's
// speed.
#include "shell/display_surface.h"
#include "shell/display_thread.h"
#include "shell/stream_owner.h"

#include "testsupport/simulated_camera.h"

#include "thread_wakeups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using namespace zi::shell;

namespace {

constexpr int kWaitMs = 20000;

// A picture surface that holds the display thread in its first Blit until the test opens it.
class GateSurface : public DisplaySurface {
public:
    void Blit(const uint8_t*, uint32_t, uint32_t) override {
        std::unique_lock lock(lock_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return open_; });
    }
    void DrawText(const std::string&, int, int) override {}
    void EndFrame() override {}

    bool WaitEntered() {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                 [this] { return entered_; });
    }
    void Open() {
        std::lock_guard lock(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

class GateEnvironment : public StreamEnvironment {
public:
    _zi_camera_t* camera = nullptr;
    GateSurface gate;
    _zi_camera_t* streamCamera() override { return camera; }
    DisplaySurface* surface() override { return &gate; }
    void streamNotice(const std::string&) override {}
    void streamNoticeFromWorker(const std::string&) override {}
};

} // namespace

// The sender of a display command sleeps until the display thread has taken it: held up for a
// stretch (the thread is busy showing a frame), it wakes a handful of times, not once a
// millisecond.
TEST(IdleWakeups, ADisplayCommandsSenderSleepsUntilTheCommandIsTaken) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
    ASSERT_TRUE(sim) << error;
    GateEnvironment environment;
    environment.camera = sim->camera();
    StreamOwner stream(environment);
    stream.display().SetCamera(sim->camera(), nullptr, 0);
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(environment.gate.WaitEntered()); // the display thread is inside its first frame

    long wakeups = -1;
    bool taken = false;
    std::thread sender([&] {
        const long before = shelltest::VoluntarySwitches();
        taken = stream.display().SendCommand(kCmdShowFps);
        wakeups = shelltest::VoluntarySwitches() - before;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    environment.gate.Open();
    sender.join();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(stream.display().showFps.load());
    EXPECT_LE(wakeups, 5) << "the sender looked for the answer again and again";
    stream.Stop();
    stream.display().SetCamera(nullptr, nullptr, 0);
}
