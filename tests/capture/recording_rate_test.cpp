// The rate an AVI recording plays at, read back by ffprobe: the time between the frames as they
// came from the board, whatever the display measured before (a readout change makes that the
// rate of another readout); for a single frame, the sensor's rate for its registers.
#include "shell/video_recorder.h"

#include "read_back.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace zi::shell;
using namespace capturetest;
using std::chrono::milliseconds;

namespace {

// r_frame_rate, avg_frame_rate and the decoded frame count as ffprobe gives them.
struct ProbedRate {
    std::string rate;
    std::string average;
    std::string frames;
};

ProbedRate ProbeRate(const std::string& file) {
    const std::string out =
        Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
              "stream=r_frame_rate,avg_frame_rate,nb_read_frames -of "
              "default=noprint_wrappers=1 " +
              Quote(file))
            .out;
    const auto entry = [&out](const std::string& key) {
        const size_t at = out.find(key + "=");
        if (at == std::string::npos)
            return std::string();
        const size_t end = out.find('\n', at);
        return out.substr(at + key.size() + 1, end - at - key.size() - 1);
    };
    return {entry("r_frame_rate"), entry("avg_frame_rate"), entry("nb_read_frames")};
}

// A frame as the board delivered it: the time since the one before, and whether the stream
// started, paused or showed a still in between.
struct TimedFrame {
    int afterMs;
    bool afterGap;
};

struct RateCase {
    const char* what;
    std::vector<TimedFrame> frames;
    double sensorRate;    // the colour pipe's rate for the registers
    const char* expected; // r_frame_rate and avg_frame_rate
};

} // namespace

// The display had measured 18.5 frames a second for the readout before the recording's; the
// recording's frames come faster.
TEST(RecordingRate, TheFramesOwnTimesElseTheSensorsRate) {
    const RateCase cases[] = {
        {"three frames of a steady stream", {{0, false}, {30, false}, {30, false}}, 18.5, "333/10"},
        {"right after the stream started the first frame's time is the start's",
         {{0, true}, {13, false}, {40, false}, {40, false}},
         18.5,
         "25/1"},
        {"a pause in the middle is no recording time",
         {{0, false}, {50, false}, {2000, true}, {50, false}, {50, false}},
         18.5,
         "20/1"},
        {"two frames right after a start: the sensor's rate",
         {{0, true}, {13, false}},
         18.5,
         "37/2"},
        {"one frame: the sensor's rate", {{0, false}}, 18.5, "37/2"},
        {"one frame, the sensor's rate unknown: the floor", {{0, false}}, 0.0, "4/1"},
    };
    ScratchFolder folder("recording_rate");
    constexpr uint32_t kWidth = 16, kHeight = 8;
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4, 0x80);
    imaging::FrameBuffer picture{pixels.data(), pixels.size(), {kWidth, kHeight, ZI_RGB32}};
    int number = 0;
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoRecorder recorder;
        const std::string name = folder.file("rate" + std::to_string(number++) + ".avi");
        ASSERT_TRUE(recorder.ConfigureFile(name, false));
        ASSERT_TRUE(recorder.Start());
        auto at = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        for (const TimedFrame& timed : c.frames) {
            at += milliseconds(timed.afterMs);
            RecordedFrame frame;
            frame.picture = &picture;
            frame.grabbedAt = at;
            frame.afterGap = timed.afterGap;
            frame.sensorFramesPerSecond = c.sensorRate;
            EXPECT_FALSE(recorder.RecordFrame(frame, nullptr, nullptr).stopped);
        }
        EXPECT_TRUE(recorder.End(nullptr, nullptr).empty());
        const ProbedRate probed = ProbeRate(name);
        EXPECT_EQ(probed.frames, std::to_string(c.frames.size()));
        EXPECT_EQ(probed.rate, c.expected);
        EXPECT_EQ(probed.average, c.expected);
    }
}
