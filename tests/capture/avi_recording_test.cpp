// The AVI writer and the recorder, read back by ffprobe and ffmpeg: frame count, size, rate and
// pixel format, the pixels themselves, rows padded for odd widths, the average rate patched at
// the end, OpenDML continuation past the RIFF limit, and the recorder's selection rectangle, raw
// sequences with their descriptions, and stopping on a write failure.
#include "shell/avi_writer.h"
#include "shell/output_space.h"
#include "shell/video_recorder.h"

#include "read_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

using namespace zi::shell;
using namespace capturetest;
namespace fs = std::filesystem;

namespace {

// A picture of 4-byte pixels (blue, green, red, unused) that differs per pixel and per frame.
std::vector<uint8_t> Picture(int width, int height, int frame) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 5 + frame * 11);
            p[1] = static_cast<uint8_t>(y * 7 + frame);
            p[2] = static_cast<uint8_t>(x + y + frame * 3);
            p[3] = 0xEE; // never written
        }
    }
    return pixels;
}

// The top-first blue, green, red bytes of the rectangle of a picture, as ffmpeg decodes them.
std::vector<uint8_t> Bgr(const std::vector<uint8_t>& picture, int pictureWidth, int left, int top,
                         int width, int height) {
    std::vector<uint8_t> bgr;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            const uint8_t* p = &picture[(static_cast<size_t>(y) * pictureWidth + x) * 4];
            bgr.insert(bgr.end(), p, p + 3);
        }
    }
    return bgr;
}

std::string FormatFrames(int frames) {
    return "Frame " + std::to_string(frames) + " of " + std::to_string(frames) +
           " frames\r\n"; // as the description file holds it
}

// "num/den" of ffprobe as a number; 0 when it is none.
double Rate(const std::string& fraction) {
    const size_t slash = fraction.find('/');
    if (slash == std::string::npos)
        return 0.0;
    const double denominator = std::stod(fraction.substr(slash + 1));
    return denominator != 0.0 ? std::stod(fraction.substr(0, slash)) / denominator : 0.0;
}

// Lifts the limit whatever the test's end.
struct SpaceLimit {
    explicit SpaceLimit(uint64_t bytes) { LimitOutputSpace(bytes); }
    ~SpaceLimit() { LimitOutputSpace(std::nullopt); }
};

std::string Entry(const std::string& probe, const std::string& key) {
    const size_t at = probe.find(key + "=");
    if (at == std::string::npos)
        return {};
    const size_t end = probe.find('\n', at);
    return probe.substr(at + key.size() + 1, end - at - key.size() - 1);
}

} // namespace

TEST(AviRate, OneDecimalAndAFloorOfFourFramesASecond) {
    EXPECT_EQ(AviRateFromFps(3.2), 4000u);
    EXPECT_EQ(AviRateFromFps(12.34), 12300u);
    EXPECT_EQ(AviRateFromFps(29.97), 30000u);
    EXPECT_EQ(AviRateFromFps(4.05), 4100u);
    EXPECT_EQ(AviRateFromFps(0.0), 4000u);
    EXPECT_EQ(AviRateFromFps(-1.0), 4000u);
}

