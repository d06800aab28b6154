// Noise statistics of the simulated sensor's flat field, one planted noise term at a time: frames
// rendered by the simulator (its own seeded noise) are packed as the board sends them, unpacked by
// the pipe and measured over the whole frame. Each figure lies within three standard errors of
// what the planted terms give by the figures' definitions; a 10-bit sensor at half scale and a
// 12-bit one at a mean of 3000, over 30 and 200 frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/color_pipe.h"
#include "imaging/raw_unpack.h"
#include "sim/scene_renderer.h"
#include "testsupport/simulated_camera.h"

using namespace imaging;

namespace {

constexpr uint32_t kWidth = 128, kHeight = 96;

struct Expectation {
    double value;    // of the squared figure
    double standard; // its standard error
};

struct Term {
    const char* name;
    double shot, column, row, pixel, response; // 10-bit codes (response: a fraction)
};

// A flat field of `level` without vignetting, defects or fixed-pattern noise: only the temporal
// read and shot noise.
zi::sim::BoardConfig FlatFieldWithTemporalNoise(double level, double read, double shot) {
    zi::sim::BoardConfig config;
    config.scene = {.flat = true, .level = level, .vignetting = false};
    config.noise = {.read = read, .shot = shot, .column = 0, .row = 0, .pixel = 0,
                    .responseSpread = 0};
    config.defects.emplace();
    return config;
}

} // namespace

