// The display's colour chain (luma gamma, then colour matrix or grey-world balance): every vector
// path writes the bytes of the image-processing routines the chain is defined by.
#include "camera_record.h"
#include "display_chain.h"
#include "display_thread.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace ravicam {
namespace {

std::vector<SimdPath> vectorPaths() {
    std::vector<SimdPath> paths{SimdPath::SSE2};
    if (zi::simd::CpuHasAvx2())
        paths.push_back(SimdPath::AVX2);
    return paths;
}

// Random pixels; a fifth of the bytes at 0 or 255, where the clamps bite.
std::vector<uint8_t> noisePixels(size_t pixels, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::bernoulli_distribution extreme(0.2);
    std::vector<uint8_t> frame(pixels * 4);
    for (uint8_t& v : frame)
        v = static_cast<uint8_t>(extreme(rng) ? (byte(rng) & 1) * 255 : byte(rng));
    return frame;
}

struct ChainCase {
    const char* name;
    bool gammaOn;
    float gamma;
    bool colorOn;
    int colorMode;
    std::array<int, 12> matrix;
};

constexpr std::array<int, 12> kIdentity{1024, 0, 0, 0, 0, 1024, 0, 0, 0, 0, 1024, 0};

const ChainCase kCases[] = {
    {.name = "gamma only",
     .gammaOn = true,
     .gamma = 2.2f,
     .colorOn = false,
     .colorMode = 1,
     .matrix = kIdentity},
    {.name = "steep gamma",
     .gammaOn = true,
     .gamma = 0.3f,
     .colorOn = false,
     .colorMode = 1,
     .matrix = kIdentity},
    {.name = "gamma 0 is skipped",
     .gammaOn = true,
     .gamma = 0.0f,
     .colorOn = true,
     .colorMode = 1,
     .matrix = {1300, -180, -96, 7, -120, 1290, -146, -9, -60, -230, 1314, 0}},
    {.name = "gamma and saturation",
     .gammaOn = true,
     .gamma = 1.8f,
     .colorOn = true,
     .colorMode = 1,
     .matrix = {1300, -180, -96, 7, -120, 1290, -146, -9, -60, -230, 1314, 0}},
    // Weights at the ends of 16 bits and large offsets: every sum saturates the clamp.
    {.name = "saturated matrix",
     .gammaOn = true,
     .gamma = 2.2f,
     .colorOn = true,
     .colorMode = 3,
     .matrix = {32767, -32768, 32767, -1000000, -32768, 32767, -32768, 1 << 30, 32767, 32767, 32767,
                -(1 << 30)}},
    // Beyond 16-bit weights the vectors leave the matrix to the routine of the reference.
    {.name = "wide matrix",
     .gammaOn = true,
     .gamma = 2.2f,
     .colorOn = true,
     .colorMode = 1,
     .matrix = {40000, -5000, 0, 3, 0, 70000, -9000, 0, 1, 2, -100000, 2000000000}},
    {.name = "grey world",
     .gammaOn = true,
     .gamma = 2.2f,
     .colorOn = true,
     .colorMode = 0,
     .matrix = kIdentity},
};

ColourSettings settingsOf(const ChainCase& c) {
    ColourSettings s;
    s.gammaOn = c.gammaOn;
    s.gamma = c.gamma;
    s.colorOn = c.colorOn;
    s.colorMode = c.colorMode;
    s.colorMatrix = c.matrix;
    return s;
}

TEST(DisplayChain, EveryVectorPathWritesTheReferenceBytes) {
    std::mt19937 rng(20);
    struct Size {
        int width, height;
    };
    std::vector<Size> sizes;
    for (int w = 1; w <= 21; ++w)
        for (int h : {1, 3, 5})
            sizes.push_back({w, h});
    sizes.push_back({1280, 1024});
    for (const Size& size : sizes) {
        const std::vector<uint8_t> frame =
            noisePixels(static_cast<size_t>(size.width) * size.height, rng);
        for (const ChainCase& c : kCases) {
            std::vector<uint8_t> reference = frame;
            applyColourChain(reference.data(), size.width, size.height, settingsOf(c),
                             SimdPath::Scalar);
            for (const SimdPath path : vectorPaths()) {
                std::vector<uint8_t> vector = frame;
                applyColourChain(vector.data(), size.width, size.height, settingsOf(c), path);
                ASSERT_EQ(vector, reference)
                    << c.name << " " << (path == SimdPath::AVX2 ? "AVX2" : "SSE2") << " "
                    << size.width << "x" << size.height;
            }
        }
    }
}

// Worked by hand: grey keeps Cb = Cr = 0, so the gamma table alone acts:
// trunc(255 x (128 / 255)^(1 / 2.2)) = trunc(186.4) = 186. The fourth byte stays.
TEST(DisplayChain, GammaActsOnTheLumaOfGrey) {
    std::vector<uint8_t> frame(64 * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (i % 4 == 3) ? 0x5A : 128;
    const ChainCase& gammaOnly = kCases[0];
    runColourChain(frame.data(), 64, 1, settingsOf(gammaOnly));
    for (size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(frame[i], (i % 4 == 3) ? 0x5A : 186) << i;
}

} // namespace
} // namespace ravicam