// Frames of odd and even widths: ffprobe sees uncompressed bgr24 of the size, count and rate,
// and ffmpeg decodes exactly the pixels given; rows in the file are padded to 4 bytes.
TEST(AviWriter, FramesReadBackExactly) {
    ScratchFolder folder("avi_frames");
    for (const int width : {1, 3, 5, 100, 101}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = width == 100 ? 50 : 7;
        const std::string name = folder.file("w" + std::to_string(width) + ".avi");
        std::unique_ptr<AviWriter> avi = AviWriter::AviOpen(name, width, height, 12300);
        ASSERT_TRUE(avi->IsOpen()) << avi->problem();
        std::vector<uint8_t> expected;
        for (uint32_t frame = 0; frame < 4; ++frame) {
            const std::vector<uint8_t> picture = Picture(width, height, static_cast<int>(frame));
            ASSERT_EQ(avi->AviWriteFrame(frame, picture.data(), width * 4),
                      AviWriter::FrameResult::Written);
            const std::vector<uint8_t> bgr = Bgr(picture, width, 0, 0, width, height);
            expected.insert(expected.end(), bgr.begin(), bgr.end());
        }
        EXPECT_EQ(avi->frameBytes(), static_cast<uint32_t>((width * 3 + 3) / 4 * 4 * height));
        ASSERT_TRUE(avi->AviClose());

        const std::string probe = Probe(name);
        EXPECT_EQ(Entry(probe, "codec_name"), "rawvideo") << probe;
        EXPECT_EQ(Entry(probe, "pix_fmt"), "bgr24");
        EXPECT_EQ(Entry(probe, "width"), std::to_string(width));
        EXPECT_EQ(Entry(probe, "height"), std::to_string(height));
        EXPECT_EQ(Entry(probe, "r_frame_rate"), "123/10");
        EXPECT_EQ(Entry(probe, "nb_read_frames"), "4");
        EXPECT_EQ(DecodedFrames(name), expected);
    }
}

// The rate given at the end replaces the first one (with its floor); the main header's frame
// period follows it.
TEST(AviWriter, CloseSetsTheAverageRate) {
    ScratchFolder folder("avi_rate");
    const std::string name = folder.file("rate.avi");
    std::unique_ptr<AviWriter> avi = AviWriter::AviOpen(name, 8, 8, 30000);
    const std::vector<uint8_t> picture = Picture(8, 8, 0);
    ASSERT_EQ(avi->AviWriteFrame(0, picture.data(), 32), AviWriter::FrameResult::Written);
    ASSERT_TRUE(avi->AviClose(3200));
    EXPECT_EQ(Entry(Probe(name), "r_frame_rate"), "4/1");
    const std::vector<uint8_t> file = ReadFile(name);
    EXPECT_EQ(U32At(file, 32), 250000u); // avih: microseconds per frame at 4 fps
    EXPECT_EQ(U32At(file, 132), 4000u);  // strh: dwRate at dwScale 1000
    EXPECT_EQ(U32At(file, 128), 1000u);
}

// Past the RIFF limit the file goes on in OpenDML parts that ffmpeg reads as one video; when the
// super-index is full the writer refuses more, and what it holds stays readable.
TEST(AviWriter, ContinuesPastTheRiffLimitAndStopsCleanlyWhenFull) {
    ScratchFolder folder("avi_odml");
    AviLimits limits;
    limits.riffBytes = 64 * 1024; // about 20 frames of 32 x 32 a part
    const std::string name = folder.file("long.avi");
    std::unique_ptr<AviWriter> avi = AviWriter::AviOpen(name, 32, 32, 25000, limits);
    std::vector<uint8_t> expected;
    for (uint32_t frame = 0; frame < 70; ++frame) {
        const std::vector<uint8_t> picture = Picture(32, 32, static_cast<int>(frame));
        ASSERT_EQ(avi->AviWriteFrame(frame, picture.data(), 128), AviWriter::FrameResult::Written);
        const std::vector<uint8_t> bgr = Bgr(picture, 32, 0, 0, 32, 32);
        expected.insert(expected.end(), bgr.begin(), bgr.end());
    }
    ASSERT_TRUE(avi->AviClose());
    const std::vector<uint8_t> file = ReadFile(name);
    const std::string text(file.begin(), file.end());
    EXPECT_NE(text.find("AVIX"), std::string::npos);
    // Every RIFF part keeps within the limit.
    for (size_t at = text.find("RIFF"); at != std::string::npos; at = text.find("RIFF", at + 4))
        EXPECT_LE(U32At(file, at + 4) + 8u, limits.riffBytes);
    const std::string probe = Probe(name);
    EXPECT_EQ(Entry(probe, "nb_read_frames"), "70") << probe;
    EXPECT_EQ(DecodedFrames(name), expected);

    limits.riffParts = 2;
    const std::string fullName = folder.file("full.avi");
    avi = AviWriter::AviOpen(fullName, 32, 32, 25000, limits);
    uint32_t written = 0;
    AviWriter::FrameResult result = AviWriter::FrameResult::Written;
    while (result == AviWriter::FrameResult::Written && written < 1000) {
        const std::vector<uint8_t> picture = Picture(32, 32, static_cast<int>(written));
        result = avi->AviWriteFrame(written, picture.data(), 128);
        if (result == AviWriter::FrameResult::Written)
            ++written;
    }
    EXPECT_EQ(result, AviWriter::FrameResult::Full);
    EXPECT_GT(written, 20u);
    ASSERT_TRUE(avi->AviClose());
    EXPECT_EQ(Entry(Probe(fullName), "nb_read_frames"), std::to_string(written));
}

