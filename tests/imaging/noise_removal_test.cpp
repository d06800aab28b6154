// The noise-removal stage: every path (scalar, SSE2, AVX2) against the rule written out here,
// byte for byte, over frame sizes that leave every kind of row remainder, with spikes planted on
// all four positions of the Bayer cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/noise_removal.h"

using imaging::SimdPath;

namespace {

// The rule, sample by sample: above all eight same-colour neighbours at distance 2 becomes their
// largest, below all becomes their smallest; the border of three and the row padding are copied.
std::vector<int16_t> Expected(const std::vector<int16_t>& in, size_t stride, size_t width,
                              size_t height) {
    std::vector<int16_t> out = in;
    if (width < 7 || height < 7)
        return out;
    for (size_t y = 3; y + 3 < height; ++y) {
        for (size_t x = 3; x + 3 < width; ++x) {
            const int16_t v = in[y * stride + x];
            bool above = true, below = true;
            int16_t largest = INT16_MIN, smallest = INT16_MAX;
            for (int dy = -2; dy <= 2; dy += 2) {
                for (int dx = -2; dx <= 2; dx += 2) {
                    if (dx == 0 && dy == 0)
                        continue;
                    const int16_t n = in[(y + dy) * stride + x + dx];
                    above = above && v > n;
                    below = below && v < n;
                    largest = std::max(largest, n);
                    smallest = std::min(smallest, n);
                }
            }
            if (above)
                out[y * stride + x] = largest;
            else if (below)
                out[y * stride + x] = smallest;
        }
    }
    return out;
}

} // namespace

TEST(NoiseRemoval, EveryPathFollowsTheRuleOverOddSizesAndAllBayerPhases) {
    std::mt19937 random(47);
    std::uniform_int_distribution<int> sample(-175, 4095);
    const size_t widths[] = {7, 8, 9, 15, 16, 17, 22, 23, 24, 25, 31, 33, 40, 41, 69};
    const size_t heights[] = {3, 6, 7, 8, 11};
    for (size_t width : widths) {
        for (size_t height : heights) {
            for (int phase = 0; phase < 4; ++phase) {
                SCOPED_TRACE(testing::Message() << width << " x " << height << ", phase " << phase);
                const size_t stride = (width + 7) & ~size_t{7};
                std::vector<int16_t> in(stride * height);
                for (int16_t& s : in)
                    s = static_cast<int16_t>(sample(random));
                // Hot and cold spikes, and a sample equal to its largest neighbour, on the
                // cell position of this phase across the frame; the extremes of the type too.
                const size_t px = phase & 1, py = phase >> 1;
                int kind = 0;
                for (size_t y = py; y < height; y += 2) {
                    for (size_t x = px; x < width; x += 4) {
                        int16_t& s = in[y * stride + x];
                        switch (kind++ % 5) {
                        case 0:
                            s = 4095;
                            break;
                        case 1:
                            s = -175;
                            break;
                        case 2:
                            s = INT16_MAX;
                            break;
                        case 3:
                            s = INT16_MIN;
                            break;
                        default:
                            if (y >= 2 && x >= 2)
                                s = in[(y - 2) * stride + x - 2];
                            break;
                        }
                    }
                }
                const std::vector<int16_t> expected = Expected(in, stride, width, height);
                for (SimdPath path : {SimdPath::Scalar, SimdPath::SSE2, SimdPath::AVX2}) {
                    std::vector<int16_t> out(in.size(), 0x5A5A);
                    imaging::RemoveNoiseFrame(in.data(), out.data(), stride, width, height, path);
                    EXPECT_EQ(out, expected) << "path " << static_cast<int>(path);
                }
            }
        }
    }
}

// A frame with nothing but noise-free gradients comes out unchanged; one isolated spike on a
// flat field is flattened, and only it.
TEST(NoiseRemoval, RemovesAnIsolatedSpikeAndKeepsSmoothFrames) {
    const size_t width = 37, height = 21, stride = 40;
    std::vector<int16_t> ramp(stride * height);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < stride; ++x)
            ramp[y * stride + x] = static_cast<int16_t>(10 * x + 3 * y);
    std::vector<int16_t> out(ramp.size());
    imaging::RemoveNoiseFrame(ramp.data(), out.data(), stride, width, height);
    EXPECT_EQ(out, ramp);

    std::vector<int16_t> flat(stride * height, 800);
    flat[10 * stride + 17] = 4000;
    flat[12 * stride + 20] = -100;
    imaging::RemoveNoiseFrame(flat.data(), out.data(), stride, width, height);
    EXPECT_EQ(out, std::vector<int16_t>(stride * height, 800));
}
