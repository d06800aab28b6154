// Vistrel offscreen on the simulated ZI-S110 with its preset file, recording as a user does
// where the readout changes around Record video, the files read back by ffprobe: Pause, Record,
// Preview mode, Play records the frames the stream plays in; a short recording right after
// "Video Capture ON" plays at the pace its frames came at.
#include "image_app.h"
#include "image_view.h"
#include "shell/image_doc.h"

#include "imaging/pipe_params.h"
#include "sensorctl/feature_dispatch.h"

#include "sim_fixture.h"
#include "test_doubles.h"
#include "stream_end.h"
#include "testsupport/qt_test_application.h"
#include "testsupport/run_events_until.h"

#include "../capture/read_back.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace zi::shell;
using namespace capturetest;
namespace param = imaging::param;
namespace fs = std::filesystem;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("vistrel_recording_tests"));

// Runs the event loop until the condition holds; false after `milliseconds`.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 60000) {
    return testsupport::RunEventsUntil(condition, milliseconds);
}

// A value of ffprobe's "key=value" lines, a fraction worked out; 0 when missing.
double ProbeValue(const std::string& probe, const std::string& key) {
    const size_t at = probe.find("\n" + key + "=");
    if (at == std::string::npos)
        return 0.0;
    const size_t start = at + key.size() + 2;
    const std::string value = probe.substr(start, probe.find('\n', start) - start);
    const size_t slash = value.find('/');
    return slash == std::string::npos ? std::stod(value)
                                      : std::stod(value) / std::stod(value.substr(slash + 1));
}

std::string ProbeStream(const std::string& file) {
    return "\n" + Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=width,height,r_frame_rate,avg_frame_rate,nb_read_frames -of "
                        "default=noprint_wrappers=1 " +
                        Quote(file))
                      .out;
}

// The boards deliver at most this many frames a second.
constexpr double kCappedRate = 10.0;

class VistrelRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZIUSB_SIM_FPS", "10", 1);
        workspace = std::make_unique<shelltest::SimulatedWorkspace>("vistrel_recording");
        fs::create_directories(workspace->folder() / "apps_data");
        fs::copy_file(std::string(ZI_SOURCE_DIR) + "/apps_data/ZI-S110.ini",
                      workspace->folder() / "apps_data" / "ZI-S110.ini");
        app = std::make_unique<CImageApp>();
        app->SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
        ASSERT_TRUE(app->InitInstance({}));
        view = GetView();
        ASSERT_NE(view, nullptr);
        camera = GetDoc()->GetCamera();
        ASSERT_NE(camera, nullptr);
        view->OnStop();
        ASSERT_TRUE(shelltest::WaitForStreamEnd(*view));
        // Record video changes the readout ("Video Capture ON"), from the full one.
        view->colorPipe().SetParam(param::VideoScreenCapture, 0);
        view->OnDefault();
        ASSERT_FALSE(SensorIsReducedReadout(camera));
        capture = view->stillCapture();
        ASSERT_NE(capture, nullptr);
        capture->settings.videoIncrement = false;
    }
    void TearDown() override {
        if (view != nullptr)
            view->OnStop();
        app.reset();
        workspace.reset();
        ::unsetenv("ZIUSB_SIM_FPS");
    }
    bool WaitForFrames(uint64_t frames) {
        const uint64_t target = view->display().framesShown.load() + frames;
        return WaitUntil([&] { return view->display().framesShown.load() >= target; });
    }
    // Until `frames` are recorded, or (nothing is recorded) many more were shown.
    bool WaitForRecorded(uint32_t frames) {
        const uint64_t giveUpAt = view->display().framesShown.load() + 40;
        WaitUntil([&] {
            return view->display().recorder.recordedFrames.load() >= frames ||
                   view->display().framesShown.load() >= giveUpAt;
        });
        return view->display().recorder.recordedFrames.load() >= frames;
    }
    std::string Folder() const { return (workspace->folder() / "capture").string(); }
    // Frames carry the board's own times (SimBoard::timeOfLastFrame), and the grab thread hands a
    // frame over only once the display took the one before, so the display records every
    // frame: a recording's rate is then the board's exactly, however slow or loaded the machine.
    void FramesInStepWithTheBoard() {
        zi::sim::SimBoard& board = workspace->board();
        FrameExchange& exchange = view->frameExchange();
        const CImageView* stream = view;
        view->grabber().frameClock = [&board, &exchange, stream] {
            // Bounded only so that a failure cannot hang; a stop ends the wait at once.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (exchange.HoldsNewFrame() && stream->IsRunning() &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       board.timeOfLastFrame());
        };
    }

    std::unique_ptr<shelltest::SimulatedWorkspace> workspace;
    std::unique_ptr<CImageApp> app;
    CImageView* view = nullptr;
    _zi_camera_t* camera = nullptr;
    CStillCapture* capture = nullptr;
};

} // namespace