TEST(AviWriter, AFileThatCannotBeMadeRefusesEveryFrame) {
    const std::vector<uint8_t> picture = Picture(4, 4, 0);
    for (const std::string& name :
         {std::string(), std::string("/no/such/folder/x.avi"), std::string("/dev/full")}) {
        std::unique_ptr<AviWriter> avi = AviWriter::AviOpen(name, 4, 4, 10000);
        EXPECT_FALSE(avi->IsOpen()) << name;
        EXPECT_FALSE(avi->problem().empty());
        EXPECT_EQ(avi->AviWriteFrame(0, picture.data(), 16), AviWriter::FrameResult::Failed);
        EXPECT_FALSE(avi->AviClose());
    }
}

namespace {

// A recorder with a clock the test moves and frames it makes up.
class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        recorder.wallClock = [] { return std::time_t{1709647629}; };
        sensor.width = kWidth;
        sensor.height = kHeight;
        sensor.pixelBytes = 1;
        sensor.pixelBits = 8;
        sensor.imageType = ZI_BAYER_8;
        camera.sensor = &sensor;
    }

    // One frame of the stream, `interval` after the last.
    CVideoRecorder::FrameOutcome
    Frame(int index, const FrameSelection& selection = {},
          std::chrono::microseconds interval = std::chrono::microseconds(40000),
          bool afterGap = false) {
        now += interval;
        pictures.push_back(Picture(kWidth, kHeight, index));
        imaging::FrameBuffer picture{
            pictures.back().data(), pictures.back().size(), {kWidth, kHeight, ZI_RGB32}};
        RawFrame raw;
        raw.Reserve(size_t{kWidth} * kHeight);
        for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i)
            raw.bytes[i] = static_cast<uint8_t>(i + index);
        raw.geometry = {kWidth, kHeight, ZI_BAYER_8};
        raws.emplace_back(raw.bytes.get(), raw.bytes.get() + size_t{kWidth} * kHeight);
        RecordedFrame frame;
        frame.picture = &picture;
        frame.raw = &raw;
        frame.sensor = &sensor;
        frame.selection = selection;
        frame.grabbedAt = now;
        frame.afterGap = afterGap;
        return recorder.RecordFrame(frame, &camera, nullptr);
    }

    // A frame of another format (the sensor's readout changed): a flat picture and raw frame.
    CVideoRecorder::FrameOutcome OtherFrame(uint32_t width, uint32_t height) {
        now += std::chrono::microseconds(40000);
        std::vector<uint8_t> pixels(size_t{width} * height * 4, 0x40);
        imaging::FrameBuffer picture{pixels.data(), pixels.size(), {width, height, ZI_RGB32}};
        RawFrame raw;
        raw.Reserve(size_t{width} * height);
        std::fill(raw.bytes.get(), raw.bytes.get() + size_t{width} * height, uint8_t{0x55});
        raw.geometry = {width, height, ZI_BAYER_8};
        RecordedFrame frame;
        frame.picture = &picture;
        frame.raw = &raw;
        frame.sensor = &sensor;
        frame.grabbedAt = now;
        return recorder.RecordFrame(frame, &camera, nullptr);
    }

    static constexpr uint32_t kWidth = 200;
    static constexpr uint32_t kHeight = 120;
    CVideoRecorder recorder;
    std::chrono::steady_clock::time_point now{};
    zi_sensor_t sensor{};
    _zi_camera_t camera{};
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<std::vector<uint8_t>> raws;
};

} // namespace

