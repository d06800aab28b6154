// The display thread's capture states and recordings on a simulated ZI-S110: stills grabbed by
// the sensor and from the screen, stepping through them, a still grab that fails, the one-click
// snapshot, and raw and AVI recordings whose frames are frames the board delivered.
#include "sim_display.h"

#include "shell/capture_names.h"
#include "shell/text_helpers.h"

#include "imaging/pipe_params.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/register_change.h"
#include "testsupport/grab_tap.h"

#include "../capture/read_back.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace livetest;
using namespace capturetest;
namespace param = imaging::param;
namespace fs = std::filesystem;

namespace {

// A list written as the program's register road writes it: the register-change hook's check
// pass, the write, and its apply pass once the sensor took the write, so that the camera follows
// what the sensor does. The number of entries written.
uint16_t WriteFollowed(_zi_camera_t* camera, zi_regList_t* list) {
    uint16_t written = 0;
    for (uint16_t i = 0; i < list->count; ++i) {
        const zi_reg_t* reg = zi_FindRegister(camera, list->regName[i]);
        uint16_t old = 0;
        if (reg == nullptr ||
            camera->readSensorRegisters(camera, reg->reg_space, reg->reg_addr, 1, &old) != 0)
            continue;
        uint16_t value = list->value[i];
        if (list->bitfieldName[i][0] != '\0') {
            const zi_bitfield_t* field =
                zi_FindBitfield(camera, list->regName[i], list->bitfieldName[i]);
            if (field == nullptr || field->bitmask == 0)
                continue;
            unsigned shift = 0;
            while (((field->bitmask >> shift) & 1u) == 0)
                ++shift;
            value = static_cast<uint16_t>((old & ~field->bitmask) |
                                          ((value << shift) & field->bitmask));
        }
        const uint16_t flags =
            OnRegisterChanged(camera, reg, old, value, reg->bitmask, REGCHG_PASS_CHECK);
        if (camera->writeSensorRegisters(camera, reg->reg_space, reg->reg_addr, 1, &value) != 0)
            continue;
        ++written;
        if ((flags & REGCHG_FORMAT_CHANGE) != 0)
            OnRegisterChanged(camera, reg, old, value, reg->bitmask, REGCHG_PASS_APPLY);
    }
    list->count = 0;
    return written;
}

class CaptureDisplay : public SimDisplay {
protected:
    void SetUp() override {
        SimDisplay::SetUp();
        // A quarter of the sensor's width and height (its 4x skips), so that the many frames
        // these walks process stay quick under the sanitizers.
        ASSERT_TRUE(board->setSensorRegister("READ_MODE_B", 0x18));
        ASSERT_EQ(camera->updateFrameSize(camera, 320, 256, 0, 0), 0);
        ASSERT_TRUE(exchange.Allocate(camera->sensor->bufferSize));
        capture = display.stillCapture();
        ASSERT_NE(capture, nullptr);
        frameBytes = static_cast<size_t>(camera->sensor->pixelBytes) * camera->sensor->width *
                     camera->sensor->height;
        tap = std::make_unique<zi::testsupport::GrabTap>(camera, frameBytes);
    }
    void TearDown() override {
        Stop(); // no grab runs while the tap goes
        tap.reset();
        SimDisplay::TearDown();
    }
    CColorPipe& pipe() { return display.colorPipe(); }
    int State() { return pipe().GetParam(param::CaptureMode); }

