// The display thread on a simulated board: it shows frames the grab thread hands over, takes
// display commands in every state of the stream, and writes queued registers back under the
// sensor's hold and the camera's lock, reporting each with its address space.
#include "sim_display.h"

#include "imaging/pipe_params.h"
#include "sensorctl/reg_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace livetest;

namespace {

// Runs f while another thread holds the lock, as a page holds the register road through a
// read-modify-write.
template <typename F> void WhileAnotherThreadHolds(std::recursive_mutex& lock, F&& f) {
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        std::lock_guard guard(lock);
        held = true;
        while (!release.load())
            std::this_thread::yield();
    });
    while (!held.load())
        std::this_thread::yield();
    f();
    release = true;
    other.join();
}

} // namespace

TEST_F(SimDisplay, ShowsTheFramesTheGrabThreadHandsOver) {
    Start();
    ASSERT_TRUE(WaitForFrames(5));
    Stop();
    EXPECT_GE(surface.frames.load(), 5);
    EXPECT_TRUE(surface.ok);
    EXPECT_EQ(surface.last, std::make_pair(camera->sensor->width, camera->sensor->height));
    EXPECT_EQ(display.threadStarts.load(), 1u);
    EXPECT_FALSE(display.ThreadAlive());
    EXPECT_FALSE(grabber.ThreadAlive());
}