// A rectangle selection of 100 x 50 is what the AVI holds (corners inclusive); a recording at
// 3.2 frames a second gets the floor of 4.
TEST_F(Recorder, AviOfTheSelectionAtTheAverageRate) {
    ScratchFolder folder("recorder_avi");
    ASSERT_TRUE(recorder.ConfigureFile(folder.file("video.avi"), true));
    EXPECT_EQ(recorder.SequenceName(), folder.file("video0000.avi"));
    ASSERT_TRUE(recorder.Start());
    const FrameSelection rectangle = SelectionFromView(3, 150, 20, 51, 69);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(Frame(i, rectangle, std::chrono::microseconds(312500)).stopped);
        const std::vector<uint8_t> bgr = Bgr(pictures.back(), kWidth, 51, 20, 100, 50);
        expected.insert(expected.end(), bgr.begin(), bgr.end());
    }
    EXPECT_EQ(recorder.CurrentFileName(), "video00000000.avi");
    EXPECT_TRUE(recorder.End(&camera, nullptr).empty());
    EXPECT_EQ(recorder.fileCounter.load(), 1u);
    EXPECT_EQ(recorder.recordedFrames.load(), 5u);

    const std::string name = folder.file("video00000000.avi");
    const std::string probe = Probe(name);
    EXPECT_EQ(Entry(probe, "width"), "100") << probe;
    EXPECT_EQ(Entry(probe, "height"), "50");
    EXPECT_EQ(Entry(probe, "nb_read_frames"), "5");
    EXPECT_EQ(Entry(probe, "r_frame_rate"), "4/1");
    EXPECT_EQ(DecodedFrames(name), expected);

    // The next recording takes the next number; at 12.5 frames a second the rate is 12500.
    ASSERT_TRUE(recorder.Start());
    for (int i = 0; i < 4; ++i)
        Frame(i, {}, std::chrono::microseconds(80000));
    recorder.End(&camera, nullptr);
    const std::string second = folder.file("video00000001.avi");
    EXPECT_EQ(Entry(Probe(second), "r_frame_rate"), "25/2");
    EXPECT_EQ(Entry(Probe(second), "width"), "200");
}

// A selection reaching out of the picture is clipped; one of no width still records a column.
TEST_F(Recorder, SelectionClippedToThePicture) {
    ScratchFolder folder("recorder_clip");
    ASSERT_TRUE(recorder.ConfigureFile(folder.file("clip.avi"), false));
    for (const auto& [selection, width, height] :
         {std::tuple{SelectionFromView(3, 180, 100, 260, 400), 20, 20},
          std::tuple{SelectionFromView(3, 7, 10, 7, 30), 1, 21}}) {
        ASSERT_TRUE(recorder.Start());
        Frame(0, selection);
        recorder.End(&camera, nullptr);
        const std::string probe = Probe(folder.file("clip.avi"));
        EXPECT_EQ(Entry(probe, "width"), std::to_string(width)) << probe;
        EXPECT_EQ(Entry(probe, "height"), std::to_string(height));
    }
}

// A raw sequence is the frames one after another; each recording has its own numbered file and
// its description beside it, counting its frames.
TEST_F(Recorder, RawSequencesWithTheirDescriptions) {
    ScratchFolder folder("recorder_raw");
    recorder.videoFormat = kVideoFormatRawSequence;
    ASSERT_TRUE(recorder.ConfigureFile(folder.file("seq.raw"), true));
    for (int recording = 0; recording < 2; ++recording) {
        raws.clear();
        ASSERT_TRUE(recorder.Start());
        const int frames = 3 + recording;
        for (int i = 0; i < frames; ++i)
            EXPECT_FALSE(Frame(i).stopped);
        EXPECT_TRUE(recorder.End(&camera, nullptr).empty());
        const std::string base = folder.file("seq0000000" + std::to_string(recording));
        std::vector<uint8_t> expected;
        for (const auto& raw : raws)
            expected.insert(expected.end(), raw.begin(), raw.end());
        EXPECT_EQ(ReadFile(base + ".raw"), expected);
        const std::vector<uint8_t> text = ReadFile(base + ".txt");
        const std::string description(text.begin(), text.end());
        EXPECT_NE(description.find(FormatFrames(frames)), std::string::npos) << description;
    }
}

