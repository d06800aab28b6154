// The display thread on a simulated ZI-S110 with a grab thread beside it, a sink that keeps
// what was posted and a surface that counts frames: the fixture of the live-video suites.
#pragma once

#include "shell/camera_grab.h"
#include "shell/display_thread.h"

#include "sim/sim_board.h"
#include "testsupport/simulated_camera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace livetest {

using namespace zi::shell;

struct Posted {
    WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class RecordingSink : public MessageSink {
public:
    bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) override {
        std::lock_guard guard(lock_);
        posted_.push_back({window, message, wParam, lParam});
        return true;
    }
    std::vector<Posted> take(uint32_t message) {
        std::lock_guard guard(lock_);
        std::vector<Posted> found, rest;
        for (const Posted& p : posted_)
            (p.message == message ? found : rest).push_back(p);
        posted_ = rest;
        return found;
    }

private:
    std::mutex lock_;
    std::vector<Posted> posted_;
};

class CountingSurface : public DisplaySurface {
public:
    void Blit(const uint8_t* pixels, uint32_t width, uint32_t height) override {
        last = {width, height};
        ok = ok && pixels != nullptr;
    }
    void DrawText(const std::string&, int, int) override {}
    void EndFrame() override { ++frames; }
    std::atomic<int> frames{0};
    std::pair<uint32_t, uint32_t> last{0, 0};
    bool ok = true;
};

class SimDisplay : public ::testing::Test {
protected:
    // The board the fixture opens: a KOTA2 with the ZI-S110 unless a suite says otherwise.
    virtual std::string SensorFile() const { return "ZI-S110.sdat"; }
    virtual zi::sim::BoardConfig Board() const { return {}; }

    void SetUp() override {
        std::string error;
        sim = zi::testsupport::SimulatedCamera::Open(SensorFile(), error, Board());
        ASSERT_TRUE(sim) << error;
        camera = sim->camera();
        board = sim->board();
        ASSERT_TRUE(exchange.Allocate(camera->sensor->bufferSize));
        display.SetCamera(camera, &sink, kOwner);
    }
    void TearDown() override {
        Stop();
        display.SetCamera(nullptr, nullptr, 0);
        sim.reset();
    }
    void Start() {
        exchange.Restart();
        flags.running = true;
        ASSERT_TRUE(grabber.Start(camera, exchange, flags, cameraLock));
        CDisplay::StartArgs args;
        args.exchange = &exchange;
        args.flags = &flags;
        args.cameraLock = &cameraLock;
        args.registerRoad = &registerRoad;
        args.grabHold = &grabber.grabHold;
        args.surface = &surface;
        ASSERT_TRUE(display.Start(args));
    }
    void Stop() {
        flags.running = false;
        // As the stream's owner does: the threads may be asleep, paused or waiting for a frame.
        grabber.Wake();
        display.Wake();
        EXPECT_TRUE(grabber.Join(std::chrono::seconds(10)));
        EXPECT_TRUE(display.Join(std::chrono::seconds(10)));
    }
    bool WaitForFrames(uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (display.framesShown.load() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Shows a held picture (a still kept, a frozen picture) again, `times` times: the thread
    // shows it again when woken, as a change of what it shows wakes it.
    bool ShowHeldAgain(int times) {
        for (int i = 0; i < times; ++i) {
            const uint64_t next = display.framesShown.load() + 1;
            display.Wake();
            if (!WaitForFrames(next))
                return false;
        }
        return true;
    }

    static constexpr WindowHandle kOwner = 7;
    std::unique_ptr<zi::testsupport::SimulatedCamera> sim;
    std::shared_ptr<zi::sim::SimBoard> board;
    _zi_camera_t* camera = nullptr;
    RecordingSink sink;
    CountingSurface surface;
    FrameExchange exchange;
    StreamFlags flags;
    std::mutex cameraLock;
    std::recursive_mutex registerRoad;
    CCamera grabber;
    CDisplay display;
};

} // namespace livetest