// While no frame comes (the stream paused) the display thread sleeps until something wakes
// it rather than looking for a frame every millisecond: a command wakes it once, a frame ends
// its wait, and a stop request ends it (seen in how its waits ended, not in time taken).
TEST_F(SimDisplay, WaitsForAFrameInsteadOfPolling) {
    display.idleWaitMs = 3'600'000; // only a frame or a wake ends a wait
    const auto waitsStarted = [&](uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (exchange.Counts().started < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    };
    flags.paused = true; // the grab thread grabs nothing
    Start();
    ASSERT_TRUE(waitsStarted(1));
    // A thread that polled would have looked dozens of times by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FrameExchange::WaitCounts counts = exchange.Counts();
    EXPECT_EQ(counts.started, 1u);
    EXPECT_EQ(counts.byFrame + counts.byWake + counts.byTimeOut, 0u);

    ASSERT_TRUE(display.SendCommand(kCmdShowFps));
    EXPECT_TRUE(display.showFps.load());
    ASSERT_TRUE(waitsStarted(2)); // back asleep after the command
    counts = exchange.Counts();
    EXPECT_EQ(counts.byWake, 1u);
    EXPECT_EQ(counts.byTimeOut, 0u);
    EXPECT_EQ(display.framesShown.load(), 0u);

    // Frames wake it as they come (the grab thread, asleep while paused, is woken as the
    // stream's owner wakes it).
    flags.paused = false;
    grabber.Wake();
    ASSERT_TRUE(WaitForFrames(3));
    flags.paused = true;
    EXPECT_EQ(exchange.Counts().byTimeOut, 0u);

    // The stop: the wait ends by the wake, and the thread ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exchange.Counts().waiting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const FrameExchange::WaitCounts asleep = exchange.Counts();
    ASSERT_TRUE(asleep.waiting);
    flags.running = false;
    display.Wake();
    ASSERT_TRUE(display.Join(std::chrono::seconds(10)));
    counts = exchange.Counts();
    EXPECT_FALSE(counts.waiting);
    EXPECT_EQ(counts.byWake, asleep.byWake + 1);
    EXPECT_EQ(counts.byTimeOut, 0u);
    EXPECT_EQ(counts.started, asleep.started);
}

// Every command is taken whether the stream is stopped (carried out at once), running, or
// paused (no frame arrives, the word is still serviced every round).
TEST_F(SimDisplay, CommandsAreTakenStoppedRunningAndPaused) {
    const std::string existingFile =
        (std::filesystem::temp_directory_path() / "video.avi").string();
    const std::string missingFile = "/no/such/folder/video.avi";
    struct Step {
        uint32_t command;
        uint32_t argument1;
        std::string argument2;
        uint32_t notice; // 0: none expected
        bool stopPosted; // WM_RECORDING_STOPPED expected
    };
    const std::vector<Step> steps = {
        {kCmdShowFps, 0, {}, 0, false},
        {kCmdHideRecordCounter, 1, {}, 0, false},
        {kCmdVideoFormat, 3, {}, 0, false},
        {kCmdStartRecording, 0, {}, kNoticeConfigureFile, true}, // no file configured yet
        {kCmdVideoFile, 1, missingFile, kNoticeTexts, true}, // names the file
        {kCmdVideoFile, 0, existingFile, 0, false},
        {kCmdStartRecording, 0, {}, 0, false},
        {kCmdEndRecording, 0, {}, 0, false},
        {kCmdHideFps, 0, {}, 0, false},
    };
    enum Mode { Stopped, Running, Paused };
    for (Mode mode : {Stopped, Running, Paused}) {
        display.recorder.fileConfigured = false;
        display.recorder.fileCounter = 0;
        display.recorder.recordedFrames = 0;
        if (mode != Stopped)
            Start();
        if (mode == Paused) {
            flags.paused = true;
            grabber.grabHold = true;
        }
        for (const Step& step : steps) {
            ASSERT_TRUE(display.SendCommand(step.command, step.argument1, step.argument2))
                << "mode " << mode << " command " << step.command;
            const auto notices = sink.take(WM_DISPLAY_NOTICE);
            const auto stops = sink.take(WM_RECORDING_STOPPED);
            if (step.command == kCmdEndRecording) {
                // A recording that kept nothing (no frame came, or not yet) says so.
                const bool keptNothing = display.recorder.recordedFrames.load() == 0;
                EXPECT_EQ(notices.size(), keptNothing ? 1u : 0u) << "mode " << mode;
                const std::vector<DisplayNoticeMessage> texts = display.TakeNoticeTexts();
                ASSERT_EQ(texts.size(), keptNothing ? 1u : 0u);
                if (keptNothing) {
                    EXPECT_NE(texts[0].text.find("no file was written"), std::string::npos);
                }
            } else {
                EXPECT_EQ(notices.size(), step.notice ? 1u : 0u) << "command " << step.command;
            }
            if (step.notice && !notices.empty()) {
                EXPECT_EQ(notices[0].wParam, step.notice);
                EXPECT_EQ(notices[0].window, kOwner);
            }
            if (step.notice == kNoticeTexts) {
                const std::vector<DisplayNoticeMessage> texts = display.TakeNoticeTexts();
                ASSERT_EQ(texts.size(), 1u);
                EXPECT_EQ(texts[0].text,
                          std::string(DisplayNoticeText(kNoticeFileNotFound)) + ": " + missingFile);
            }
            EXPECT_EQ(stops.size(), step.stopPosted ? 1u : 0u) << "command " << step.command;
            switch (step.command) {
            case kCmdShowFps:
                EXPECT_TRUE(display.showFps.load());
                break;
            case kCmdHideFps:
                EXPECT_FALSE(display.showFps.load());
                break;
            case kCmdHideRecordCounter:
                EXPECT_TRUE(display.hideRecordCounter.load());
                break;
            case kCmdVideoFormat:
                EXPECT_EQ(display.recorder.videoFormat.load(), 3u);
                break;
            case kCmdVideoFile:
                EXPECT_EQ(display.recorder.fileConfigured.load(), step.notice == 0);
                break;
            case kCmdStartRecording:
                EXPECT_EQ(display.recorder.recording.load(), step.notice == 0);
                break;
            case kCmdEndRecording:
                // A recording takes up its number only when it kept a frame.
                EXPECT_FALSE(display.recorder.recording.load());
                EXPECT_EQ(display.recorder.fileCounter.load(),
                          display.recorder.recordedFrames.load() > 0 ? 1u : 0u);
                break;
            default:
                break;
            }
        }
        if (mode != Stopped) {
            EXPECT_TRUE(display.ThreadAlive());
            Stop();
            flags.paused = false;
            grabber.grabHold = false;
        }
    }
    display.SendCommand(kCmdEndRecording);
    std::filesystem::remove(existingFile);
}

// Queued entries reach the sensor: a whole register as given, a bitfield only in its bits; each
// is reported with its address space and address. While the register road is taken by another
// thread nothing is written and the list waits.
TEST_F(SimDisplay, QueuedRegistersAreWrittenBackAndReported) {
    const zi_reg_t* gain = zi_FindRegister(camera, "GLOBAL_GAIN_REG");
    const zi_reg_t* rowNoise = zi_FindRegister(camera, "ROW_NOISE_CONTROL_REG");
    ASSERT_TRUE(gain && rowNoise);
    const uint16_t rowNoiseBefore = board->sensorRegister("ROW_NOISE_CONTROL_REG");
    ASSERT_EQ(rowNoiseBefore & 0x8000, 0x8000); // the enable bit the field write must keep

    zi_regList_t list{};
    ASSERT_EQ(RegListAdd(&list, "GLOBAL_GAIN_REG", "", 0x0025, 0), RegListAddStatus::Added);
    ASSERT_EQ(RegListAdd(&list, "ROW_NOISE_CONTROL_REG", "ROW_NOISE_CONSTANT", 50, 0),
              RegListAddStatus::Added);

    std::atomic<bool> grabHold{false};
    WhileAnotherThreadHolds(registerRoad, [&] {
        EXPECT_FALSE(
            WriteQueuedRegisters(camera, list, cameraLock, &registerRoad, grabHold, &sink, kOwner));
    });
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(board->sensorRegister("ROW_NOISE_CONTROL_REG"), rowNoiseBefore);
    EXPECT_TRUE(sink.take(WM_REGISTER_READBACK).empty());

    EXPECT_TRUE(
        WriteQueuedRegisters(camera, list, cameraLock, &registerRoad, grabHold, &sink, kOwner));
    EXPECT_EQ(list.count, 0);
    EXPECT_FALSE(grabHold.load());
    EXPECT_EQ(board->sensorRegister("GLOBAL_GAIN_REG"), 0x0025);
    const uint16_t expectedRowNoise = static_cast<uint16_t>((rowNoiseBefore & ~0x00FF) | 50);
    EXPECT_EQ(board->sensorRegister("ROW_NOISE_CONTROL_REG"), expectedRowNoise);

    const auto readbacks = sink.take(WM_REGISTER_READBACK);
    ASSERT_EQ(readbacks.size(), 2u);
    EXPECT_EQ(ReadbackSpace(readbacks[0].wParam), gain->reg_space);
    EXPECT_EQ(ReadbackAddress(readbacks[0].wParam), gain->reg_addr);
    EXPECT_EQ(readbacks[0].lParam, 0x0025);
    EXPECT_EQ(ReadbackSpace(readbacks[1].wParam), rowNoise->reg_space);
    EXPECT_EQ(ReadbackAddress(readbacks[1].wParam), rowNoise->reg_addr);
    EXPECT_EQ(readbacks[1].lParam, expectedRowNoise);
}

// While the display thread steps auto exposure and white balance, measures focus on the view's
// selection and asks for the sensor's zones, the user-interface thread sets exposure times,
// moves the selection and reads the colour stage as the pages do: both sides of the engine's
// state are taken under its lock (the thread suite runs under ThreadSanitizer too). The steps'
// writes reach the sensor and are reported; the focus figure comes from the published selection.
TEST_F(SimDisplay, AutomaticControlsRunBesideTheUserInterface) {
    CColorPipe& pipe = display.colorPipe();
    pipe.SetParam(imaging::param::AutoExposure, 1);
    pipe.SetParam(imaging::param::AutoExposureTarget, 70);
    pipe.SetParam(imaging::param::CalculateFocus, 1);
    pipe.SetParam(imaging::param::DefectEnable, 1);
    display.selection.Publish(SelectionFromView(3, 880, 100, 1150, 500)); // the slanted edge
    // The colour pages' side: automatic white balance runs, and the tone curve and the final
    // matrix are read as the pages show them; the zone overlay asks the sensor every frame.
    pipe.SetParam(imaging::param::ColorCorrection, 1);
    pipe.SetParam(imaging::param::WhiteBalance, 1);
    pipe.SetParam(imaging::param::AwbZonesEnabled, 1);
    const zi_reg_t* shutter = zi_FindRegister(camera, "INTEG_TIME_REG");
    ASSERT_NE(shutter, nullptr);
    Start();
    int exposures = 0;
    while (display.framesShown.load() < 12 && exposures < 100000) {
        pipe.SetParam(imaging::param::AutoWhiteBalanceDirty, 1);
        const std::optional<std::array<uint8_t, 256>> curve = pipe.ToneCurve();
        EXPECT_TRUE(curve.has_value());
        float diagonal = 0;
        pipe.WithColorCorrect([&diagonal](const CZipCCorrect* cc) {
            if (cc != nullptr)
                diagonal = (*cc->GetFinalCCM())[0][0] + (*cc->GetFinalCCM())[2][2];
        });
        EXPECT_TRUE(std::isfinite(diagonal));
        zi_regList_t list{};
        pipe.SetExposure(0.02f + 0.001f * float(exposures % 10), &list);
        EXPECT_GT(list.count, 0);
        display.selection.Publish(SelectionFromView(exposures % 2 ? 3 : 1, 880, 100, 1150, 500));
        ++exposures;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop();
    EXPECT_GE(display.framesShown.load(), 12u);
    bool shutterReported = false;
    for (const Posted& p : sink.take(WM_REGISTER_READBACK))
        shutterReported = shutterReported || ReadbackAddress(p.wParam) == shutter->reg_addr;
    EXPECT_TRUE(shutterReported);
    bool focusPosted = false;
    for (const Posted& p : sink.take(WM_PIPE_PARAM_CHANGED))
        focusPosted = focusPosted || (p.wParam == imaging::param::Focus && p.lParam > 0);
    EXPECT_TRUE(focusPosted);
}

// A noise run takes the frames of the stream once each: the picture a pause holds, shown again
// and again, is no sample; the run goes on when the stream does.
TEST_F(SimDisplay, PausedPictureFeedsNoNoiseRun) {
    CColorPipe& pipe = display.colorPipe();
    pipe.SetParam(imaging::param::NoiseFrames, 10000);
    pipe.SetParam(imaging::param::BeginNoiseMeasurement, 1);
    display.selection.Publish(SelectionFromView(3, 100, 100, 199, 199));
    Start();
    ASSERT_TRUE(WaitForFrames(3));
    ASSERT_GT(pipe.noiseFramesDone.load(), 0);

    display.frozen = true;
    // A round that had its frame before the pause may still count it.
    ASSERT_TRUE(ShowHeldAgain(2));
    const int done = pipe.noiseFramesDone.load();
    ASSERT_TRUE(ShowHeldAgain(5));
    EXPECT_EQ(pipe.noiseFramesDone.load(), done);
    EXPECT_EQ(pipe.GetParam(imaging::param::BeginNoiseMeasurement), 1);

    display.frozen = false;
    display.Wake();
    ASSERT_TRUE(WaitForFrames(display.framesShown.load() + 3));
    EXPECT_GT(pipe.noiseFramesDone.load(), done);
    Stop();
}

// A held picture (frozen, or a still kept for the user) is shown again only when something wakes
// the thread: the stream's frames, which go on coming, do not. Counted in frames shown against
// frames handed over, not in time.
TEST_F(SimDisplay, AHeldPictureIsShownAgainOnlyWhenWoken) {
    Start();
    ASSERT_TRUE(WaitForFrames(3));
    display.frozen = true;
    const auto asleepAfterFrames = [&](uint64_t frames) {
        // The grab thread hands over `frames` more while the display thread holds its picture.
        const uint64_t until = grabber.framesHandedOver.load() + frames;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (grabber.framesHandedOver.load() < until || !exchange.Counts().waiting) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    };
    ASSERT_TRUE(asleepAfterFrames(2));
    const uint64_t shown = display.framesShown.load();
    ASSERT_TRUE(asleepAfterFrames(5));
    EXPECT_EQ(display.framesShown.load(), shown);

    display.Wake();
    ASSERT_TRUE(WaitForFrames(shown + 1));
    ASSERT_TRUE(asleepAfterFrames(5));
    EXPECT_EQ(display.framesShown.load(), shown + 1);

    display.frozen = false;
    display.Wake();
    ASSERT_TRUE(WaitForFrames(shown + 4));
    Stop();
}

// The sensor's white-balance zones for their overlay: "ZONE_FLAG_1" and the zone size read from
// a ZI-S108SOC board under the camera's lock, nothing while a page's read-modify-write holds the
// register road or on a sensor without the register; in the per-frame sequence the picture
// changes exactly on the outlines of the flagged zones (app/imaging/README.md).
TEST(SensorZonesOverlay, ReadFromTheBoardAndDrawnOnThePicture) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S108SOC.sdat", error);
    ASSERT_TRUE(sim) << error;
    _zi_camera_t* camera = sim->camera();
    std::mutex cameraLock;
    std::recursive_mutex registerRoad;
    std::atomic<bool> grabHold{false};

    // The frame first: the board fills the flags from each picture it draws.
    RawFrame raw;
    const zi_sensor_t& sensor = *camera->sensor;
    ASSERT_TRUE(raw.Reserve(sensor.bufferSize));
    raw.geometry = {sensor.width, sensor.height, static_cast<uint32_t>(sensor.imageType)};
    const std::vector<uint8_t> grabbed = sim->Grab();
    ASSERT_EQ(grabbed.size(), sensor.bufferSize);
    std::copy(grabbed.begin(), grabbed.end(), raw.bytes.get());
    ASSERT_TRUE(sim->board()->setSensorRegister("ZONE_FLAG_1", 0x8001));

    const std::optional<imaging::SensorZones> zones =
        ReadSensorZones(camera, cameraLock, &registerRoad, grabHold);
    ASSERT_TRUE(zones.has_value());
    EXPECT_EQ(zones->flags, 0x8001);
    EXPECT_EQ(zones->zoneWidth, 16u); // the power-on zone size
    EXPECT_EQ(zones->zoneHeight, 16u);
    EXPECT_FALSE(grabHold.load());
    WhileAnotherThreadHolds(registerRoad, [&] {
        EXPECT_FALSE(ReadSensorZones(camera, cameraLock, &registerRoad, grabHold).has_value());
    });

    CColorPipe pipe;
    pipe.SetCamera(camera, nullptr, nullptr);
    ProcessingBuffers buffers;
    FrameSequenceOptions options;
    options.automaticSteps = false;
    int reads = 0;
    options.readSensorZones = [&] {
        ++reads;
        return ReadSensorZones(camera, cameraLock, &registerRoad, grabHold);
    };
    const imaging::FrameBuffer* plain = RunFrameSequence(pipe, raw, buffers, options);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(reads, 0); // "AWB Zones Enabled" is off
    const imaging::FrameGeometry g = plain->geometry;
    const auto* plainBytes = static_cast<const uint8_t*>(plain->data);
    const std::vector<uint8_t> before(plainBytes, plainBytes + size_t{g.width} * g.height * 4);

    pipe.SetParam(imaging::param::AwbZonesEnabled, 1);
    const imaging::FrameBuffer* outlined = RunFrameSequence(pipe, raw, buffers, options);
    ASSERT_NE(outlined, nullptr);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(outlined->geometry, g);
    const auto* after = static_cast<const uint8_t*>(outlined->data);
    // Zones 0 and 15 of the block centred on the picture, 16 pixels each.
    const int64_t left = (int64_t{g.width} - 64) / 2, top = (int64_t{g.height} - 64) / 2;
    auto onOutline = [&](int64_t x, int64_t y) {
        for (const auto& [x0, y0] : {std::pair{left, top}, std::pair{left + 48, top + 48}}) {
            const bool inside = x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 16;
            if (inside && (x == x0 || x == x0 + 15 || y == y0 || y == y0 + 15))
                return true;
        }
        return false;
    };
    int outlinePixels = 0, mismatches = 0;
    for (int64_t y = 0; y < g.height; ++y) {
        for (int64_t x = 0; x < g.width; ++x) {
            const size_t at = size_t(y * g.width + x) * 4;
            bool ok = true;
            if (onOutline(x, y)) {
                ++outlinePixels;
                ok = after[at] == 255 && after[at + 1] == 255 && after[at + 2] == 255;
            } else {
                ok = std::equal(after + at, after + at + 3, before.begin() + long(at));
            }
            if (!ok && ++mismatches <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(outlinePixels, 2 * 60);
    EXPECT_EQ(mismatches, 0);
    pipe.SetCamera(nullptr, nullptr, nullptr);
}

TEST(SensorZonesOverlay, NothingFromASensorWithoutZoneFlags) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
    ASSERT_TRUE(sim) << error;
    std::mutex cameraLock;
    std::atomic<bool> grabHold{false};
    EXPECT_FALSE(ReadSensorZones(sim->camera(), cameraLock, nullptr, grabHold).has_value());
    EXPECT_FALSE(ReadSensorZones(nullptr, cameraLock, nullptr, grabHold).has_value());
}
