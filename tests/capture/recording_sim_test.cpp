// Recordings through the display thread's commands on a simulated ZI-S110 whose readout changes
// between Record and the first frame, read back by ffprobe: the recording takes the frames the
// stream plays in and the rate they come at, and one that ends with nothing says so.
#include "../live_video/sim_display.h"

#include "read_back.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

using namespace livetest;
using namespace capturetest;
namespace fs = std::filesystem;

namespace {

class RecordingDisplay : public SimDisplay {
protected:
    // Delivered at the sensor's pace.
    zi::sim::BoardConfig Board() const override {
        zi::sim::BoardConfig config;
        config.sensorPaced = true;
        return config;
    }

    // Frames carry the board's own times (SimBoard::timeOfLastFrame), and the grab thread hands a
    // frame over only once the display took the one before, so the display records every
    // frame: a recording's rate is then the board's exactly, however slow or loaded the machine.
    void FramesInStepWithTheBoard() {
        grabber.frameClock = [this] {
            // Bounded only so that a failure cannot hang; a stop ends the wait at once.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (exchange.HoldsNewFrame() && flags.running.load() &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       board->timeOfLastFrame());
        };
    }

    // The sensor reads a quarter of its width and height (its 4x skips) from now on.
    void ReduceReadout() {
        ASSERT_TRUE(board->setSensorRegister("READ_MODE_B", 0x18));
        ASSERT_EQ(camera->updateFrameSize(camera, 320, 256, 0, 0), 0);
        ASSERT_TRUE(exchange.Allocate(camera->sensor->bufferSize));
    }
    bool WaitForRecorded(uint32_t frames) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (display.recorder.recordedFrames.load() < frames) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The "key=value" entries ffprobe gives for the first video stream.
    static std::string ProbeStream(const std::string& file) {
        return Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                     "stream=width,height,r_frame_rate,avg_frame_rate,nb_read_frames -of "
                     "default=noprint_wrappers=1 " +
                     Quote(file))
            .out;
    }
    static double Entry(const std::string& probe, const std::string& key) {
        const size_t at = probe.find(key + "=");
        if (at == std::string::npos)
            return 0.0;
        const std::string value = probe.substr(at + key.size() + 1);
        const size_t slash = value.find('/');
        const double number = std::stod(value);
        return slash == std::string::npos || slash > value.find('\n')
                   ? number
                   : number / std::stod(value.substr(slash + 1));
    }
};

} // namespace

// Record pressed in the full readout, the readout reduced before the stream plays (Preview mode
// while paused): the recording holds the reduced frames that came, as the user sees them.
TEST_F(RecordingDisplay, ARecordingTakesTheFormatOfItsFirstFrame) {
    ScratchFolder folder("recording_first_frame");
    for (const uint32_t format : {0u, kVideoFormatRawSequence}) {
        SCOPED_TRACE(format);
        const std::string name = folder.file(format == 0 ? "first.avi" : "first.raw");
        ASSERT_TRUE(display.SendCommand(kCmdVideoFile, 0, name));
        ASSERT_TRUE(display.SendCommand(kCmdVideoFormat, format));
        ASSERT_TRUE(display.SendCommand(kCmdResetRecordCounter));
        ASSERT_EQ(camera->sensor->width, 1280u);
        ASSERT_TRUE(display.SendCommand(kCmdStartRecording));
        ReduceReadout();
        Start();
        ASSERT_TRUE(WaitForRecorded(3));
        ASSERT_TRUE(display.SendCommand(kCmdEndRecording));
        Stop();
        EXPECT_TRUE(display.TakeNoticeTexts().empty());
        const uint32_t recorded = display.recorder.recordedFrames.load();
        if (format == 0) {
            const std::string probe = ProbeStream(name);
            EXPECT_EQ(Entry(probe, "width"), 320) << probe;
            EXPECT_EQ(Entry(probe, "height"), 256);
            EXPECT_EQ(Entry(probe, "nb_read_frames"), recorded);
        } else {
            EXPECT_EQ(ReadFile(name).size(), size_t{recorded} * 320 * 256);
            const std::vector<uint8_t> bytes = ReadFile(folder.file("first.txt"));
            const std::string text(bytes.begin(), bytes.end());
            EXPECT_NE(text.find("\twidth          = 320\r\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\theight         = 256\r\n"), std::string::npos);
            EXPECT_NE(text.find("Frame " + std::to_string(recorded) + " of " +
                                std::to_string(recorded) + " frames"),
                      std::string::npos);
        }
        // The full readout again for the next round.
        ASSERT_TRUE(board->setSensorRegister("READ_MODE_B", 0));
        ASSERT_EQ(camera->updateFrameSize(camera, 1280, 1024, 0, 0), 0);
    }
}