// A frame of another size than the first (the sensor's readout changed) ends the recording at
// it: the files hold the frames before, each whole, the raw sequence's description tells their
// format (not the sensor's new one), the notice names the file and its frames, and nothing
// after the change is recorded.
TEST_F(Recorder, ASizeChangeEndsTheRecordingWithItsFilesFinished) {
    ScratchFolder folder("recorder_size");
    for (const uint32_t format : {0u, kVideoFormatRawSequence}) {
        SCOPED_TRACE(format);
        sensor.width = kWidth;
        sensor.height = kHeight;
        raws.clear();
        pictures.clear();
        recorder.videoFormat = format;
        recorder.recordedFrames = 0;
        const std::string name = folder.file(format == 0 ? "a.avi" : "a.raw");
        ASSERT_TRUE(recorder.ConfigureFile(name, false));
        ASSERT_TRUE(recorder.Start());
        EXPECT_FALSE(Frame(0).stopped);
        EXPECT_FALSE(Frame(1).stopped);
        // The sensor reads 64 x 32 from now on.
        sensor.width = 64;
        sensor.height = 32;
        const CVideoRecorder::FrameOutcome outcome = OtherFrame(64, 32);
        ASSERT_TRUE(outcome.stopped);
        EXPECT_EQ(outcome.title, "Record Stopped");
        EXPECT_NE(outcome.notice.find("200 x 120 to 64 x 32"), std::string::npos) << outcome.notice;
        EXPECT_NE(outcome.notice.find(name + " holds the 2 whole frames"), std::string::npos)
            << outcome.notice;
        EXPECT_FALSE(recorder.recording.load());
        EXPECT_EQ(recorder.recordedFrames.load(), 2u);
        EXPECT_FALSE(Frame(2).stopped); // not recording any more
        EXPECT_EQ(recorder.recordedFrames.load(), 2u);
    }
    const std::string avi = folder.file("a.avi");
    const std::string probe = Probe(avi);
    EXPECT_EQ(Entry(probe, "nb_read_frames"), "2") << probe;
    EXPECT_EQ(Entry(probe, "width"), "200");
    EXPECT_EQ(U32At(ReadFile(avi), 48), 2u); // the header counts what ffprobe decodes
    std::vector<uint8_t> expected;
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t> bgr =
            Bgr(Picture(kWidth, kHeight, i), kWidth, 0, 0, kWidth, kHeight);
        expected.insert(expected.end(), bgr.begin(), bgr.end());
    }
    EXPECT_EQ(DecodedFrames(avi), expected);

    // The raw file read as its description says: 2 frames of 200 x 120, one byte a pixel.
    const std::vector<uint8_t> file = ReadFile(folder.file("a.raw"));
    const std::vector<uint8_t> text = ReadFile(folder.file("a.txt"));
    const std::string description(text.begin(), text.end());
    EXPECT_NE(description.find("\twidth          = 200\r\n"), std::string::npos) << description;
    EXPECT_NE(description.find("\theight         = 120\r\n"), std::string::npos);
    EXPECT_NE(description.find("\tsize of file   = 24000\r\n"), std::string::npos);
    EXPECT_NE(description.find(FormatFrames(2)), std::string::npos);
    ASSERT_EQ(file.size(), 2 * size_t{24000});
    EXPECT_TRUE(std::equal(raws[0].begin(), raws[0].end(), file.begin()));
    EXPECT_TRUE(std::equal(raws[1].begin(), raws[1].end(), file.begin() + 24000));
}

