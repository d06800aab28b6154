// Vistrel offscreen on the simulated ZI-S110, capturing as a user does: "Capture image" takes
// the capture through its states to the kept still, the save the capture page asks for writes
// every ticked file from that still (read back by ImageMagick, tiffinfo and djpeg, the pixels
// those shown), and the stream comes back; a still grab that fails says so; "Record video"
// records an AVI or numbered raw sequences; the snapshot asks for its folder and fills it.
#include "image_app.h"
#include "image_view.h"
#include "shell/image_doc.h"
#include "shell_message_event.h"

#include "imaging/pipe_params.h"
#include "sensorctl/feature_dispatch.h"
#include "shell/output_space.h"

#include "sim_fixture.h"
#include "test_doubles.h"
#include "stream_end.h"
#include "testsupport/grab_tap.h"
#include "testsupport/qt_test_application.h"
#include "testsupport/run_events_until.h"

#include "../capture/read_back.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace zi::shell;
using namespace capturetest;
namespace param = imaging::param;
namespace fs = std::filesystem;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("vistrel_capture_tests"));

// Runs the event loop until the condition holds; false after `milliseconds`.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 60000) {
    return testsupport::RunEventsUntil(condition, milliseconds);
}

// The "Capture Mode" values the view is told of, in order.
class CaptureStates : public QObject {
public:
    std::vector<int> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == ShellMessageEvent::eventType()) {
            const auto* message = static_cast<ShellMessageEvent*>(event);
            if (message->message() == WM_PIPE_PARAM_CHANGED &&
                message->wParam() == param::CaptureMode)
                seen.push_back(static_cast<int>(message->lParam()));
        }
        return QObject::eventFilter(watched, event);
    }
};

class VistrelCapture : public ::testing::Test {
protected:
    void SetUp() override {
        workspace = std::make_unique<shelltest::SimulatedWorkspace>("vistrel_capture");
        app = std::make_unique<CImageApp>();
        auto scripted = std::make_unique<shelltest::ScriptedPrompt>();
        prompt = scripted.get();
        app->SetPrompt(std::move(scripted));
        ASSERT_TRUE(app->InitInstance({}));
        view = GetView();
        ASSERT_NE(view, nullptr);
        camera = GetDoc()->GetCamera();
        ASSERT_NE(camera, nullptr);
        view->OnStop();
        ASSERT_TRUE(shelltest::WaitForStreamEnd(*view));
    }
    void TearDown() override {
        if (view != nullptr)
            view->OnStop();
        app.reset();
        workspace.reset();
    }
    bool WaitForFrames(uint64_t frames) {
        const uint64_t target = view->display().framesShown.load() + frames;
        return WaitUntil([&] { return view->display().framesShown.load() >= target; });
    }
    // A held still is shown again when something it shows changes; the test wakes the display
    // thread as such a change does, `times` times.
    bool ShowHeldAgain(int times) {
        for (int i = 0; i < times; ++i) {
            const uint64_t next = view->display().framesShown.load() + 1;
            view->display().Wake();
            if (!WaitUntil([&] { return view->display().framesShown.load() >= next; }))
                return false;
        }
        return true;
    }
    CColorPipe& pipe() { return view->colorPipe(); }
    std::string Folder() const { return (workspace->folder() / "capture").string(); }

    std::unique_ptr<shelltest::SimulatedWorkspace> workspace;
    std::unique_ptr<CImageApp> app;
    shelltest::ScriptedPrompt* prompt = nullptr;
    CImageView* view = nullptr;
    _zi_camera_t* camera = nullptr;
};

// Sample of the picture at (x, y) as red, green, blue.
std::array<int, 3> Rgb(const QImage& picture, int x, int y) {
    const QRgb p = picture.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

} // namespace