// A recording that ends before any frame came (the stream never played) leaves no file and a
// notice that says so; the same when its frames could not be recorded is said with why.
TEST_F(RecordingDisplay, ARecordingWithNothingRecordedSaysSo) {
    ScratchFolder folder("recording_nothing");
    for (const uint32_t format : {0u, kVideoFormatRawSequence}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(display.SendCommand(kCmdVideoFile, 0,
                                        folder.file(format == 0 ? "none.avi" : "none.raw")));
        ASSERT_TRUE(display.SendCommand(kCmdVideoFormat, format));
        ASSERT_TRUE(display.SendCommand(kCmdStartRecording));
        sink.take(WM_DISPLAY_NOTICE);
        ASSERT_TRUE(display.SendCommand(kCmdEndRecording));
        const std::vector<DisplayNoticeMessage> texts = display.TakeNoticeTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].text.find("no file was written"), std::string::npos) << texts[0].text;
        EXPECT_NE(texts[0].text.find("before any frame"), std::string::npos) << texts[0].text;
        EXPECT_EQ(sink.take(WM_DISPLAY_NOTICE).size(), 1u);
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
}

// A short recording right after the readout changed plays at the rate its frames came at, not
// at the display's rate of the readout before: the stream plays in the full readout long enough
// for the display to measure its pace, then (as "Video Capture ON" does) stops, the readout is
// reduced, and a few frames are recorded. The longest vertical blank keeps the full readout at
// a few frames a second; the reduced one comes several times as fast. The frames carry the
// board's times, so the file's rate is the reduced readout's to the tenth of a frame a second
// that an AVI's header holds; the old rule (the display's measured rate) gives the full
// readout's. A frame left out stretches the time between two recorded ones and lowers the
// rate; a frame recorded twice is counted against the frames the board sent.
TEST_F(RecordingDisplay, AShortRecordingAfterAReadoutChangeTakesItsFramesRate) {
    ScratchFolder folder("recording_rate");
    ASSERT_TRUE(board->setSensorRegister("VERT_BLANK_A", 0x7FF));
    ASSERT_TRUE(board->setSensorRegister("VERT_BLANK_B", 0x7FF));
    const std::chrono::nanoseconds fullPeriod = board->sensorFrameTime();
    FramesInStepWithTheBoard();
    Start();
    ASSERT_TRUE(WaitForFrames(CFrameTimer::kStamps + 2));
    Stop();
    ReduceReadout();
    const std::chrono::nanoseconds reducedPeriod = board->sensorFrameTime();
    ASSERT_GT(fullPeriod, 2 * reducedPeriod);
    const std::string name = folder.file("short.avi");
    ASSERT_TRUE(display.SendCommand(kCmdVideoFile, 0, name));
    ASSERT_TRUE(display.SendCommand(kCmdVideoFormat, 0));
    const uint64_t sentBefore = board->framesSent();
    Start();
    ASSERT_TRUE(display.SendCommand(kCmdStartRecording));
    ASSERT_TRUE(WaitForRecorded(8));
    ASSERT_TRUE(display.SendCommand(kCmdEndRecording));
    Stop();
    // Each frame once: no more than the board sent from the start of the stream.
    EXPECT_LE(display.recorder.recordedFrames.load(), board->framesSent() - sentBefore);

    const std::string probe = ProbeStream(name);
    EXPECT_EQ(Entry(probe, "nb_read_frames"), display.recorder.recordedFrames.load()) << probe;
    // An AVI holds its rate in tenths of a frame a second.
    const double tenths = std::round(1e10 / static_cast<double>(reducedPeriod.count()));
    for (const char* rate : {"r_frame_rate", "avg_frame_rate"})
        EXPECT_EQ(Entry(probe, rate), tenths / 10) << rate << "\n" << probe;
}
