// The Bayer demosaic engine: flat and ramp frames, ties at the frame, depths, flip, small frames,
// and every vector path against the per-pixel reference.
#include "demosaic_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ravicam {
namespace {

constexpr uint8_t kSentinel = 0xAB;

struct Image {
    int width, height, pixelSize;
    std::vector<uint8_t> bytes;
    const uint8_t* at(int row, int column) const {
        return &bytes[(static_cast<size_t>(row) * width + column) * pixelSize];
    }
};

template <typename Sample>
Image run(const std::vector<Sample>& raw, int width, int height, int depth, int quality,
          int outBpp = 32, bool flip = false) {
    const int pixelSize = (outBpp == 32 && !flip) ? 4 : 3;
    Image image{width, height, pixelSize,
                std::vector<uint8_t>(static_cast<size_t>(width) * height * pixelSize + 16, kSentinel)};
    BayerDemosaicEngine engine;
    if (quality == 2)
        engine.DemosaicGradientCorrected(raw.data(), image.bytes.data(), width, height, depth,
                                         outBpp, flip);
    else
        engine.DemosaicEdgeSensing(raw.data(), image.bytes.data(), width, height, depth, outBpp,
                                   flip, quality == 0);
    return image;
}

// B, G, R of a pixel.
std::vector<int> bgr(const Image& image, int row, int column) {
    const uint8_t* p = image.at(row, column);
    return {p[0], p[1], p[2]};
}

struct FlatCase {
    int value;
    int quality;
};

class FlatFrame : public ::testing::TestWithParam<FlatCase> {};

// A flat frame keeps its value inside; at the frame every value that the three-way tie of the
// anchored mean gives is v - 1 (the factor 0.333333), plain means and own samples stay v.
TEST_P(FlatFrame, InteriorKeepsTheValueAndFrameTiesLoseOne) {
    const auto [v, quality] = GetParam();
    const int w = 8, h = 6;
    const std::vector<uint8_t> raw(w * h, static_cast<uint8_t>(v));
    const Image image = run(raw, w, h, 8, quality);
    for (int r = 1; r < h - 1; ++r)
        for (int c = 1; c < w - 1; ++c)
            EXPECT_EQ(bgr(image, r, c), (std::vector<int>{v, v, v})) << r << "," << c;
    // Worked case of the top-left corner: (0,0) green, (0,1) red, (1,0) blue.
    EXPECT_EQ(bgr(image, 0, 0), (std::vector<int>{v - 1, v, v - 1}));
    EXPECT_EQ(bgr(image, 0, 1), (std::vector<int>{v, v - 1, v}));
    EXPECT_EQ(bgr(image, 1, 0), (std::vector<int>{v, v - 1, v}));
    // A green pixel of the top row: red along the row is a plain mean, blue across is a tie.
    EXPECT_EQ(bgr(image, 0, 2), (std::vector<int>{v - 1, v, v}));
    // A green pixel of the bottom row (row 5 is odd: blue along, red across).
    EXPECT_EQ(bgr(image, 5, 3), (std::vector<int>{v, v, v - 1}));
    // The fourth byte of every pixel is never written.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            EXPECT_EQ(image.at(r, c)[3], kSentinel);
}

INSTANTIATE_TEST_SUITE_P(Qualities, FlatFrame,
                         ::testing::Values(FlatCase{100, 1}, FlatCase{100, 2}, FlatCase{255, 1},
                                           FlatCase{255, 2}));

TEST(Demosaic, QualityZeroBlackensTheOutermostFrameAndQualityTwoDoesNot) {
    const int w = 7, h = 5;
    const std::vector<uint8_t> raw(w * h, 90);
    const Image fast = run(raw, w, h, 8, 0);
    const Image fine = run(raw, w, h, 8, 2);
    for (int c = 0; c < w; ++c) {
        EXPECT_EQ(bgr(fast, 0, c), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(bgr(fast, h - 1, c), (std::vector<int>{0, 0, 0}));
        EXPECT_GE(bgr(fine, 0, c)[1], 89);
    }
    for (int r = 0; r < h; ++r) {
        EXPECT_EQ(bgr(fast, r, 0), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(bgr(fast, r, w - 1), (std::vector<int>{0, 0, 0}));
    }
    EXPECT_EQ(bgr(fast, 2, 3), (std::vector<int>{90, 90, 90}));
}

struct DeepCase {
    int depth;
    uint16_t sample;
    int expected;
};

class DeepSamples : public ::testing::TestWithParam<DeepCase> {};

// Deeper samples come out scaled to 8 bits, and bits above the depth are ignored.
TEST_P(DeepSamples, InteriorIsScaledToEightBits) {
    const auto [depth, sample, expected] = GetParam();
    const int w = 6, h = 6;
    const std::vector<uint16_t> raw(w * h, sample);
    for (int quality = 0; quality <= 2; ++quality) {
        const Image image = run(raw, w, h, depth, quality);
        for (int r = 1; r < h - 1; ++r)
            for (int c = 1; c < w - 1; ++c)
                ASSERT_EQ(bgr(image, r, c), (std::vector<int>{expected, expected, expected}))
                    << "quality " << quality << " at " << r << "," << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepSamples,
                         ::testing::Values(DeepCase{10, 1023, 255}, DeepCase{12, 4095, 255},
                                           DeepCase{10, 512, 128},
                                           DeepCase{10, 0xFC00 | 512, 128}, // garbage above bit 9
                                           DeepCase{12, 0xF000 | 2048, 128}));

// At the frame the three-way tie is taken on the deep samples, then scaled: 1020 (255 after
// scaling) gives 1019, which scales to 254.
TEST(Demosaic, DeepFrameTiesAreScaledAfterTheTie) {
    const std::vector<uint16_t> raw(36, 1020);
    for (const int quality : {1, 2}) {
        const Image image = run(raw, 6, 6, 10, quality);
        EXPECT_EQ(bgr(image, 0, 0), (std::vector<int>{254, 255, 254})) << quality;
        EXPECT_EQ(bgr(image, 2, 2), (std::vector<int>{255, 255, 255})) << quality;
    }
}

TEST(Demosaic, OutOfRangeDepthWritesNothing) {
    const std::vector<uint16_t> raw(36, 100);
    for (const int depth : {9, 16}) {
        for (int quality = 0; quality <= 2; ++quality) {
            const Image image = run(raw, 6, 6, depth, quality);
            for (const uint8_t byte : image.bytes)
                ASSERT_EQ(byte, kSentinel) << "depth " << depth;
        }
    }
}

struct RampCase {
    bool horizontal;
    int depth;
    int quality;
};

class LinearRamp : public ::testing::TestWithParam<RampCase> {};

// Every interpolation of a linear ramp with an even step reproduces the ramp exactly.
TEST_P(LinearRamp, IsReproducedInTheInterior) {
    const auto [horizontal, depth, quality] = GetParam();
    const int w = 12, h = 10;
    const int scale = 1 << (depth - 8);
    std::vector<uint16_t> raw16(w * h);
    std::vector<uint8_t> raw8(w * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int value8 = 10 + 2 * (horizontal ? c : r) * 3;
            raw8[r * w + c] = static_cast<uint8_t>(value8);
            raw16[r * w + c] = static_cast<uint16_t>(value8 * scale);
        }
    const Image image = depth == 8 ? run(raw8, w, h, 8, quality) : run(raw16, w, h, depth, quality);
    for (int r = 2; r < h - 2; ++r)
        for (int c = 2; c < w - 2; ++c) {
            const int expected = 10 + 2 * (horizontal ? c : r) * 3;
            ASSERT_EQ(bgr(image, r, c), (std::vector<int>{expected, expected, expected}))
                << r << "," << c;
        }
}

INSTANTIATE_TEST_SUITE_P(Directions, LinearRamp,
                         ::testing::Values(RampCase{true, 8, 1}, RampCase{true, 8, 2},
                                           RampCase{false, 8, 1}, RampCase{false, 8, 2},
                                           RampCase{true, 10, 2}, RampCase{false, 10, 1},
                                           RampCase{true, 12, 2}, RampCase{false, 8, 0}));

TEST(Demosaic, FlipWritesThreeBytesPerPixelBottomUp) {
    const int w = 8, h = 6;
    std::vector<uint8_t> raw(w * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            raw[r * w + c] = static_cast<uint8_t>(20 + 20 * r);
    const Image upright = run(raw, w, h, 8, 1, 24, false);
    const Image flipped = run(raw, w, h, 8, 1, 32, true);
    ASSERT_EQ(flipped.pixelSize, 3);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            EXPECT_EQ(bgr(flipped, h - 1 - r, c), bgr(upright, r, c)) << r << "," << c;
    // Nothing past width x height x 3 bytes.
    for (size_t i = static_cast<size_t>(w) * h * 3; i < flipped.bytes.size(); ++i)
        EXPECT_EQ(flipped.bytes[i], kSentinel);
}

struct SmallCase {
    int width, height, quality;
};

class SmallFrame : public ::testing::TestWithParam<SmallCase> {};

// Frames too small for the frame passes get every pixel written, none keeps old bytes.
TEST_P(SmallFrame, HasNoStaleBorder) {
    const auto [w, h, quality] = GetParam();
    const std::vector<uint8_t> raw(w * h, 77);
    const Image image = run(raw, w, h, 8, quality);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            EXPECT_EQ(bgr(image, r, c), (std::vector<int>{77, 77, 77})) << r << "," << c;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallFrame,
                         ::testing::Values(SmallCase{4, 4, 1}, SmallCase{4, 4, 2},
                                           SmallCase{3, 7, 2}, SmallCase{9, 2, 1},
                                           SmallCase{2, 2, 2}));

// The paths a test compares with the reference; AVX2 only where the processor has it (the
// request would fall back to SSE2 and compare nothing new).
std::vector<SimdPath> vectorPaths() {
    std::vector<SimdPath> paths{SimdPath::SSE2};
    if (zi::simd::CpuHasAvx2())
        paths.push_back(SimdPath::AVX2);
    return paths;
}

struct PathRun {
    int quality, depth, outBpp;
    bool flip;
};

template <typename Sample>
std::vector<uint8_t> runPath(const std::vector<Sample>& raw, int w, int h, const PathRun& p,
                             SimdPath path) {
    // Bytes past the frame and the fourth byte of each pixel must come back untouched.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4 + 64, kSentinel);
    BayerDemosaicEngine engine;
    if (p.quality == 2)
        engine.DemosaicGradientCorrected(raw.data(), out.data(), w, h, p.depth, p.outBpp, p.flip,
                                         path);
    else
        engine.DemosaicEdgeSensing(raw.data(), out.data(), w, h, p.depth, p.outBpp, p.flip,
                                   p.quality == 0, path);
    return out;
}

template <typename Sample>
void expectPathsEqual(const std::vector<Sample>& raw, int w, int h, const PathRun& p) {
    const std::vector<uint8_t> reference = runPath(raw, w, h, p, SimdPath::Scalar);
    for (const SimdPath path : vectorPaths()) {
        ASSERT_EQ(runPath(raw, w, h, p, path), reference)
            << (path == SimdPath::AVX2 ? "AVX2" : "SSE2") << " " << w << "x" << h << " quality "
            << p.quality << " depth " << p.depth << " bpp " << p.outBpp << " flip " << p.flip;
    }
}

// Random samples over the whole word, so bits above the depth are set too, and extremes that
// make every gradient and clamp of the rules bite.
template <typename Sample> std::vector<Sample> noiseFrame(int w, int h, std::mt19937& rng) {
    std::uniform_int_distribution<int> any(0, sizeof(Sample) == 1 ? 255 : 65535);
    std::bernoulli_distribution extreme(0.2);
    std::vector<Sample> raw(static_cast<size_t>(w) * h);
    for (Sample& v : raw)
        v = static_cast<Sample>(extreme(rng) ? (any(rng) & 1 ? 0 : 0xFFFF) : any(rng));
    return raw;
}

TEST(DemosaicPaths, EveryVectorPathWritesTheReferenceBytes) {
    std::mt19937 rng(20);
    const PathRun runs[] = {
        {.quality = 0, .depth = 8, .outBpp = 32, .flip = false},
        {.quality = 1, .depth = 8, .outBpp = 32, .flip = false},
        {.quality = 2, .depth = 8, .outBpp = 32, .flip = false},
        {.quality = 1, .depth = 10, .outBpp = 24, .flip = false},
        {.quality = 2, .depth = 10, .outBpp = 32, .flip = true},
        {.quality = 2, .depth = 12, .outBpp = 24, .flip = false},
        {.quality = 0, .depth = 12, .outBpp = 32, .flip = true},
        {.quality = 1, .depth = 12, .outBpp = 32, .flip = false},
    };
    std::vector<int> widths;
    for (int w = 1; w <= 21; ++w)
        widths.push_back(w);
    widths.insert(widths.end(), {33, 40, 67});
    for (const int w : widths) {
        for (const int h : {1, 3, 5, 7, 9}) {
            const auto bytes = noiseFrame<uint8_t>(w, h, rng);
            const auto words = noiseFrame<uint16_t>(w, h, rng);
            for (const PathRun& p : runs) {
                if (p.depth == 8)
                    expectPathsEqual(bytes, w, h, p);
                else
                    expectPathsEqual(words, w, h, p);
            }
        }
    }
}

// A whole sensor frame of a textured scene, as the display thread converts it.
TEST(DemosaicPaths, FullFramesMatchTheReference) {
    const int w = 1280, h = 1024;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h);
    std::vector<uint16_t> words(bytes.size());
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const double level = 128 + 100 * std::sin(c * 0.05) * std::cos(r * 0.031) + noise(rng);
            const int v = std::clamp(static_cast<int>(level), 0, 255);
            bytes[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>(v);
            words[static_cast<size_t>(r) * w + c] = static_cast<uint16_t>(v * 4 + (c & 3));
        }
    }
    for (const int quality : {1, 2}) {
        expectPathsEqual(bytes, w, h,
                         {.quality = quality, .depth = 8, .outBpp = 32, .flip = false});
        expectPathsEqual(words, w, h,
                         {.quality = quality, .depth = 10, .outBpp = 32, .flip = false});
    }
}

} // namespace
} // namespace ravicam
