// Raw sequences of 10- and 12-bit sensors on simulated boards hold the samples a raw still holds,
// the board's wire order undone, as their description says ("16 bits unsigned short"). The
// oracle is this file's own reader of the board's wire order, written from the sensor's side of
// the wire, applied to a frame grabbed from the same (noise-free, so unchanging) scene.
#include "sim_display.h"

#include "shell/text_helpers.h"

#include "imaging/pipe_params.h"

#include "../capture/read_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace livetest;
using namespace capturetest;
namespace param = imaging::param;

namespace {

// The samples of a frame as the board put them on the wire: two bytes a pixel, either a plain
// little-endian word or the board's packed order (10 bits: the high eight, then the low two;
// 12 bits: the high eight, then the low four with their two pairs exchanged).
std::vector<uint16_t> WireSamples(const std::vector<uint8_t>& wire, size_t pixels, bool packed,
                                  unsigned bits) {
    std::vector<uint16_t> samples(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t first = wire[2 * i];
        const uint8_t second = wire[2 * i + 1];
        if (!packed)
            samples[i] = static_cast<uint16_t>(first | second << 8);
        else if (bits == 10)
            samples[i] = static_cast<uint16_t>(first << 2 | (second & 3));
        else
            samples[i] = static_cast<uint16_t>(first << 4 | (second & 3) << 2 | (second >> 2 & 3));
    }
    return samples;
}

// A raw file read as little-endian 16-bit words, `pixels` a frame.
std::vector<std::vector<uint16_t>> FileFrames(const std::string& file, size_t pixels) {
    const std::vector<uint16_t> words = Words(ReadFile(file));
    std::vector<std::vector<uint16_t>> frames;
    for (size_t at = 0; pixels > 0 && at + pixels <= words.size(); at += pixels)
        frames.emplace_back(words.begin() + static_cast<long>(at),
                            words.begin() + static_cast<long>(at + pixels));
    return frames;
}

struct SensorCase {
    const char* sdat;
    uint16_t product;
    unsigned bits;
    uint16_t rowsRegister; // the window register values for a small frame
    uint16_t columnsRegister;
    const char* validData;
};

class RawSequence : public SimDisplay, public ::testing::WithParamInterface<SensorCase> {
protected:
    std::string SensorFile() const override { return GetParam().sdat; }
    zi::sim::BoardConfig Board() const override {
        zi::sim::BoardConfig config;
        config.productId = GetParam().product;
        config.noise = {0, 0, 0, 0, 0, 0}; // every frame of the scene the same
        return config;
    }
};

// Waits (bounded) until `done` holds.
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

} // namespace

TEST_P(RawSequence, HoldsTheSamplesOfARawStill) {
    const SensorCase& c = GetParam();
    // A small window keeps the many frames quick under the sanitizers.
    ASSERT_TRUE(board->setSensorRegister("ROW_WINDOW_SIZE_REG", c.rowsRegister));
    ASSERT_TRUE(board->setSensorRegister("COL_WINDOW_SIZE_REG", c.columnsRegister));
    const zi::sim::StreamLayout layout = board->streamLayout();
    ASSERT_EQ(layout.bytesPerPixel, 2u);
    ASSERT_EQ(layout.sampleBits, c.bits);
    ASSERT_EQ(camera->updateFrameSize(camera, static_cast<uint16_t>(layout.width),
                                      static_cast<uint16_t>(layout.height), 0, 0),
              0);
    ASSERT_EQ(camera->sensor->pixelBytes, 2u);
    ASSERT_EQ(camera->sensor->pixelBits, c.bits);
    ASSERT_TRUE(exchange.Allocate(camera->sensor->bufferSize));
    const size_t pixels = size_t{layout.width} * layout.height;

    // What the sensor sends, read with this file's reader; the display has the library hand
    // frames over as they come off the wire.
    int32_t libraryUndoes = -1;
    ASSERT_EQ(camera->getMode(camera, ZI_SWIZZLE_MODE, &libraryUndoes), 0);
    EXPECT_EQ(libraryUndoes, 0);
    const std::vector<uint8_t> wire = sim->Grab();
    ASSERT_GE(wire.size(), 2 * pixels);
    const std::vector<uint16_t> expected = WireSamples(wire, pixels, layout.swizzled, c.bits);
    const auto [lowest, highest] = std::minmax_element(expected.begin(), expected.end());
    ASSERT_LT(*highest, 1u << c.bits);
    ASSERT_GT(*highest - *lowest, 100) << "a picture, not a flat field";

    CColorPipe& pipe = display.colorPipe();
    pipe.SetParam(param::SaveRaw, 1);
    pipe.SetParam(param::StillScreenCapture, 1);
    CStillCapture* capture = display.stillCapture();
    ASSERT_TRUE(capture->AllocateBuffers());

    ScratchFolder folder(std::string("raw_sequence_") + std::to_string(c.bits));
    ASSERT_TRUE(display.SendCommand(kCmdVideoFile, 0, folder.file("seq.raw")));
    ASSERT_TRUE(display.SendCommand(kCmdVideoFormat, kVideoFormatRawSequence));
    Start();
    ASSERT_TRUE(display.SendCommand(kCmdStartRecording));
    ASSERT_TRUE(WaitFor([&] { return display.recorder.recordedFrames.load() >= 3; }));
    ASSERT_TRUE(display.SendCommand(kCmdEndRecording));
    pipe.SetParam(param::CaptureMode, static_cast<int>(CaptureState::GrabStill));
    ASSERT_TRUE(WaitFor([&] {
        return pipe.GetParam(param::CaptureMode) == static_cast<int>(CaptureState::Waiting);
    }));
    Stop();
    capture->settings.baseName = folder.file("still");
    capture->settings.increment = false;
    const CaptureResult still = capture->CaptureStill();
    ASSERT_TRUE(still.ok()) << still.failures[0];

    const std::vector<std::vector<uint16_t>> stills = FileFrames(folder.file("still.raw"), pixels);
    ASSERT_EQ(stills.size(), 1u);
    EXPECT_TRUE(stills[0] == expected) << "the raw still holds other samples than the sensor sent";
    const std::vector<std::vector<uint16_t>> frames = FileFrames(folder.file("seq.raw"), pixels);
    EXPECT_EQ(ReadFile(folder.file("seq.raw")).size(), frames.size() * pixels * 2);
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(frames[i] == stills[0]) << "frame " << i << " differs from the raw still";
    const std::vector<uint8_t> text = ReadFile(folder.file("seq.txt"));
    const std::string description(text.begin(), text.end());
    EXPECT_NE(description.find("\tstored as      = 16 bits unsigned short\r\n"), std::string::npos)
        << description;
    EXPECT_NE(description.find(c.validData), std::string::npos) << description;
    EXPECT_NE(description.find(FormatString("Frame %zu of %zu frames", frames.size(),
                                            frames.size())),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    TenAndTwelveBits, RawSequence,
    ::testing::Values(SensorCase{"ZI-S103.sdat", zi::sim::kProductKota2, 10, 192, 256,
                                 "\tvalid data     = xxxxxx98 76543210\r\n"},
                      SensorCase{"ZI-S111.sdat", zi::sim::kProductTundra, 12, 191, 255,
                                 "\tvalid data     = xxxxBA98 76543210\r\n"}),
    [](const ::testing::TestParamInfo<SensorCase>& info) {
        return std::string(info.param.bits == 10 ? "S103_on_KOTA2" : "S111_on_Tundra");
    });