// Pause; Record video (the reduced readout of "Video Capture ON"); Preview mode (back to the
// full one); Play: the frames of the full readout the stream plays in are recorded, and the
// second Record video leaves a whole file of them, with no notice.
TEST_F(VistrelRecording, PauseRecordPreviewPlayRecordsTheFramesThatCome) {
    for (const uint32_t format : {0u, kVideoFormatRawSequence}) {
        SCOPED_TRACE(format);
        const std::string name =
            Folder() + (format == kVideoFormatRawSequence ? "/paused.raw" : "/paused.avi");
        capture->settings.videoFormat = format;
        capture->settings.videoBaseName = name;
        ASSERT_TRUE(view->StartStreaming());
        ASSERT_TRUE(WaitForFrames(2));
        view->OnPause();
        ASSERT_TRUE(view->IsPaused());
        view->RecordVideo();
        ASSERT_TRUE(view->recording());
        ASSERT_TRUE(SensorIsReducedReadout(camera));
        view->OnPreviewMode();
        ASSERT_FALSE(SensorIsReducedReadout(camera));
        ASSERT_TRUE(view->IsPaused());
        const size_t notices = view->noticesShown();
        view->OnPlay();
        EXPECT_TRUE(WaitForRecorded(3));
        EXPECT_TRUE(view->recording());
        view->RecordVideo();
        EXPECT_FALSE(view->recording());
        QCoreApplication::processEvents();
        EXPECT_EQ(view->noticesShown(), notices) << view->lastNotice().toStdString();
        const uint32_t recorded = view->display().recorder.recordedFrames.load();
        if (format == kVideoFormatRawSequence) {
            EXPECT_EQ(ReadFile(name).size(), size_t{recorded} * 1280u * 1024u);
            const std::vector<uint8_t> bytes = ReadFile(Folder() + "/paused.txt");
            const std::string text(bytes.begin(), bytes.end());
            EXPECT_NE(text.find("\twidth          = 1280\r\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\theight         = 1024\r\n"), std::string::npos);
            EXPECT_NE(text.find("Frame " + std::to_string(recorded) + " of " +
                                std::to_string(recorded) + " frames"),
                      std::string::npos);
        } else {
            const std::string probe = ProbeStream(name);
            EXPECT_EQ(ProbeValue(probe, "width"), 1280) << probe;
            EXPECT_EQ(ProbeValue(probe, "height"), 1024);
            EXPECT_EQ(ProbeValue(probe, "nb_read_frames"), recorded);
        }
        view->OnStop();
        ASSERT_TRUE(shelltest::WaitForStreamEnd(*view));
    }
}

// Record video pressed while no frame comes (the stream stopped) and pressed again: no file,
// and a notice says why.
TEST_F(VistrelRecording, ARecordingWithoutFramesSaysNoFileWasWritten) {
    capture->settings.videoBaseName = Folder() + "/none.avi";
    view->RecordVideo();
    ASSERT_TRUE(view->recording());
    const size_t notices = view->noticesShown();
    view->RecordVideo();
    ASSERT_TRUE(WaitUntil([&] { return view->noticesShown() > notices; }));
    EXPECT_NE(view->lastNotice().toStdString().find("no file was written"), std::string::npos)
        << view->lastNotice().toStdString();
    EXPECT_FALSE(fs::exists(Folder() + "/none.avi"));
}

// The stream plays the full readout long enough for the display to measure its pace; Record
// video changes to the reduced readout, eight frames are recorded and Record video ends it:
// the AVI plays at the pace those frames came at (the boards' cap), not at the full readout's.
// The longest vertical blanks keep the full readout below the cap and the reduced one above.
// The frames carry the board's times, so the file's rate is the cap's exactly; the old rule
// (the display's measured rate) gives the full readout's. A frame left out stretches the time
// between two recorded ones and lowers the rate; a frame recorded twice is counted against
// the frames the display showed.
TEST_F(VistrelRecording, AShortRecordingAfterVideoCaptureOnPlaysAtItsFramesPace) {
    view->colorPipe().SetParam(param::AutoExposure, 0);
    ASSERT_TRUE(GetDoc()->WriteRegisterByName("VERT_BLANK_A", 0x7FF));
    ASSERT_TRUE(GetDoc()->WriteRegisterByName("VERT_BLANK_B", 0x7FF));
    capture->settings.videoBaseName = Folder() + "/short.avi";
    FramesInStepWithTheBoard();
    ASSERT_TRUE(view->StartStreaming());
    ASSERT_TRUE(WaitForFrames(CFrameTimer::kStamps + 2));
    const double fullReadoutRate = view->colorPipe().framesPerSecond();
    ASSERT_LT(fullReadoutRate, kCappedRate * 0.7);
    const uint64_t shownBefore = view->display().framesShown.load();
    view->RecordVideo();
    ASSERT_TRUE(view->recording());
    ASSERT_TRUE(SensorIsReducedReadout(camera));
    ASSERT_TRUE(WaitForRecorded(8));
    ASSERT_GT(view->colorPipe().framesPerSecond(), kCappedRate * 1.1);
    view->RecordVideo();
    const uint32_t recorded = view->display().recorder.recordedFrames.load();
    // Each frame once: the display records a frame as it shows it, and in step with the board
    // it shows each frame once.
    EXPECT_LE(recorded, view->display().framesShown.load() - shownBefore);

    const std::string probe = ProbeStream(Folder() + "/short.avi");
    EXPECT_EQ(ProbeValue(probe, "width"), 640) << probe;
    EXPECT_EQ(ProbeValue(probe, "height"), 512);
    EXPECT_EQ(ProbeValue(probe, "nb_read_frames"), recorded);
    for (const char* rate : {"r_frame_rate", "avg_frame_rate"})
        EXPECT_EQ(ProbeValue(probe, rate), kCappedRate) << rate << "\n" << probe;
}
