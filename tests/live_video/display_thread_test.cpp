// The display thread on a simulated board: it shows frames the grab thread hands over, takes
// display commands in every state of the stream, and writes queued registers back under the
// sensor's hold and the camera's lock, reporting each with its address space.
#include "sim_display.h"

#include "imaging/pipe_params.h"
#include "sensorctl/reg_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace livetest;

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
        {kCmdVideoFile, 1, missingFile, kNoticeFileNotFound, true},
        {kCmdVideoFile, 0, existingFile, 0, false},
        {kCmdStartRecording, 0, {}, 0, false},
        {kCmdEndRecording, 0, {}, 0, false},
        {kCmdHideFps, 0, {}, 0, false},
    };
    enum Mode { Stopped, Running, Paused };
    for (Mode mode : {Stopped, Running, Paused}) {
        display.recorder.fileConfigured = false;
        display.recorder.fileCounter = 0;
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
            EXPECT_EQ(notices.size(), step.notice ? 1u : 0u) << "command " << step.command;
            if (step.notice && !notices.empty()) {
                EXPECT_EQ(notices[0].wParam, step.notice);
                EXPECT_EQ(notices[0].window, kOwner);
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
                EXPECT_FALSE(display.recorder.recording.load());
                EXPECT_EQ(display.recorder.fileCounter.load(), 1u);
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
    {
        std::atomic<bool> held{false}, release{false};
        std::thread other([&] {
            std::lock_guard road(registerRoad);
            held = true;
            while (!release.load())
                std::this_thread::yield();
        });
        while (!held.load())
            std::this_thread::yield();
        EXPECT_FALSE(
            WriteQueuedRegisters(camera, list, cameraLock, &registerRoad, grabHold, &sink, kOwner));
        release = true;
        other.join();
    }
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

// While the display thread steps auto exposure and measures focus on the view's selection, the
// user-interface thread sets exposure times and moves the selection: both sides of the engine's
// state are taken under its lock (the thread suite runs under ThreadSanitizer too). The steps'
// writes reach the sensor and are reported; the focus figure comes from the published selection.
TEST_F(SimDisplay, AutomaticControlsRunBesideTheUserInterface) {
    CColorPipe& pipe = display.colorPipe();
    pipe.SetParam(imaging::param::AutoExposure, 1);
    pipe.SetParam(imaging::param::AutoExposureTarget, 70);
    pipe.SetParam(imaging::param::CalculateFocus, 1);
    pipe.SetParam(imaging::param::DefectEnable, 1);
    display.selection.Publish(SelectionFromView(3, 880, 100, 1150, 500)); // the slanted edge
    const zi_reg_t* shutter = zi_FindRegister(camera, "INTEG_TIME_REG");
    ASSERT_NE(shutter, nullptr);
    Start();
    int exposures = 0;
    while (display.framesShown.load() < 12 && exposures < 100000) {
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
    ASSERT_TRUE(WaitForFrames(display.framesShown.load() + 2));
    const int done = pipe.noiseFramesDone.load();
    ASSERT_TRUE(WaitForFrames(display.framesShown.load() + 5));
    EXPECT_EQ(pipe.noiseFramesDone.load(), done);
    EXPECT_EQ(pipe.GetParam(imaging::param::BeginNoiseMeasurement), 1);

    display.frozen = false;
    ASSERT_TRUE(WaitForFrames(display.framesShown.load() + 3));
    EXPECT_GT(pipe.noiseFramesDone.load(), done);
    Stop();
}