// A write that fails ends the recording with the notice; the next frames are not recorded.
TEST_F(Recorder, AWriteFailureStopsTheRecording) {
    for (const uint32_t format : {0u, kVideoFormatRawSequence}) {
        CVideoRecorder::FrameOutcome outcome;
        recorder.videoFormat = format;
        ASSERT_TRUE(recorder.ConfigureFile("/dev/full", false));
        ASSERT_TRUE(recorder.Start());
        outcome = Frame(0);
        EXPECT_TRUE(outcome.stopped);
        EXPECT_EQ(outcome.title, "Record Stopped");
        EXPECT_EQ(outcome.notice.find("Record Stopped"), std::string::npos) << outcome.notice;
        EXPECT_NE(outcome.notice.find(format == 0 ? "Problem recording to AVI file"
                                                  : "Unable to write to the file"),
                  std::string::npos)
            << outcome.notice;
        EXPECT_FALSE(recorder.recording.load());
        EXPECT_FALSE(Frame(1).stopped);
    }
    EXPECT_FALSE(recorder.ConfigureFile("/no/such/folder/video.avi", true));
    EXPECT_FALSE(recorder.fileConfigured.load());
    EXPECT_FALSE(recorder.Start());
}

// A recording paused in the middle (or waiting on a still) plays at the rate its frames came
// at: the time of the pause is no recording time. 3 s of frames at 12.5 a second, 3 s paused,
// 3 s more: about 12.5, where counting the pause would give about 6.
TEST_F(Recorder, TheRateLeavesOutPausesAndStills) {
    ScratchFolder folder("recorder_pause");
    ASSERT_TRUE(recorder.ConfigureFile(folder.file("paused.avi"), false));
    ASSERT_TRUE(recorder.Start());
    const auto step = std::chrono::microseconds(80000);
    for (int i = 0; i < 38; ++i)
        Frame(i, {}, step);
    Frame(38, {}, std::chrono::microseconds(3000000), true); // the first after the pause
    for (int i = 39; i < 76; ++i)
        Frame(i, {}, step);
    EXPECT_TRUE(recorder.End(&camera, nullptr).empty());
    const std::string probe = Probe(folder.file("paused.avi"));
    EXPECT_EQ(Entry(probe, "nb_read_frames"), "76") << probe;
    const double rate = Rate(Entry(probe, "r_frame_rate"));
    EXPECT_NEAR(rate, 12.5, 1.25) << probe;
}

// A recording that ends without a frame leaves no file and uses up no number: the next one
// takes it.
TEST_F(Recorder, ARecordingWithoutFramesLeavesNoFile) {
    ScratchFolder folder("recorder_empty");
    for (const uint32_t format : {0u, kVideoFormatRawSequence}) {
        recorder.videoFormat = format;
        const std::string extension = format == 0 ? ".avi" : ".raw";
        ASSERT_TRUE(recorder.ConfigureFile(folder.file("empty" + extension), true));
        ASSERT_TRUE(recorder.Start());
        EXPECT_EQ(recorder.End(&camera, nullptr).size(), 1u); // that no file was written
        EXPECT_EQ(recorder.fileCounter.load(), 0u);
        EXPECT_TRUE(fs::is_empty(folder.path()));
        ASSERT_TRUE(recorder.Start());
        Frame(0);
        recorder.End(&camera, nullptr);
        EXPECT_TRUE(fs::exists(folder.file("empty00000000" + extension))) << extension;
        EXPECT_EQ(recorder.fileCounter.load(), 1u);
        fs::remove_all(folder.path());
        fs::create_directories(folder.path());
    }
}