    // Waits (bounded) until the capture state is `state`.
    bool WaitForState(int state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (State() != state) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The capture states posted since the last call, in order.
    std::vector<int> PostedStates() {
        std::vector<int> states;
        for (const Posted& p : sink.take(WM_PIPE_PARAM_CHANGED)) {
            if (p.wParam == param::CaptureMode)
                states.push_back(static_cast<int>(p.lParam));
        }
        return states;
    }

    CStillCapture* capture = nullptr;
    size_t frameBytes = 0;
    std::unique_ptr<zi::testsupport::GrabTap> tap;
};

} // namespace

// Three stills grabbed by the sensor: 2 grabs them and shows the first (3), which is kept (8);
// stepping back at the first and on at the last stays put, each step keeps the still it shows.
TEST_F(CaptureDisplay, SensorStillsAndSteppingThroughThem) {
    ScratchFolder folder("display_stills");
    pipe().SetParam(param::StillScreenCapture, 0);
    pipe().SetParam(param::NumCaptureFrames, 3);
    // Auto exposure steps on the live stream; on a still shown again it must not, or it would
    // keep correcting a picture its corrections cannot change.
    pipe().SetParam(param::AutoExposure, 1);
    pipe().SetParam(param::AutoExposureTarget, 70);
    ASSERT_TRUE(capture->AllocateBuffers());
    Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sink.take(WM_REGISTER_READBACK).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PostedStates();
    pipe().SetParam(param::CaptureMode, 2);
    ASSERT_TRUE(WaitForState(8));
    // The display thread stores a state before it posts it: the post of 8 may still be on its
    // way.
    std::vector<int> posted;
    const auto postDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((posted.empty() || posted.back() != 8) &&
           std::chrono::steady_clock::now() < postDeadline) {
        for (int state : PostedStates())
            posted.push_back(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(posted, (std::vector<int>{2, 3, 8}));
    EXPECT_EQ(capture->GoodFrameCount(), 3);
    EXPECT_EQ(capture->CurrentIndex(), 0);
    ASSERT_TRUE(ShowHeldAgain(1));
    sink.take(WM_REGISTER_READBACK);
    ASSERT_TRUE(ShowHeldAgain(6));
    EXPECT_TRUE(sink.take(WM_REGISTER_READBACK).empty());

    struct Step {
        int request;
        int index;
    };
    for (const Step& step : {Step{5, 0}, Step{4, 1}, Step{4, 2}, Step{4, 2}, Step{5, 1}}) {
        pipe().SetParam(param::CaptureMode, step.request);
        ASSERT_TRUE(WaitForState(8)) << "request " << step.request;
        EXPECT_EQ(capture->CurrentIndex(), step.index) << "request " << step.request;
    }

    // The kept still is the one shown: its raw file is a frame the sensor delivered.
    capture->settings.baseName = folder.file("still");
    const CaptureResult result = capture->CaptureStill();
    ASSERT_TRUE(result.ok()) << result.failures[0];
    const std::vector<uint8_t> raw = ReadFile(folder.file("still0000.raw"));
    ASSERT_EQ(raw.size(), frameBytes);
    EXPECT_TRUE(tap->Delivered(raw.data()));
    Stop();
}

// A still grab the board cannot deliver: the state becomes 9, the stream is not stopped.
TEST_F(CaptureDisplay, AFailingStillGrabGivesNine) {
    pipe().SetParam(param::StillScreenCapture, 0);
    ASSERT_TRUE(capture->AllocateBuffers());
    Start();
    ASSERT_TRUE(WaitForFrames(1));
    board->injectBadSignatures(-1);
    pipe().SetParam(param::CaptureMode, 2);
    ASSERT_TRUE(WaitForState(9));
    EXPECT_TRUE(display.ThreadAlive());
    board->injectBadSignatures(0);
    Stop();
}

// The one-click capture writes the first free triple and says which files; the round that wrote
// them shows nothing.
TEST_F(CaptureDisplay, SnapshotWritesTheCaptureTriple) {
    ScratchFolder folder("display_snapshot");
    fs::create_directory(folder.path() / "capture");
    std::ofstream(folder.path() / "capture" / "capture0000.bmp") << "an earlier one";
    Start();
    ASSERT_TRUE(WaitForFrames(1));
    display.RequestSnapshot(folder.path().string());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (display.SnapshotPending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Stop();
    const std::vector<DisplayNoticeMessage> texts = display.TakeNoticeTexts();
    ASSERT_EQ(texts.size(), 1u);
    const std::string captureFolder = folder.file("capture");
    EXPECT_EQ(texts[0].title, "Capture message");
    EXPECT_EQ(texts[0].text, "The following files where saved:\n\n'" + captureFolder +
                            "/capture0001.raw' - raw sensor data output\n'" + captureFolder +
                            "/capture0001.bmp' - the displayed image\n'" + captureFolder +
                            "/capture0001.txt' - image information");
    const std::vector<uint8_t> raw = ReadFile(captureFolder + "/capture0001.raw");
    ASSERT_EQ(raw.size(), frameBytes);
    EXPECT_TRUE(tap->Delivered(raw.data()));
    const std::string info = Shell("identify " + Quote(captureFolder + "/capture0001.bmp")).out;
    EXPECT_NE(info.find("320x256"), std::string::npos) << info;
}

// A raw recording appends every new frame once: each is a frame of the board, in the order
// delivered. A screen still taken in the middle (with its own raw file) leaves the sequence
// whole, and it goes on afterwards; its description counts the frames.
TEST_F(CaptureDisplay, RawRecordingWithAStillInTheMiddle) {
    ScratchFolder folder("display_raw");
    ASSERT_TRUE(display.SendCommand(kCmdVideoFile, 1, folder.file("seq.raw")));
    ASSERT_TRUE(display.SendCommand(kCmdVideoFormat, kVideoFormatRawSequence));
    ASSERT_TRUE(capture->AllocateBuffers());
    Start();
    ASSERT_TRUE(display.SendCommand(kCmdStartRecording));
    const auto waitForRecorded = [this](uint32_t frames) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (display.recorder.recordedFrames.load() < frames &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return display.recorder.recordedFrames.load() >= frames;
    };
    ASSERT_TRUE(waitForRecorded(2));
    pipe().SetParam(param::CaptureMode, 2); // a screen still
    ASSERT_TRUE(WaitForState(8));
    capture->settings.baseName = folder.file("still");
    ASSERT_TRUE(capture->CaptureStill().ok());
    const uint32_t beforeResume = display.recorder.recordedFrames.load();
    pipe().SetParam(param::CaptureMode, 0);
    ASSERT_TRUE(waitForRecorded(beforeResume + 2));
    ASSERT_TRUE(display.SendCommand(kCmdEndRecording));
    Stop();

    const uint32_t recorded = display.recorder.recordedFrames.load();
    const std::vector<uint8_t> sequence = ReadFile(folder.file("seq00000000.raw"));
    ASSERT_EQ(sequence.size(), recorded * frameBytes);
    const std::vector<uint64_t> delivered = tap->Fingerprints();
    size_t searchFrom = 0;
    for (uint32_t frame = 0; frame < recorded; ++frame) {
        const uint64_t print =
            zi::testsupport::Fingerprint(sequence.data() + frame * frameBytes, frameBytes);
        const auto found =
            std::find(delivered.begin() + static_cast<long>(searchFrom), delivered.end(), print);
        ASSERT_NE(found, delivered.end()) << "frame " << frame << " is no frame of the board";
        searchFrom = static_cast<size_t>(found - delivered.begin()) + 1;
    }
    const std::vector<uint8_t> text = ReadFile(folder.file("seq00000000.txt"));
    EXPECT_NE(std::string(text.begin(), text.end())
                  .find(FormatString("Frame %u of %u frames\r\n", recorded, recorded)),
              std::string::npos);
    EXPECT_EQ(ReadFile(folder.file("still0000.raw")).size(), frameBytes);
}

// An AVI recording through the commands: ffprobe counts the frames the recorder counted.
TEST_F(CaptureDisplay, AviRecordingThroughTheCommands) {
    ScratchFolder folder("display_avi");
    display.selection.Publish(SelectionFromView(3, 10, 20, 109, 69)); // 100 x 50
    ASSERT_TRUE(display.SendCommand(kCmdVideoFile, 0, folder.file("clip.avi")));
    ASSERT_TRUE(display.SendCommand(kCmdVideoFormat, 0));
    Start();
    ASSERT_TRUE(display.SendCommand(kCmdStartRecording));
    ASSERT_TRUE(WaitForFrames(display.framesShown.load() + 4));
    ASSERT_TRUE(display.SendCommand(kCmdEndRecording));
    Stop();
    const std::string probe = Probe(folder.file("clip.avi"));
    EXPECT_NE(probe.find("width=100\nheight=50\n"), std::string::npos) << probe;
    EXPECT_NE(
        probe.find("nb_read_frames=" + std::to_string(display.recorder.recordedFrames.load())),
        std::string::npos)
        << probe;
    EXPECT_TRUE(sink.take(WM_RECORDING_STOPPED).empty());
}

// ZI-S108SOC's flash programs use context B everywhere (1280 x 1024) while its live frame is
// context A's 640 x 480. Entering the flash state only selects the program, so the stream goes
// on as it was; the still grab's advance puts the program in force, the camera's geometry
// follows, and the stills are grabbed, and kept, in the program's size and format.
TEST(StillCapture, StillsOfAProgramWithALargerFrame) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S108SOC.sdat", error);
    ASSERT_TRUE(sim) << error;
    _zi_camera_t* camera = sim->camera();
    CColorPipe pipe;
    pipe.SetParam(param::NumCaptureFrames, 2);
    pipe.SetParam(param::FlashLamp, 1);
    CStillCapture capture(camera, &pipe);
    auto list = std::make_unique<zi_regList_t>();
    capture.EnterFlashState(list.get());
    const uint16_t queued = list->count;
    ASSERT_GT(queued, 0);
    ASSERT_EQ(RegListFlush(camera, list.get()), queued);
    EXPECT_EQ(camera->sensor->width, 640u);
    EXPECT_EQ(sim->board()->streamLayout().width, 640u);

    ASSERT_TRUE(capture.AllocateBuffers());
    EXPECT_EQ(capture.GrabStills(1), 0);
    EXPECT_EQ(capture.GoodFrameCount(), 2);
    EXPECT_EQ(camera->sensor->width, 1280u);
    EXPECT_EQ(camera->sensor->height, 1024u);
    EXPECT_EQ(sim->board()->streamLayout().width, 1280u);
    EXPECT_EQ(sim->board()->streamLayout().height, 1024u);
    RawFrame still;
    ASSERT_TRUE(capture.LoadStill(still));
    EXPECT_EQ(still.geometry, (imaging::FrameGeometry{1280, 1024, ZI_YCBCR}));
    EXPECT_GE(still.capacity, size_t{camera->sensor->bufferSize});
    capture.StepStill(1);
    EXPECT_TRUE(capture.LoadStill(still));

    // Leaving the flash state ends the program once the sensor took the write that does it:
    // the live frame again on both sides.
    capture.LeaveFlashState(list.get());
    ASSERT_GT(list->count, 0);
    EXPECT_EQ(camera->sensor->width, 1280u);
    WriteFollowed(camera, list.get());
    EXPECT_EQ(camera->sensor->width, 640u);
    EXPECT_EQ(sim->board()->streamLayout().width, 640u);

    // A second capture starts again from buffers of the live frame: the store is made room for
    // the still before the grab, which the sensor would otherwise refuse before its advance.
    capture.EnterFlashState(list.get());
    ASSERT_EQ(RegListFlush(camera, list.get()), queued);
    ASSERT_TRUE(capture.AllocateBuffers());
    EXPECT_EQ(capture.GrabStills(1), 0);
    EXPECT_EQ(capture.GoodFrameCount(), 2);
    EXPECT_EQ(sim->board()->streamLayout().width, 1280u);
    ASSERT_TRUE(capture.LoadStill(still));
    EXPECT_EQ(still.geometry, (imaging::FrameGeometry{1280, 1024, ZI_YCBCR}));
    capture.LeaveFlashState(list.get());
    WriteFollowed(camera, list.get());
    EXPECT_EQ(camera->sensor->width, 640u);
    EXPECT_EQ(sim->board()->streamLayout().width, 640u);
}
