// The colour pipe's per-frame work that the live view relies on: the colour-correction object
// reaches the Bayer converters and follows the white-balance, saturation and gamma settings;
// isolated samples are removed; the chart overlay stays inside frames of any size.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/color_pipe.h"

using namespace imaging;

namespace {

struct Rgb {
    int red, green, blue;
};

// A flat 8-bit Bayer frame (G R / B G) through unpacking and the main converter; the pixel in
// the middle of the picture.
Rgb ConvertFlatBayer(CColorPipe& pipe, uint8_t red, uint8_t green, uint8_t blue) {
    constexpr uint32_t kSize = 32;
    const FrameGeometry rawGeometry{kSize, kSize, ZI_BAYER_8};
    std::vector<uint8_t> raw(kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool greenSite = (x + y) % 2 == 0;
            raw[y * kSize + x] = greenSite ? green : (y % 2 == 0 ? red : blue);
        }
    }
    pipe.Reconfigure(&rawGeometry);
    std::vector<uint8_t> samples(kSize * kSize * 6), rgb(kSize * kSize * 6);
    FrameBuffer sampleBuffer{samples.data(), samples.size(), {}};
    FrameBuffer rgbBuffer{rgb.data(), rgb.size(), {}};
    EXPECT_TRUE(pipe.UnpackFrame({raw.data(), raw.size(), rawGeometry}, sampleBuffer));
    EXPECT_TRUE(pipe.ConvertFrame(sampleBuffer, rgbBuffer));
    const uint8_t* pixel = rgb.data() + (kSize / 2 * kSize + kSize / 2) * 4;
    return {pixel[2], pixel[1], pixel[0]};
}

} // namespace

// White-balance mode 3 takes the custom matrix, mode 0 the identity; saturation 0 leaves only
// the luma; a smaller gamma lifts the mid tones. Each only with "Color Correction" on, which
// hands the colour-correction object to the converter.
TEST(ColorPipeFrames, ColorCorrectionFollowsTheSettings) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> settings;
        bool (*check)(const Rgb&);
    };
    const Case cases[] = {
        {"identity keeps red red",
         {{param::ColorCorrection, 1}, {param::WhiteBalance, 0}},
         [](const Rgb& c) { return c.red > c.green + 60 && c.red > c.blue + 60; }},
        {"custom matrix swapping red and blue",
         {{param::ColorCorrection, 1},
          {param::WhiteBalance, 3},
          {param::WbCustomFirst + 0, 0},
          {param::WbCustomFirst + 2, 100},
          {param::WbCustomFirst + 6, 100},
          {param::WbCustomFirst + 8, 0}},
         [](const Rgb& c) { return c.blue > c.green + 60 && c.blue > c.red + 60; }},
        {"saturation 0 is grey",
         {{param::ColorCorrection, 1}, {param::WhiteBalance, 0}, {param::Saturation, 0}},
         [](const Rgb& c) {
             return std::abs(c.red - c.green) <= 2 && std::abs(c.blue - c.green) <= 2;
         }},
        {"without colour correction the matrix is not applied",
         {{param::ColorCorrection, 0},
          {param::WhiteBalance, 3},
          {param::WbCustomFirst + 0, 0},
          {param::WbCustomFirst + 2, 100},
          {param::WbCustomFirst + 6, 100},
          {param::WbCustomFirst + 8, 0}},
         [](const Rgb& c) { return c.red > c.blue + 60; }},
    };
    for (const Case& c : cases) {
        CColorPipe pipe;
        for (const auto& [id, value] : c.settings)
            pipe.SetParam(id, value);
        const Rgb result = ConvertFlatBayer(pipe, 200, 60, 60);
        EXPECT_TRUE(c.check(result))
            << c.name << ": " << result.red << " " << result.green << " " << result.blue;
    }

    // Gamma 0.6 (12) against 1.0 (20) on a mid grey.
    CColorPipe pipe;
    pipe.SetParam(param::ColorCorrection, 1);
    pipe.SetParam(param::Gamma, 20);
    const Rgb linear = ConvertFlatBayer(pipe, 64, 64, 64);
    pipe.SetParam(param::Gamma, 12);
    const Rgb lifted = ConvertFlatBayer(pipe, 64, 64, 64);
    EXPECT_GT(lifted.green, linear.green + 20);
}

// Manual white balance: the position moves the final matrix from the left illuminant's matrix
// to the right one's.
TEST(ColorPipeFrames, ManualWhiteBalanceBlendsTheIlluminants) {
    CColorPipe pipe;
    pipe.SetParam(param::WhiteBalance, 2);
    pipe.SetParam(param::WbManualLeft, static_cast<int>(tagCCM::Incandescent));
    pipe.SetParam(param::WbManualRight, static_cast<int>(tagCCM::Sun));
    const FrameGeometry geometry{32, 32, ZI_BAYER_8};
    pipe.Reconfigure(&geometry);
    auto finalRedRow = [&pipe] {
        float row[3] = {0, 0, 0};
        pipe.WithColorCorrect([&row](const CZipCCorrect* correct) {
            ASSERT_NE(correct, nullptr);
            for (int i = 0; i < 3; ++i)
                row[i] = (*correct->GetFinalCCM())[0][i];
        });
        return std::array<float, 3>{row[0], row[1], row[2]};
    };
    pipe.SetParam(param::WbManualPosition, 0);
    const auto left = finalRedRow();
    pipe.SetParam(param::WbManualPosition, 100);
    const auto right = finalRedRow();
    pipe.SetParam(param::WbManualPosition, 50);
    const auto middle = finalRedRow();
    EXPECT_NE(left, right);
    // Halfway lies between the two ends.
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(std::min(left[i], right[i]) - 1e-4f, middle[i]);
        EXPECT_GE(std::max(left[i], right[i]) + 1e-4f, middle[i]);
    }
    // In another mode the manual settings leave the matrix alone.
    pipe.SetParam(param::WhiteBalance, 0);
    pipe.Reconfigure(&geometry);
    pipe.SetParam(param::WbManualPosition, 0);
    const auto identity = finalRedRow();
    EXPECT_EQ(identity, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
}

