// The rendered scene: the chart must be recognisable through the sensor model, respond to
// exposure, and repeat exactly for a seed.
#include "sim/scene_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zi::sim {
namespace {

constexpr uint32_t kWidth = 640, kHeight = 512;

SceneGeometry bayerGeometry() {
    SceneGeometry g;
    g.width = kWidth;
    g.height = kHeight;
    g.sampleBits = 10;
    g.bayerPhase = 0; // G R / B G
    g.arrayWidth = g.fullWidth = kWidth;
    g.arrayHeight = g.fullHeight = kHeight;
    return g;
}

// Mean of one Bayer colour (0 R, 1 G, 3 B) over the middle of a chart patch.
double patchMean(const std::vector<uint16_t>& frame, int patch, int colour) {
    ChartRect r = colourChartPatchRect(patch);
    const double insetX = (r.right - r.left) * 0.2, insetY = (r.bottom - r.top) * 0.2;
    const uint32_t x0 = static_cast<uint32_t>((r.left + insetX) * kWidth);
    const uint32_t x1 = static_cast<uint32_t>((r.right - insetX) * kWidth);
    const uint32_t y0 = static_cast<uint32_t>((r.top + insetY) * kHeight);
    const uint32_t y1 = static_cast<uint32_t>((r.bottom - insetY) * kHeight);
    double sum = 0;
    int count = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const int c = (y % 2 == 0) ? (x % 2 == 0 ? 1 : 0) : (x % 2 == 0 ? 3 : 1);
            if (c == colour) {
                sum += frame[y * kWidth + x];
                ++count;
            }
        }
    }
    return sum / count;
}

enum { kRed = 0, kGreen = 1, kBlue = 3 };
enum {
    kBluePatch = 12,
    kGreenPatch = 13,
    kRedPatch = 14,
    kWhitePatch = 18,
    kGrey5Patch = 21,
    kBlackPatch = 23
};

TEST(Scene, BayerFrameShowsTheChartInItsColours) {
    SceneRenderer renderer(7);
    std::vector<uint16_t> frame;
    renderer.render(bayerGeometry(), SceneExposure{}, 1, frame);
    ASSERT_EQ(frame.size(), kWidth * kHeight);
    const double black = SceneRenderer::blackLevel(10);
    // Reflectances from the chart's table, white at about 85% of full scale.
    const double white = patchMean(frame, kWhitePatch, kGreen) - black;
    EXPECT_NEAR(white / 1023.0, 0.85 * colourChartPatches()[kWhitePatch].green / 0.9, 0.12);
    EXPECT_LT(patchMean(frame, kBlackPatch, kGreen) - black, white * 0.1);
    EXPECT_GT(patchMean(frame, kRedPatch, kRed), 2 * patchMean(frame, kRedPatch, kGreen));
    EXPECT_GT(patchMean(frame, kBluePatch, kBlue), 2 * patchMean(frame, kBluePatch, kRed));
    EXPECT_GT(patchMean(frame, kGreenPatch, kGreen), 1.5 * patchMean(frame, kGreenPatch, kRed));
}

TEST(Scene, SignalFollowsExposureAndNoiseFollowsTheFrame) {
    SceneRenderer renderer(7);
    std::vector<uint16_t> nominal, doubled, again, next;
    renderer.render(bayerGeometry(), SceneExposure{}, 1, nominal);
    renderer.render(bayerGeometry(), SceneExposure{2, 2, 2, 2}, 1, doubled);
    renderer.render(bayerGeometry(), SceneExposure{}, 1, again);
    renderer.render(bayerGeometry(), SceneExposure{}, 2, next);
    const double black = SceneRenderer::blackLevel(10);
    const double ratio = (patchMean(doubled, kGrey5Patch, kGreen) - black) /
                         (patchMean(nominal, kGrey5Patch, kGreen) - black);
    EXPECT_NEAR(ratio, 2.0, 0.1);
    EXPECT_EQ(nominal, again);
    EXPECT_NE(nominal, next);
    // Temporal noise: frame-to-frame differences on a flat patch have a plausible spread.
    ChartRect r = colourChartPatchRect(kGrey5Patch);
    const uint32_t y = static_cast<uint32_t>((r.top + r.bottom) / 2 * kHeight);
    double sumSquares = 0;
    int n = 0;
    for (uint32_t x = static_cast<uint32_t>(r.left * kWidth) + 4; x < r.right * kWidth - 4; ++x) {
        const double d = double(nominal[y * kWidth + x]) - next[y * kWidth + x];
        sumSquares += d * d;
        ++n;
    }
    const double sigma = std::sqrt(sumSquares / n / 2);
    EXPECT_GT(sigma, 0.5);
    EXPECT_LT(sigma, 10.0);
}

TEST(Scene, YCbCrFrameCarriesLumaAndChroma) {
    SceneGeometry g = bayerGeometry();
    g.ycbcr = true;
    SceneRenderer renderer(3);
    std::vector<uint16_t> frame;
    renderer.render(g, SceneExposure{}, 1, frame);
    ASSERT_EQ(frame.size(), 2u * kWidth * kHeight);
    // Pairs Cb Y0 Cr Y1: average each component over the middle of a patch.
    auto component = [&](int patch, int offset) {
        ChartRect r = colourChartPatchRect(patch);
        const uint32_t y = static_cast<uint32_t>((r.top + r.bottom) / 2 * kHeight);
        uint32_t x = static_cast<uint32_t>((r.left + r.right) / 2 * kWidth) & ~1u;
        double sum = 0;
        for (int k = 0; k < 8; ++k, x += 2) {
            sum += frame[(y * kWidth + x) * 2 + static_cast<uint32_t>(offset)];
        }
        return sum / 8;
    };
    EXPECT_GT(component(kWhitePatch, 1), component(kBlackPatch, 1) + 120);
    EXPECT_GT(component(kBluePatch, 0), 140); // Cb
    EXPECT_GT(component(kRedPatch, 2), 150);  // Cr
    EXPECT_NEAR(component(kGrey5Patch, 0), 128, 6);
}

} // namespace
} // namespace zi::sim