TEST(NoiseOnTheSimulatedFlatField, PlantedTermsOneAtATime) {
    setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
    const Term terms[] = {
        {"read noise only", 0, 0, 0, 0, 0}, {"shot noise", 0.05, 0, 0, 0, 0},
        {"column offsets", 0, 3, 0, 0, 0},  {"row offsets", 0, 0, 3, 0, 0},
        {"pixel offsets", 0, 0, 0, 3, 0},   {"response spread", 0, 0, 0, 0, 0.01},
    };
    constexpr double kRead = 4; // the temporal noise that dithers every case, 10-bit codes
    for (const unsigned bits : {10u, 12u}) {
        const double maxCode = std::ldexp(1.0, static_cast<int>(bits)) - 1;
        const double codeScale = std::ldexp(1.0, static_cast<int>(bits) - 10);
        // A black pedestal of 42 codes of a 10-bit sample keeps the noise clear of the clip at 0.
        const double black = 42.0 * codeScale;
        // Half scale on the 10-bit sensor, a mean of 3000 on the 12-bit one.
        const double level = bits == 10 ? 0.5 : (3000 - black) / maxCode;
        const double signal = level * maxCode;
        // The unpacking rescales to 4095 / (2^bits - 1) and truncates: within a few hundred
        // codes of one sample value that is a step of 4 per code for 10 bits, and the report
        // scales back by (2^bits - 1) / 4095.
        const double rescale = bits == 10 ? 4.0 * maxCode / 4095.0 : 1.0;
        for (const Term& term : terms) {
            for (const int F : {30, 200}) {
                SCOPED_TRACE(std::string(term.name) + ", " + std::to_string(bits) + " bits, " +
                             std::to_string(F) + " frames");
                zi_sensor_t sensor{};
                sensor.sensorType = ZI_S110;
                sensor.imageType = bits == 10 ? ZI_BAYER_10 : ZI_BAYER_12;
                sensor.width = sensor.fullWidth = kWidth;
                sensor.height = sensor.fullHeight = kHeight;
                sensor.pixelBits = static_cast<uint16_t>(bits);
                _zi_camera_t camera{};
                camera.sensor = &sensor;
                CColorPipe pipe;
                pipe.SetCamera(&camera, nullptr, nullptr);
                pipe.SetParam(param::NoiseImageType, 0);
                pipe.SetParam(param::NoiseFrames, F);
                pipe.SetParam(param::BeginNoiseMeasurement, 1);

                zi::sim::SceneRenderer renderer(7);
                renderer.setContent({.flat = true, .level = level, .vignetting = false});
                renderer.setNoise({.read = kRead,
                                   .shot = term.shot,
                                   .column = term.column,
                                   .row = term.row,
                                   .pixel = term.pixel,
                                   .responseSpread = term.response});
                zi::sim::SceneGeometry g;
                g.width = kWidth;
                g.height = kHeight;
                g.sampleBits = bits;
                g.arrayWidth = g.fullWidth = kWidth;
                g.arrayHeight = g.fullHeight = kHeight;
                const FrameGeometry geometry{kWidth, kHeight,
                                             static_cast<uint32_t>(sensor.imageType)};
                std::vector<uint16_t> rendered;
                std::vector<int16_t> samples(size_t{PaddedRowSamples(kWidth)} * kHeight);
                for (int f = 1; f <= F; ++f) {
                    renderer.render(g, {.black = black}, static_cast<uint32_t>(f), rendered);
                    pipe.Reconfigure(&geometry);
                    FrameBuffer working{samples.data(), samples.size() * 2, {}};
                    ASSERT_TRUE(pipe.UnpackFrame({rendered.data(), rendered.size() * 2, geometry},
                                                 working));
                    pipe.AccumulateNoise(working, 0, false, 0, 0, 0, 0);
                }
                ASSERT_EQ(pipe.GetParam(param::BeginNoiseMeasurement), 0);

                // The planted terms in the sensor's codes; the sensor's rounding adds 1/12.
                // The temporal terms in units of the board's table of deviates.
                const double temporal =
                    (std::pow(kRead * codeScale, 2) + term.shot * codeScale * signal) *
                        renderer.noiseTableVariance() +
                    1.0 / 12;
                const double sc = std::pow(term.column * codeScale, 2);
                const double sr = std::pow(term.row * codeScale, 2);
                const double sp =
                    std::pow(term.pixel * codeScale, 2) + std::pow(term.response * signal, 2);
                const double w = kWidth / 2.0, h = kHeight / 2.0, n = w * h;
                // A population variance of k normal values of variance s: mean s (k - 1) / k,
                // standard error about s sqrt(2 (k - 1)) / k.
                auto part = [](double s, double k) {
                    return Expectation{s * (k - 1) / k, s * std::sqrt(2 * (k - 1)) / k};
                };
                auto sum = [](std::initializer_list<Expectation> parts) {
                    Expectation e{0, 0};
                    for (const Expectation& p : parts) {
                        e.value += p.value;
                        e.standard += p.standard * p.standard;
                    }
                    e.standard = std::sqrt(e.standard);
                    return e;
                };
                const double perPixel = sp + temporal / F;
                const Expectation rms{temporal * (F - 1) / F,
                                      temporal * std::sqrt(2.0 * (F - 1)) / F / std::sqrt(n)};
                const Expectation fpn = sum({part(sc, w), part(sr, h), part(perPixel, n)});
                const Expectation col = part(sc + perPixel / h, w);
                const Expectation row = part(sr + perPixel / w, h);

                const double factor = (maxCode / 4095.0) / rescale;
                std::string report(20000, '\0');
                pipe.NoiseReport(report.data(), 20000);
                pipe.WithNoiseStats([&](const CNoiseStats* stats, int, int, int, int) {
                    ASSERT_NE(stats, nullptr);
                    ASSERT_EQ(stats->channelCount(), 4);
                    for (int ch = 0; ch < 4; ++ch) {
                        const CNoiseStats::Figures figures = stats->figures(ch);
                        const struct {
                            const char* name;
                            double measured;
                            Expectation expected;
                        } checks[] = {{"RMS Dyn", figures.rmsDyn, rms},
                                      {"FPN", figures.fpn, fpn},
                                      {"Col FPN", figures.colFpn, col},
                                      {"Row FPN", figures.rowFpn, row}};
                        for (const auto& check : checks) {
                            const double squared = std::pow(check.measured * factor, 2);
                            EXPECT_NEAR(squared, check.expected.value, 3 * check.expected.standard)
                                << check.name << " of channel " << ch << ": " << std::sqrt(squared)
                                << " against " << std::sqrt(check.expected.value);
                        }
                        // The level, within the rounding and what the fixed offsets average to.
                        EXPECT_NEAR(figures.signal * maxCode / 4095.0, black + signal,
                                    1.0 + 3 * std::sqrt(sc / w + sr / h + sp / n));
                    }
                });
            }
        }
    }
}

