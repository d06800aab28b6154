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