TEST(ColorPipeFrames, RemoveNoisePullsIsolatedSamplesToTheirNeighbours) {
    struct Case {
        const char* name;
        uint32_t height;
        std::vector<std::array<int, 3>> planted;  // x, y, value
        std::vector<std::array<int, 3>> expected; // x, y, value after
        size_t changed;                           // samples the stage changed
    };
    const Case cases[] = {
        {"spike, dip, equal pair, border",
         16,
         {{4, 4, 900}, {10, 10, 0}, {4, 10, 300}, {6, 10, 300}, {1, 1, 900}},
         {{4, 4, 100}, {10, 10, 100}, {4, 10, 300}, {6, 10, 300}, {1, 1, 900}},
         2},
        {"fewer than 7 rows are copied", 6, {{3, 3, 900}}, {{3, 3, 900}}, 0},
    };
    for (const Case& c : cases) {
        CColorPipe pipe;
        pipe.SetParam(param::NoiseRemoval, 1);
        const FrameGeometry raw{16, c.height, ZI_BAYER_8};
        pipe.Reconfigure(&raw);
        const FrameGeometry geometry{16, c.height, ZI_BAYER_S12};
        std::vector<int16_t> in(16 * c.height, 100), out(16 * c.height, -1);
        for (const auto& [x, y, v] : c.planted)
            in[static_cast<size_t>(y * 16 + x)] = static_cast<int16_t>(v);
        FrameBuffer source{in.data(), in.size() * 2, geometry};
        FrameBuffer destination{out.data(), out.size() * 2, {}};
        ASSERT_TRUE(pipe.RemoveNoise(source, destination)) << c.name;
        for (const auto& [x, y, v] : c.expected)
            EXPECT_EQ(out[static_cast<size_t>(y * 16 + x)], v) << c.name << " at " << x << "," << y;
        size_t changed = 0;
        for (size_t i = 0; i < out.size(); ++i)
            changed += out[i] != in[i];
        EXPECT_EQ(changed, c.changed) << c.name;
    }
    CColorPipe off;
    const FrameGeometry raw{16, 16, ZI_BAYER_8};
    off.Reconfigure(&raw);
    std::vector<int16_t> in(256, 100), out(256, 0);
    FrameBuffer source{in.data(), 512, {16, 16, ZI_BAYER_S12}};
    FrameBuffer destination{out.data(), 512, {}};
    EXPECT_FALSE(off.RemoveNoise(source, destination)); // "Noise Removal" off
}

// The chart overlay on frames smaller and larger than the chart: nothing is written outside the
// frame (the sanitizers watch), the measured means come from the pixels inside it only.
TEST(ColorPipeFrames, ChartOverlayIsClippedToTheFrame) {
    struct Case {
        uint32_t width, height;
        bool firstPatchMeasured;
    };
    for (const Case& c : {Case{120, 110, false}, Case{400, 300, true}, Case{50, 40, false}}) {
        CColorPipe pipe;
        pipe.SetParam(param::WbMacbethOverlay, 1);
        std::vector<uint8_t> rgb(size_t{c.width} * c.height * 4);
        for (size_t i = 0; i < rgb.size(); i += 4) {
            rgb[i] = 30; // blue
            rgb[i + 1] = 20;
            rgb[i + 2] = 10;
        }
        const std::vector<uint8_t> before = rgb;
        FrameBuffer frame{rgb.data(), rgb.size(), {c.width, c.height, ZI_RGB32}};
        pipe.DrawOverlays(frame);
        const auto means = pipe.ChartPatchMeans();
        if (c.firstPatchMeasured) {
            EXPECT_FLOAT_EQ(means[0][0], 10.0f);
            EXPECT_FLOAT_EQ(means[0][1], 20.0f);
            EXPECT_FLOAT_EQ(means[0][2], 30.0f);
            const uint8_t* centre = rgb.data() + (size_t{120} * c.width + 120) * 4;
            EXPECT_EQ(centre[2], 129); // the first patch's reference colour
            EXPECT_EQ(centre[1], 96);
            EXPECT_EQ(centre[0], 82);
        } else {
            EXPECT_EQ(means[0][0], 0.0f);
        }
        // Above and left of the chart's origin nothing changes.
        for (uint32_t y = 0; y < std::min<uint32_t>(c.height, 100); ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                const size_t i = (size_t{y} * c.width + x) * 4;
                ASSERT_EQ(std::memcmp(&rgb[i], &before[i], 4), 0) << x << "," << y;
            }
        }
        if (c.width > 102 && c.height > 102) {
            const uint8_t* outline = rgb.data() + (size_t{102} * c.width + 102) * 4;
            EXPECT_EQ(outline[0], 255); // the dotted outline two pixels inside the patch
        }
    }
}
