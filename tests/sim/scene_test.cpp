// The rendered scene: the chart must be recognisable through the sensor model, respond to
// exposure, and repeat exactly for a seed.
#include "sim/board_config.h"
#include "sim/scene_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace zi::sim {
namespace {

constexpr uint32_t kWidth = 640, kHeight = 512;
// A black pedestal given to the renderer, in codes of the 10-bit samples, so that the dark end
// of the chart lies clear of the clip at 0.
constexpr double kBlack = 40.0;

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
    SceneExposure exposure;
    exposure.black = kBlack;
    renderer.render(bayerGeometry(), exposure, 1, frame);
    ASSERT_EQ(frame.size(), kWidth * kHeight);
    const double black = kBlack;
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
    const SceneExposure once{.black = kBlack};
    const SceneExposure twice{2, 2, 2, 2, kBlack};
    renderer.render(bayerGeometry(), once, 1, nominal);
    renderer.render(bayerGeometry(), twice, 1, doubled);
    renderer.render(bayerGeometry(), once, 1, again);
    renderer.render(bayerGeometry(), once, 2, next);
    const double black = kBlack;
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
// The flat field: its middle at the chosen level, the corners at the lens's 0.70 with
// vignetting and level without; planted row offsets shift whole rows.
TEST(Scene, FlatFieldAndItsFallOff) {
    const SceneGeometry g = bayerGeometry();
    EXPECT_DOUBLE_EQ(lensVignetting(g, kWidth / 2.0, kHeight / 2.0), 1.0);
    EXPECT_DOUBLE_EQ(lensVignetting(g, 0, 0), 0.70);
    const double black = kBlack;
    auto blockMean = [](const std::vector<uint16_t>& frame, uint32_t x0, uint32_t y0) {
        double sum = 0;
        for (uint32_t y = y0; y < y0 + 8; ++y)
            for (uint32_t x = x0; x < x0 + 8; ++x)
                sum += frame[y * kWidth + x];
        return sum / 64;
    };
    for (const bool vignetting : {true, false}) {
        SceneRenderer renderer(3);
        renderer.setContent({.flat = true, .level = 0.6, .vignetting = vignetting});
        std::vector<uint16_t> frame;
        renderer.render(g, SceneExposure{.black = kBlack}, 1, frame);
        const double middle = blockMean(frame, kWidth / 2 - 4, kHeight / 2 - 4) - black;
        EXPECT_NEAR(middle, 0.6 * 1023, 6.0);
        const double corner = blockMean(frame, 0, 0) - black;
        EXPECT_NEAR(corner / middle, vignetting ? lensVignetting(g, 4, 4) : 1.0, 0.02);
    }
    SceneRenderer rows(3);
    rows.setContent({.flat = true, .level = 0.5, .vignetting = false});
    rows.setNoise({.read = 0, .shot = 0, .column = 0, .row = 20, .pixel = 0, .responseSpread = 0});
    std::vector<uint16_t> frame;
    rows.render(g, SceneExposure{}, 1, frame);
    int differentRows = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 1; x < kWidth; ++x)
            ASSERT_EQ(frame[y * kWidth + x], frame[y * kWidth]) << y;
        differentRows += y > 0 && frame[y * kWidth] != frame[(y - 1) * kWidth];
    }
    EXPECT_GT(differentRows, int(kHeight) / 2);
}

// ZIUSB_SIM_SCENE chooses every board's scene; a value that is not one refuses the boards.
TEST(Scene, SceneFromTheEnvironment) {
    struct Case {
        const char* value;
        bool valid;
        SceneContent scene;
    };
    const Case cases[] = {
        {"chart", true, {}},
        {"flat", true, {.flat = true, .level = 0.5, .vignetting = true}},
        {"flat:0.6", true, {.flat = true, .level = 0.6, .vignetting = true}},
        {"FLAT:novignetting:0.25", true, {.flat = true, .level = 0.25, .vignetting = false}},
        {"flat:0,6", false, {}},
        {"flat:0", false, {}},
        {"flat:1.5", false, {}},
        {"sky", false, {}},
    };
    for (const Case& c : cases) {
        setenv("ZIUSB_SIM_SCENE", c.value, 1);
        std::string error;
        const auto entries = parseBoardSpec("0=KOTA2:a.sdat;1=Tundra:b.sdat", error);
        ASSERT_EQ(entries.has_value(), c.valid) << c.value;
        if (c.valid) {
            for (const BoardSpecEntry& entry : *entries)
                EXPECT_EQ(entry.config.scene, c.scene) << c.value;
        } else {
            EXPECT_NE(error.find("ZIUSB_SIM_SCENE"), std::string::npos) << error;
        }
    }
    unsetenv("ZIUSB_SIM_SCENE");
}

} // namespace zi::sim