// A system-on-chip sensor's YCbCr output comes from noisy raw samples: its luma and its chroma
// carry the raw read and shot noise as the chip's colour stage passes it on. A ZI-S108SOC looks
// at a flat grey field with its colour correction bypassed, unit white-balance gains and its
// automatic controls off, so every colour of every pixel holds the same light L; the pipe's noise
// measurement over 30 grabbed frames gives each channel's temporal noise, held to what the raw
// noise becomes through the factory curve (sRGB, 8 bits), the ITU-R 601 studio weights and the
// 4:2:2 pairs, roundings included.
TEST(NoiseOnTheSimulatedFlatField, SystemOnChipChromaCarriesTheRawNoise) {
    setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
    constexpr double kRead = 2.0, kShot = 0.3; // codes of a 10-bit raw sample
    constexpr int kFrames = 30;
    for (const double level : {0.05, 0.2, 0.5}) {
        SCOPED_TRACE("light " + std::to_string(level));
        std::string error;
        const auto sim = zi::testsupport::SimulatedCamera::Open(
            "ZI-S108SOC.sdat", error, FlatFieldWithTemporalNoise(level, kRead, kShot));
        ASSERT_TRUE(sim) << error;
        _zi_camera_t* camera = sim->camera();
        ASSERT_EQ(camera->sensor->imageType, ZI_YCBCR);
        // Colour correction bypassed (the identity), manual white balance at 128 / 128 (unit
        // gains), no automatic exposure, white balance or flicker detection.
        constexpr uint16_t kBypassColourCorrection = 0x0010, kManualWhiteBalance = 0x8000;
        ASSERT_TRUE(
            sim->board()->setSensorRegister("MODE_CONTROL", kBypassColourCorrection | kManualWhiteBalance));
        ASSERT_TRUE(sim->board()->setSensorRegister("R_B_GAIN_MANUAL_WB", 0x8080));

        const uint32_t width = camera->sensor->width, height = camera->sensor->height;
        CColorPipe pipe;
        pipe.SetCamera(camera, nullptr, nullptr);
        pipe.SetParam(param::NoiseImageType, 0);
        pipe.SetParam(param::NoiseFrames, kFrames);
        pipe.SetParam(param::BeginNoiseMeasurement, 1);
        for (int f = 0; f < kFrames; ++f) {
            std::vector<uint8_t> raw = sim->Grab();
            ASSERT_GE(raw.size(), size_t{width} * height * 2);
            FrameBuffer frame{raw.data(), raw.size(), {width, height, ZI_YCBCR}};
            pipe.Reconfigure(&frame.geometry);
            pipe.AccumulateNoise(frame, 0, false, 0, 0, 0, 0);
        }
        ASSERT_EQ(pipe.GetParam(param::BeginNoiseMeasurement), 0);

        // The raw noise of the light L, in units of full scale (the board's table of deviates
        // has a variance of 1 within half a percent).
        const double rawSigma = std::sqrt(kRead * kRead + kShot * level * 1023) / 1023;
        // The factory curve codes light as sRGB in 0..255: its slope at L passes the noise on,
        // and its whole levels add the rounding's 1/12.
        const double slope = 255 * 1.055 / 2.4 * std::pow(level, 1 / 2.4 - 1);
        const double coded = std::pow(slope * rawSigma, 2) + 1.0 / 12;
        // Luma per pixel; chroma of each pair's mean (whole levels, the half dropped).
        const double pairMean = coded / 2 + 1.0 / 16;
        auto weighted = [](double a, double b, double c, double variance) {
            return (a * a + b * b + c * c) / (256.0 * 256.0) * variance + 1.0 / 12;
        };
        const double expected[3] = {std::sqrt(weighted(66, 129, 25, coded)),
                                    std::sqrt(weighted(-38, -74, 112, pairMean)),
                                    std::sqrt(weighted(112, -94, -18, pairMean))};
        pipe.WithNoiseStats([&](const CNoiseStats* stats, int, int, int, int) {
            ASSERT_NE(stats, nullptr);
            ASSERT_EQ(stats->mode(), CNoiseStats::kYCbCr);
            for (int ch = 0; ch < 3; ++ch) {
                const CNoiseStats::Figures figures = stats->figures(ch);
                EXPECT_NEAR(figures.rmsDyn, expected[ch], 0.1 * expected[ch])
                    << CNoiseStats::ChannelName(ch, CNoiseStats::kYCbCr);
            }
        });
    }
}
