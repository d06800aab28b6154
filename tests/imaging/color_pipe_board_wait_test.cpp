// The colour pipe on a simulated ZI-S110 whose board holds one register request unanswered:
// while a display-thread step of the pipe is inside that request, the window side's GetParam
// and SetParam of the pipe complete, and what they set reaches the exposure object and the
// sensor-control record once the step is over.
#include "testsupport/simulated_camera.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/auto_exposure.h"
#include "imaging/color_pipe.h"
#include "imaging/converter.h"
#include "imaging/pipe_params.h"
#include "imaging/raw_unpack.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/reg_list.h"
#include "sim/sim_board.h"

using namespace imaging;
using Clock = std::chrono::steady_clock;

namespace {

// A safety net so that a pipe that does wait makes the test fail instead of hang; never a
// measure of speed.
constexpr auto kStuck = std::chrono::seconds(30);

class QuietSink : public MessageSink {
public:
    void post(uint32_t, uintptr_t, intptr_t) override {}
};

// Runs `work` on a thread of its own and tells whether it finished before `deadline`.
class Worker {
public:
    explicit Worker(std::function<void()> work)
        : thread_([this, work = std::move(work)] {
              work();
              std::lock_guard lock(mutex_);
              done_ = true;
              doneChanged_.notify_all();
          }) {}
    ~Worker() {
        if (thread_.joinable())
            thread_.join();
    }
    bool finishedBy(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return doneChanged_.wait_until(lock, deadline, [this] { return done_; });
    }
    bool finished() {
        std::lock_guard lock(mutex_);
        return done_;
    }
    void join() { thread_.join(); }

private:
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::thread thread_;
};

// Public: the table's steps reach into it.
class PipeBesideHeldRequest : public ::testing::Test {
public:
    void SetUp() override {
        setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
        std::string error;
        sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
        ASSERT_TRUE(sim) << error;
        camera = sim->camera();
        const zi_sensor_t& sensor = *camera->sensor;
        geometry = {sensor.width, sensor.height, static_cast<uint32_t>(sensor.imageType)};
        samples.resize(UnpackedSampleCount(sensor.width, sensor.height, true));
        pipe.SetCamera(camera, &sink, std::make_unique<SensorControlLink>());
    }
    void TearDown() override {
        pipe.SetCamera(nullptr, nullptr, nullptr);
        sim.reset();
    }

    // Reconfigure, unpack and measure one grabbed frame, as the display thread does before the
    // exposure step; true when the frame unpacked. `measured` tells whether the frame is a
    // measurement step (every fourth).
    bool PrepareFrame(bool* measured = nullptr) {
        const std::vector<uint8_t> raw = sim->Grab();
        if (raw.empty())
            return false;
        pipe.Reconfigure(&geometry);
        working = FrameBuffer{samples.data(), samples.size() * 2, {}};
        if (!pipe.UnpackFrame({raw.data(), raw.size(), geometry}, working))
            return false;
        const bool step = pipe.ConvertAuxFrame(working);
        if (measured)
            *measured = step;
        return true;
    }

    QuietSink sink;
    CColorPipe pipe;
    std::unique_ptr<zi::testsupport::SimulatedCamera> sim;
    _zi_camera_t* camera = nullptr;
    FrameGeometry geometry{};
    std::vector<int16_t> samples;
    FrameBuffer working{};
    zi_regList_t list{};
};

} // namespace

// Each display-thread step that reads the sensor: the frame time (Reconfigure), the exposure
// step, the window the defect list is made for, and the window the lens curves are placed by.
TEST_F(PipeBesideHeldRequest, TheWindowSideCompletesWhileADisplayStepWaitsOnTheBoard) {
    struct Case {
        const char* what;
        std::function<void(PipeBesideHeldRequest&)> arm; // with the cache still filled
        std::function<void(PipeBesideHeldRequest&)> step;
    };
    const std::vector<Case> cases = {
        {"frame time", [](PipeBesideHeldRequest&) {},
         [](PipeBesideHeldRequest& t) { t.pipe.Reconfigure(&t.geometry); }},
        {"exposure step",
         [](PipeBesideHeldRequest& t) {
             // Every fourth frame is a measurement step: frames until one is armed.
             bool measured = false;
             for (int i = 0; i < 4 && !measured; ++i)
                 ASSERT_TRUE(t.PrepareFrame(&measured));
             ASSERT_TRUE(measured);
         },
         [](PipeBesideHeldRequest& t) {
             t.list.count = 0;
             t.pipe.RunAutoExposure(t.working, 30.0f, &t.list);
         }},
        {"defect window",
         [](PipeBesideHeldRequest& t) {
             t.pipe.SetParam(param::DefectEnable, 1);
             ASSERT_TRUE(t.PrepareFrame());
         },
         [](PipeBesideHeldRequest& t) { t.pipe.CorrectDefects(t.working); }},
        {"lens window",
         [](PipeBesideHeldRequest& t) {
             t.pipe.SetParam(param::LensCorrectionEnable, 1);
             ASSERT_TRUE(t.PrepareFrame());
         },
         [](PipeBesideHeldRequest& t) { t.pipe.CorrectLensShading(t.working); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        pipe.SetParam(param::AutoExposure, 1);
        pipe.SetParam(param::AutoExposureTarget, 50);
        c.arm(*this);
        ASSERT_FALSE(HasFatalFailure());

        // The step's next register read reaches the board, and the board holds it.
        zi_InvalidateRegCache(camera);
        sim->board()->holdNextRequest(0xF2); // the register read
        Worker display([&] { c.step(*this); });
        const bool held = sim->board()->waitForHeldRequest(Clock::now() + kStuck);

        int targetRead = 0, redRead = 0, gammaRead = 0;
        Worker window([&] {
            pipe.SetParam(param::AutoExposureTarget, 80);
            pipe.SetParam(param::AutoExposureSpeed, 7);
            pipe.SetParam(param::RelativeRedGain, 1250);
            pipe.SetParam(param::Gamma, 16);
            targetRead = pipe.GetParam(param::AutoExposureTarget);
            redRead = pipe.GetParam(param::RelativeRedGain);
            gammaRead = pipe.GetParam(param::Gamma);
        });
        const bool windowDone = held && window.finishedBy(Clock::now() + kStuck);
        // The step is still inside the request: the window side did not wait for it.
        const bool stepStillWaiting = !display.finished();
        sim->board()->releaseHeldRequest();
        display.join();
        window.join();

        EXPECT_TRUE(held) << "the step sent no register read";
        EXPECT_TRUE(windowDone) << "GetParam/SetParam waited for the board";
        EXPECT_TRUE(stepStillWaiting);
        EXPECT_EQ(targetRead, 80);
        EXPECT_EQ(redRead, 1250);
        EXPECT_EQ(gammaRead, 16);

        // Handed over once the step let go of the sensor side.
        const float wantedLevel = pipe.autoExposureLevel();
        pipe.WithAutoExposure([&](const CAExposure* exposure) {
            ASSERT_NE(exposure, nullptr);
            EXPECT_FLOAT_EQ(exposure->Get_AE_Level(), wantedLevel);
            EXPECT_FLOAT_EQ(exposure->Get_AE_Speed(), 0.7f);
        });
        const _zi_sensorControl_t* record = pipe.sensorControl();
        ASSERT_NE(record, nullptr);
        EXPECT_FLOAT_EQ(record->relRedGain, 1.25f);
    }
}