// The disk fills up in the middle of a frame: the recording stops by itself, the raw sequence
// holds the whole frames before (no torn one) and its description counts them; the notice says
// what was kept.
TEST_F(Recorder, AFullDiskKeepsWholeRawFrames) {
    ScratchFolder folder("recorder_full_raw");
    recorder.videoFormat = kVideoFormatRawSequence;
    ASSERT_TRUE(recorder.ConfigureFile(folder.file("seq.raw"), false));
    ASSERT_TRUE(recorder.Start());
    const size_t frameBytes = size_t{kWidth} * kHeight;
    CVideoRecorder::FrameOutcome outcome;
    {
        SpaceLimit limit(frameBytes * 5 / 2);
        for (int i = 0; i < 5 && !outcome.stopped; ++i)
            outcome = Frame(i);
    }
    ASSERT_TRUE(outcome.stopped);
    EXPECT_FALSE(recorder.recording.load());
    EXPECT_EQ(outcome.title, "Record Stopped");
    const std::vector<uint8_t> file = ReadFile(folder.file("seq.raw"));
    ASSERT_EQ(file.size(), 2 * frameBytes);
    EXPECT_TRUE(std::equal(raws[0].begin(), raws[0].end(), file.begin()));
    EXPECT_TRUE(std::equal(raws[1].begin(), raws[1].end(), file.begin() + frameBytes));
    const std::vector<uint8_t> text = ReadFile(folder.file("seq.txt"));
    EXPECT_NE(std::string(text.begin(), text.end()).find(FormatFrames(2)), std::string::npos);
    EXPECT_NE(outcome.notice.find("No space left on device"), std::string::npos) << outcome.notice;
    EXPECT_NE(outcome.notice.find(folder.file("seq.raw") + " holds the 2 whole frames"),
              std::string::npos)
        << outcome.notice;
    EXPECT_NE(outcome.notice.find("Its description is " + folder.file("seq.txt")),
              std::string::npos)
        << outcome.notice;
}

// The disk fills up exactly at a frame's end, leaving no room for the AVI's indexes: the last
// frame gives up its room, and the file ffprobe reads is whole, its header counting the frames
// it decodes.
TEST_F(Recorder, AFullDiskLeavesAWholeAvi) {
    ScratchFolder folder("recorder_full_avi");
    // The bytes before the indexes of a file of three frames: its size less two indexes.
    const std::string reference = folder.file("reference.avi");
    {
        std::unique_ptr<AviWriter> avi = AviWriter::AviOpen(reference, kWidth, kHeight, 25000);
        for (uint32_t i = 0; i < 3; ++i) {
            const std::vector<uint8_t> picture = Picture(kWidth, kHeight, static_cast<int>(i));
            ASSERT_EQ(avi->AviWriteFrame(i, picture.data(), kWidth * 4),
                      AviWriter::FrameResult::Written);
        }
        ASSERT_TRUE(avi->AviClose());
    }
    const uint64_t indexes = (8 + 24 + 8 * 3) + (8 + 16 * 3);
    const uint64_t beforeIndexes = fs::file_size(reference) - indexes;

    ASSERT_TRUE(recorder.ConfigureFile(folder.file("full.avi"), false));
    ASSERT_TRUE(recorder.Start());
    CVideoRecorder::FrameOutcome outcome;
    {
        SpaceLimit limit(beforeIndexes);
        for (int i = 0; i < 6 && !outcome.stopped; ++i)
            outcome = Frame(i);
    }
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.title, "Record Stopped");
    EXPECT_NE(outcome.notice.find("Problem recording to AVI file"), std::string::npos);
    EXPECT_NE(outcome.notice.find(folder.file("full.avi") + " holds the 2 whole frames"),
              std::string::npos)
        << outcome.notice;
    const std::string name = folder.file("full.avi");
    const std::vector<uint8_t> file = ReadFile(name);
    ASSERT_GT(file.size(), 64u);
    EXPECT_EQ(U32At(file, 48), 2u);             // avih: total frames
    EXPECT_EQ(U32At(file, 4) + 8, file.size()); // RIFF size: the file whole
    const std::string probe = Probe(name);
    EXPECT_EQ(Entry(probe, "nb_read_frames"), "2") << probe;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t> bgr =
            Bgr(pictures[static_cast<size_t>(i)], kWidth, 0, 0, kWidth, kHeight);
        expected.insert(expected.end(), bgr.begin(), bgr.end());
    }
    EXPECT_EQ(DecodedFrames(name), expected);
}