TEST_F(VistrelCapture, CaptureImageKeepsTheStillAndSavesEveryFormat) {
    pipe().SetParam(param::StillScreenCapture, 0); // the sensor's own still grab
    for (int id : {param::Save24bppBmp, param::SaveRaw, param::SaveTxt, param::SaveRawTiff,
                   param::Save48bppColorTiff, param::SaveJpeg, param::SaveBmpInfo})
        pipe().SetParam(id, 1);
    CStillCapture* capture = view->stillCapture();
    ASSERT_NE(capture, nullptr);
    capture->settings.baseName = Folder() + "\\shot"; // as the settings store writes names
    const size_t frameBytes = static_cast<size_t>(camera->sensor->pixelBytes) *
                              camera->sensor->width * camera->sensor->height;
    zi::testsupport::GrabTap tap(camera, frameBytes);
    CaptureStates states;
    view->installEventFilter(&states);
    ASSERT_TRUE(view->StartStreaming());
    ASSERT_TRUE(WaitForFrames(2));

    view->OnCaptureImage();
    ASSERT_TRUE(WaitUntil([&] { return pipe().GetParam(param::CaptureMode) == 8; }));
    ASSERT_TRUE(WaitUntil([&] { return states.seen.size() >= 4; }));
    EXPECT_EQ(std::vector<int>(states.seen.begin(), states.seen.begin() + 4),
              (std::vector<int>{1, 2, 3, 8}));
    EXPECT_TRUE(view->IsRunning());
    ASSERT_TRUE(ShowHeldAgain(2)); // the kept still, shown
    const QImage shown = view->Picture();
    ASSERT_EQ(shown.width(), static_cast<int>(camera->sensor->width));

    // "Save to file and continue": the page sets 6 and has the capture write the files.
    pipe().SetParam(param::CaptureMode, 6);
    const CaptureResult result = capture->CaptureStill();
    EXPECT_TRUE(result.ok()) << (result.failures.empty() ? "" : result.failures[0]);
    EXPECT_EQ(result.written.size(), 6u);
    const std::string shot = Folder() + "/shot0000";

    const std::vector<uint8_t> raw = ReadFile(shot + ".raw");
    ASSERT_EQ(raw.size(), frameBytes);
    EXPECT_TRUE(tap.Delivered(raw.data()));

    const std::vector<uint8_t> bmp = MagickPixels(shot + ".bmp", "rgb", 8);
    ASSERT_EQ(bmp.size(), size_t{3} * shown.width() * shown.height());
    // Only the texts over the picture (here "FLASH": the sensor took its flash still state) are
    // not in the file: they sit in the top left corner.
    int differing = 0, differingInCorner = 0;
    for (int y = 0; y < shown.height(); y += 3) {
        for (int x = 0; x < shown.width(); x += 3) {
            const std::array<int, 3> expected = Rgb(shown, x, y);
            const uint8_t* got = &bmp[(static_cast<size_t>(y) * shown.width() + x) * 3];
            if (got[0] != expected[0] || got[1] != expected[1] || got[2] != expected[2])
                ++(x < 64 && y < 16 ? differingInCorner : differing);
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(differingInCorner > 0, capture->FlashStateActive());

    const std::string info = Shell("tiffinfo " + Quote(shot + ".tif")).out;
    EXPECT_NE(info.find("Image Width: 1280 Image Length: 1024"), std::string::npos) << info;
    EXPECT_NE(info.find("min-is-black"), std::string::npos);
    const std::vector<uint16_t> colour = Words(MagickPixels(shot + "_rgb48.tif", "rgb", 16));
    ASSERT_EQ(colour.size(), size_t{3} * shown.width() * shown.height());
    const Ppm jpeg = ParsePpm(Shell("djpeg -pnm " + Quote(shot + ".jpg")).out);
    ASSERT_EQ(jpeg.width, shown.width());
    ASSERT_EQ(jpeg.height, shown.height());
    // Both made from the same corrected samples: the 48-bit image within a step or two of the
    // 8-bit picture, JPEG's averages within its error.
    for (int y = 100; y < shown.height(); y += 211) {
        for (int x = 100; x < shown.width(); x += 233) {
            const std::array<int, 3> expected = Rgb(shown, x, y);
            for (int c = 0; c < 3; ++c) {
                const size_t at = (static_cast<size_t>(y) * shown.width() + x) * 3 + c;
                EXPECT_NEAR(colour[at] >> 8, expected[c], 2) << x << "," << y;
                EXPECT_NEAR(jpeg.rgb[at], expected[c], 24) << x << "," << y;
            }
        }
    }
    const std::vector<uint8_t> text = ReadFile(shot + ".txt");
    EXPECT_NE(std::string(text.begin(), text.end()).find("Capture.tif (RGB 48Bpp)\r\n"),
              std::string::npos);

    // Done: the capture ends and the stream comes back.
    pipe().SetParam(param::CaptureMode, 7);
    ASSERT_TRUE(WaitUntil([&] { return pipe().GetParam(param::CaptureMode) == 0; }));
    EXPECT_TRUE(view->IsRunning());
    EXPECT_TRUE(WaitForFrames(2));
    view->removeEventFilter(&states);
}

TEST_F(VistrelCapture, AStillGrabThatFailsSaysSo) {
    pipe().SetParam(param::StillScreenCapture, 0);
    ASSERT_TRUE(view->StartStreaming());
    ASSERT_TRUE(WaitForFrames(1));
    workspace->board().injectBadSignatures(-1);
    view->OnCaptureImage();
    ASSERT_TRUE(WaitUntil([&] { return view->lastNotice() == "Could not capture an image."; }));
    workspace->board().injectBadSignatures(0);
    ASSERT_TRUE(WaitUntil([&] { return pipe().GetParam(param::CaptureMode) == 0; }));
    EXPECT_TRUE(view->IsRunning());
    EXPECT_TRUE(WaitForFrames(2));
}

// Record video twice: an AVI as ffprobe reads it, then (format 1) numbered raw sequences with
// their descriptions. The settings are those the video page edits.
TEST_F(VistrelCapture, RecordVideoAsAviAndAsRawSequences) {
    CStillCapture* capture = view->stillCapture();
    capture->settings.videoBaseName = Folder() + "\\video.avi";
    capture->settings.videoIncrement = true;
    ASSERT_TRUE(view->StartStreaming());
    view->RecordVideo();
    ASSERT_TRUE(view->recording());
    ASSERT_TRUE(WaitUntil([&] { return view->display().recorder.recordedFrames.load() >= 4; }));
    view->RecordVideo();
    EXPECT_FALSE(view->recording());
    const uint32_t frames = view->display().recorder.recordedFrames.load();
    const std::string avi = Folder() + "/video00000000.avi";
    const std::string probe = Probe(avi);
    EXPECT_NE(probe.find("width=1280\nheight=1024\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pix_fmt=bgr24"), std::string::npos);
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;

    capture->settings.videoFormat = kVideoFormatRawSequence;
    capture->settings.videoBaseName = Folder() + "\\seq.raw";
    for (int recording = 0; recording < 2; ++recording) {
        view->RecordVideo();
        ASSERT_TRUE(WaitUntil([&] { return view->display().recorder.recordedFrames.load() >= 2; }));
        view->RecordVideo();
        const std::string base = Folder() + "/seq0000000" + std::to_string(recording);
        const uint32_t recorded = view->display().recorder.recordedFrames.load();
        EXPECT_EQ(ReadFile(base + ".raw").size(),
                  recorded * static_cast<size_t>(camera->sensor->pixelBytes) *
                      camera->sensor->width * camera->sensor->height);
        EXPECT_TRUE(fs::exists(base + ".txt"));
    }
    view->OnStop();

    // The settings the page changed are in the settings store once the program closes.
    view = nullptr;
    app.reset();
    const std::vector<uint8_t> ini = ReadFile(workspace->folder() / "Vistrel.ini");
    const std::string text(ini.begin(), ini.end());
    EXPECT_NE(text.find("VidCap Format=1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("VidCap File=" + Folder() + "\\seq.raw\r\n"), std::string::npos);
}

// The snapshot offers to make the missing "capture" folder, then writes its triple.
TEST_F(VistrelCapture, SnapshotAsksForTheFolderAndFillsIt) {
    fs::remove_all(Folder());
    ASSERT_TRUE(view->StartStreaming());
    ASSERT_TRUE(view->RequestSnapshot());
    ASSERT_FALSE(prompt->texts.empty());
    EXPECT_EQ(prompt->texts.back(), "Trying to capture files to directory " +
                                        fs::current_path().string() +
                                        "/capture\n\nThis directory does not exist. Create it?");
    ASSERT_TRUE(WaitUntil([&] {
        return view->lastNotice().startsWith(QStringLiteral("The following files where saved"));
    }));
    EXPECT_EQ(view->lastNoticeTitle(), "Capture message");
    for (const char* file : {"capture0000.raw", "capture0000.bmp", "capture0000.txt"})
        EXPECT_TRUE(fs::exists(Folder() + "/" + file)) << file;

    // Declined: nothing is asked of the display.
    fs::remove_all(Folder());
    prompt->answers[0] = kWarningNo;
    EXPECT_FALSE(view->RequestSnapshot());
    EXPECT_EQ(view->lastNotice(), "Could not create capture directory, aborted capture");
    EXPECT_FALSE(view->display().SnapshotPending());
}

namespace {

// Lifts the limit whatever the test's end.
struct SpaceLimit {
    explicit SpaceLimit(uint64_t bytes) { LimitOutputSpace(bytes); }
    ~SpaceLimit() { LimitOutputSpace(std::nullopt); }
};

} // namespace

// Record video while a captured still waits: refused with a word on why, nothing recorded and
// no number used up; once the still is cancelled the recording takes the first number.
TEST_F(VistrelCapture, RecordWhileAStillWaitsIsRefused) {
    pipe().SetParam(param::StillScreenCapture, 1);
    CStillCapture* capture = view->stillCapture();
    capture->settings.videoBaseName = Folder() + "/video.avi";
    capture->settings.videoIncrement = true;
    ASSERT_TRUE(view->StartStreaming());
    ASSERT_TRUE(WaitForFrames(2));
    view->OnCaptureImage();
    ASSERT_TRUE(WaitUntil([&] { return pipe().GetParam(param::CaptureMode) == 8; }));

    view->RecordVideo();
    EXPECT_FALSE(view->recording());
    EXPECT_EQ(view->lastNotice().toStdString(), kMsgRecordWhileStill);
    EXPECT_FALSE(view->display().recorder.recording.load());
    ASSERT_TRUE(ShowHeldAgain(3));
    EXPECT_EQ(view->display().recorder.recordedFrames.load(), 0u);
    EXPECT_EQ(pipe().GetParam(param::CaptureMode), 8); // the still still waits

    pipe().SetParam(param::CaptureMode, 7); // Cancel
    ASSERT_TRUE(WaitUntil([&] { return pipe().GetParam(param::CaptureMode) == 0; }));
    view->RecordVideo();
    ASSERT_TRUE(view->recording());
    ASSERT_TRUE(WaitUntil([&] { return view->display().recorder.recordedFrames.load() >= 2; }));
    view->RecordVideo();
    EXPECT_TRUE(fs::exists(Folder() + "/video00000000.avi"));
    EXPECT_FALSE(fs::exists(Folder() + "/video00000001.avi"));
}

// A recording that stops by itself (the disk fills up) leaves the sensor as a stop by the user
// does: out of the "Video Capture ON" readout, the Preview button as the sensor reads; the
// notice has its title and says what the whole AVI kept.
TEST_F(VistrelCapture, AnAutomaticStopLeavesTheVideoReadout) {
    fs::create_directories(workspace->folder() / "apps_data");
    fs::copy_file(std::string(ZI_SOURCE_DIR) + "/apps_data/ZI-S110.ini",
                  workspace->folder() / "apps_data" / "ZI-S110.ini");
    CStillCapture* capture = view->stillCapture();
    capture->settings.videoBaseName = Folder() + "/full.avi";
    capture->settings.videoIncrement = false;
    pipe().SetParam(param::VideoScreenCapture, 0); // recording changes the sensor's readout
    view->OnDefault();                             // from the full readout
    ASSERT_FALSE(SensorIsReducedReadout(camera));
    ASSERT_TRUE(view->StartStreaming());
    ASSERT_TRUE(WaitForFrames(1));
    {
        // Room for the headers and two frames of the reduced readout (640 x 512).
        SpaceLimit limit(2 * 640 * 512 * 3 + 64 * 1024);
        view->RecordVideo();
        ASSERT_TRUE(view->recording());
        EXPECT_TRUE(SensorIsReducedReadout(camera)); // "Video Capture ON"
        ASSERT_TRUE(WaitUntil([&] { return !view->recording(); }));
    }
    EXPECT_FALSE(SensorIsReducedReadout(camera)); // "Video Capture OFF" ran
    EXPECT_FALSE(view->previewMode());
    EXPECT_EQ(view->lastNoticeTitle(), "Record Stopped");
    const std::string name = Folder() + "/full.avi";
    EXPECT_NE(view->lastNotice().toStdString().find(name + " holds the 2 whole frames"),
              std::string::npos)
        << view->lastNotice().toStdString();
    const std::vector<uint8_t> file = ReadFile(name);
    ASSERT_GT(file.size(), 64u);
    EXPECT_EQ(U32At(file, 48), 2u);
    EXPECT_NE(Probe(name).find("nb_read_frames=2"), std::string::npos) << Probe(name);
    EXPECT_TRUE(view->IsRunning());
    EXPECT_TRUE(WaitForFrames(2));
}

// A video name whose folder cannot be made: one notice, naming the name; the recording does
// not start.
TEST_F(VistrelCapture, AnUnusableVideoNameGivesOneNotice) {
    const fs::path plain = workspace->folder() / "plain";
    { std::ofstream(plain) << "x"; }
    CStillCapture* capture = view->stillCapture();
    capture->settings.videoBaseName = (plain / "video.avi").string();
    ASSERT_TRUE(view->StartStreaming());
    const size_t before = view->noticesShown();
    view->RecordVideo();
    EXPECT_FALSE(view->recording());
    ASSERT_TRUE(WaitUntil([&] { return view->noticesShown() > before; }));
    // Whatever else was on its way has come by the time a few frames were shown.
    ASSERT_TRUE(WaitForFrames(3));
    EXPECT_EQ(view->noticesShown(), before + 1);
    EXPECT_EQ(view->lastNotice().toStdString(),
              "Could Not Locate Directory or File Name: " + (plain / "video.avi").string());
    EXPECT_FALSE(view->display().recorder.recording.load());
}

// Preview mode pressed while recording (the sensor changes to its reduced readout): the
// recording ends at the change, Record video is released, one notice names the file and the
// frames it holds; the AVI's header counts what it decodes, the raw sequence's description
// tells the format of the frames it holds (the full readout), not the sensor's new one.
TEST_F(VistrelCapture, AReadoutChangeEndsTheRecordingWithItsFilesFinished) {
    fs::create_directories(workspace->folder() / "apps_data");
    fs::copy_file(std::string(ZI_SOURCE_DIR) + "/apps_data/ZI-S110.ini",
                  workspace->folder() / "apps_data" / "ZI-S110.ini");
    pipe().SetParam(param::VideoScreenCapture, 1); // recording leaves the readout alone
    CStillCapture* capture = view->stillCapture();
    capture->settings.videoIncrement = false;
    for (const uint32_t format : {0u, kVideoFormatRawSequence}) {
        SCOPED_TRACE(format);
        const std::string extension = format == kVideoFormatRawSequence ? ".raw" : ".avi";
        const std::string name = Folder() + "/change" + extension;
        capture->settings.videoFormat = format;
        capture->settings.videoBaseName = name;
        view->OnDefault(); // the full readout
        ASSERT_FALSE(SensorIsReducedReadout(camera));
        ASSERT_TRUE(view->StartStreaming());
        view->RecordVideo();
        ASSERT_TRUE(view->recording());
        ASSERT_TRUE(WaitUntil([&] { return view->display().recorder.recordedFrames.load() >= 3; }));
        const size_t noticesBefore = view->noticesShown();
        view->OnPreviewMode();
        ASSERT_TRUE(SensorIsReducedReadout(camera));
        ASSERT_TRUE(WaitUntil([&] { return !view->recording(); }));
        EXPECT_FALSE(view->display().recorder.recording.load());
        const uint32_t recorded = view->display().recorder.recordedFrames.load();
        EXPECT_EQ(view->lastNoticeTitle(), "Record Stopped");
        const std::string notice = view->lastNotice().toStdString();
        EXPECT_NE(notice.find("1280 x 1024 to 640 x 512"), std::string::npos) << notice;
        EXPECT_NE(notice.find(name + " holds the " + std::to_string(recorded) + " whole frames"),
                  std::string::npos)
            << notice;
        EXPECT_EQ(view->noticesShown(), noticesBefore + 1);
        // The stream goes on in the new readout; nothing more is recorded.
        ASSERT_TRUE(WaitForFrames(3));
        EXPECT_EQ(view->display().recorder.recordedFrames.load(), recorded);
        if (format == kVideoFormatRawSequence) {
            EXPECT_EQ(ReadFile(name).size(), size_t{recorded} * 1280u * 1024u);
            const std::vector<uint8_t> text = ReadFile(Folder() + "/change.txt");
            const std::string description(text.begin(), text.end());
            EXPECT_NE(description.find("\twidth          = 1280\r\n"), std::string::npos)
                << description;
            EXPECT_NE(description.find("\theight         = 1024\r\n"), std::string::npos);
            EXPECT_NE(description.find("\tsize of file   = 1310720\r\n"), std::string::npos);
            EXPECT_NE(description.find("Frame " + std::to_string(recorded) + " of " +
                                       std::to_string(recorded)),
                      std::string::npos);
        } else {
            const std::vector<uint8_t> file = ReadFile(name);
            ASSERT_GT(file.size(), 64u);
            EXPECT_EQ(U32At(file, 48), recorded);
            const std::string probe = Probe(name);
            EXPECT_NE(probe.find("width=1280\nheight=1024\n"), std::string::npos) << probe;
            EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(recorded)),
                      std::string::npos)
                << probe;
        }
        view->OnStop();
        view->OnPreviewMode(); // back to the full readout for the next round
    }
}

namespace {

// Vistrel records, then receives SIGTERM: it ends as File > Exit does. The recording is
// finished (an AVI whole with its indexes, a raw sequence with its description) and the
// settings are kept.
void EndsOnSigtermWhileRecording(CImageApp& app, CImageView& view, const std::string& folder,
                                 uint32_t format, int signal = SIGTERM) {
    ASSERT_TRUE(app.EndOnTerminationSignals());
    CStillCapture* capture = view.stillCapture();
    const std::string extension = format == kVideoFormatRawSequence ? ".raw" : ".avi";
    capture->settings.videoFormat = format;
    capture->settings.videoBaseName = folder + "/ended" + extension;
    capture->settings.videoIncrement = false;
    ASSERT_TRUE(view.StartStreaming());
    view.RecordVideo();
    ASSERT_TRUE(view.recording());
    ASSERT_TRUE(WaitUntil([&] { return view.display().recorder.recordedFrames.load() >= 3; }));
    std::raise(signal);
    ASSERT_TRUE(WaitUntil([&] { return GetDoc()->GetCamera() == nullptr; }));
    EXPECT_FALSE(view.display().recorder.recording.load());
    const uint32_t recorded = view.display().recorder.recordedFrames.load();
    const std::string name = folder + "/ended" + extension;
    if (format == kVideoFormatRawSequence) {
        EXPECT_EQ(ReadFile(name).size() % (1280u * 1024u), 0u);
        const std::vector<uint8_t> text = ReadFile(folder + "/ended.txt");
        const size_t frames = ReadFile(name).size() / (1280u * 1024u);
        EXPECT_GE(frames, 3u);
        EXPECT_NE(std::string(text.begin(), text.end())
                      .find("Frame " + std::to_string(frames) + " of " + std::to_string(frames)),
                  std::string::npos);
    } else {
        const std::vector<uint8_t> file = ReadFile(name);
        ASSERT_GT(file.size(), 64u);
        const uint32_t header = U32At(file, 48);
        EXPECT_EQ(header, recorded);
        EXPECT_NE(Probe(name).find("nb_read_frames=" + std::to_string(header)), std::string::npos)
            << Probe(name);
    }
    const std::vector<uint8_t> ini = ReadFile("Vistrel.ini");
    EXPECT_NE(std::string(ini.begin(), ini.end()).find("VidCap File=" + name), std::string::npos);
}

} // namespace

TEST_F(VistrelCapture, SigtermWhileRecordingAnAviEndsAsExit) {
    EndsOnSigtermWhileRecording(*app, *view, Folder(), 0);
}

TEST_F(VistrelCapture, SigtermWhileRecordingARawSequenceEndsAsExit) {
    EndsOnSigtermWhileRecording(*app, *view, Folder(), kVideoFormatRawSequence);
}

// The terminal closed: a hang-up ends the program as SIGTERM does.
TEST_F(VistrelCapture, SighupWhileRecordingAnAviEndsAsExit) {
    EndsOnSigtermWhileRecording(*app, *view, Folder(), 0, SIGHUP);
}
