// CLensCorrect on its own: the gain of each sample from the curves at its array position (window
// offset, skip, clamps), the scalar and vector paths bit for bit, the measurement of a flat field
// with known shading in all four Bayer arrangements, the Bezier and on-chip curve models, and the
// refusals the measurement gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "imaging/lens_correct.h"
#include "imaging/raw_unpack.h"

using imaging::PaddedRowSamples;
using imaging::SimdPath;

namespace {

struct FakeCamera {
    zi_sensor_t sensor{};
    _zi_camera_t camera{};
    FakeCamera(uint32_t width, uint32_t height, int family = ZI_S110) {
        sensor.sensorType = static_cast<zi_sensor_types>(family);
        sensor.imageType = ZI_BAYER_10;
        sensor.width = sensor.fullWidth = width;
        sensor.height = sensor.fullHeight = height;
        sensor.pixelBits = 10;
        camera.sensor = &sensor;
    }
};

class FakeLensSensor : public imaging::LensSensor {
public:
    std::optional<imaging::LensWindow> readLensWindow() override { return window; }
    bool readLensRegisters(int, imaging::LensRegisters& out) override {
        out = registers;
        return readable;
    }
    bool queueLensRegisters(int, const imaging::LensRegisters& in, zi_regList_t*) override {
        registers = in;
        return true;
    }
    std::optional<imaging::LensWindow> window;
    imaging::LensRegisters registers;
    bool readable = true;
};

// A working frame (rows padded to 8 samples) of one value.
std::vector<int16_t> Frame(uint32_t width, uint32_t height, int16_t value) {
    std::vector<int16_t> frame(size_t{PaddedRowSamples(width)} * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            frame[size_t{y} * PaddedRowSamples(width) + x] = value;
    return frame;
}

void SetAll(CLensCorrect& lens, float horizontal, float vertical) {
    std::vector<float> hor(lens.width(), horizontal), ver(lens.height(), vertical);
    for (auto ch : {CLensCorrect::Red, CLensCorrect::Green, CLensCorrect::Blue})
        ASSERT_EQ(lens.SetCorrectionCurve(ch, hor.data(), ver.data(), 0.0f), 1);
}

} // namespace

// The gain 1 + h + v with every horizontal value 0.5: 1000 becomes 1500, 3000 is cut at 4095,
// -200 at -175; all curves 0 leave the frame unchanged.
TEST(LensCorrect, GainAndClamps) {
    FakeCamera camera(64, 48);
    CLensCorrect lens(&camera.camera, nullptr);
    for (const SimdPath path : {SimdPath::Scalar, SimdPath::Vector}) {
        struct Case {
            float horizontal;
            int16_t in, out;
        };
        for (const Case& c :
             {Case{0.0f, 1234, 1234}, Case{0.0f, -175, -175}, Case{0.5f, 1000, 1500},
              Case{0.5f, 3000, 4095}, Case{0.5f, -200, -175}}) {
            SetAll(lens, c.horizontal, 0.0f);
            std::vector<int16_t> frame = Frame(64, 48, c.in);
            EXPECT_FALSE(lens.LensCorrect(frame.data(), frame.size(), 64, 48, 1, 0, path));
            EXPECT_EQ(frame[0], c.out) << c.horizontal << " " << c.in;
            EXPECT_EQ(frame[5 * PaddedRowSamples(64) + 33], c.out);
        }
    }
}

// Curve positions: a window 8 columns right of its power-on start reads the curve from column 8;
// a horizontal skip of 2 reads X, X + 1, X + 4, X + 5; indexes are clamped to the curve. A sensor
// frame narrower than 2 gives no skip: nothing happens.
TEST(LensCorrect, CurvePositionsFollowTheWindow) {
    FakeCamera camera(64, 48);
    FakeLensSensor sensor;
    CLensCorrect lens(&camera.camera, &sensor);
    // Red's horizontal curve holds its own column number / 100.
    std::vector<float> hor(64), zeroHor(64, 0.0f), ver(48, 0.0f);
    for (int i = 0; i < 64; ++i)
        hor[static_cast<size_t>(i)] = static_cast<float>(i) / 100.0f;
    lens.SetCorrectionCurve(CLensCorrect::Red, hor.data(), ver.data(), 0.0f);
    lens.SetCorrectionCurve(CLensCorrect::Green, hor.data(), ver.data(), 0.0f);
    lens.SetCorrectionCurve(CLensCorrect::Blue, zeroHor.data(), ver.data(), 0.0f);
    // Red green / green blue (greenFirst and blueRowFirst clear): row 0 reads red, green.
    auto rowZero = [&](const imaging::LensWindow& window, uint32_t width) {
        sensor.window = window;
        std::vector<int16_t> frame = Frame(width, 4, 1000);
        lens.LensCorrect(frame.data(), frame.size(), width, 4, 0, 0);
        return std::vector<int16_t>(frame.begin(), frame.begin() + width);
    };
    const auto panned =
        rowZero({.columnOffset = 8, .columnSize = 64, .width = 64, .height = 48}, 8);
    EXPECT_EQ(panned[0], 1080); // column 8
    EXPECT_EQ(panned[1], 1090); // column 9
    EXPECT_EQ(panned[2], 1100);
    const auto skipped = rowZero({.columnSize = 64, .width = 32, .height = 48}, 8);
    EXPECT_EQ(skipped[0], 1000);
    EXPECT_EQ(skipped[1], 1010);
    EXPECT_EQ(skipped[2], 1040);
    EXPECT_EQ(skipped[3], 1050);
    // Past the curve's end: the last whole cell, 62 and 63.
    const auto beyond =
        rowZero({.columnOffset = 200, .columnSize = 64, .width = 64, .height = 48}, 4);
    EXPECT_EQ(beyond[0], 1620);
    EXPECT_EQ(beyond[1], 1630);
    const auto narrow = rowZero({.columnSize = 64, .width = 1, .height = 48}, 4);
    EXPECT_EQ(narrow[0], 1000);
    EXPECT_EQ(narrow[1], 1000);
}

// One rule for both paths: random curves, weights, placements and odd-sized frames give the same
// samples bit for bit, the last (odd) column and row included.
TEST(LensCorrect, ScalarAndVectorPathsAgree) {
    std::mt19937 random(2207);
    std::uniform_real_distribution<float> value(-0.3f, 1.7f);
    std::uniform_int_distribution<int> sample(-175, 4095);
    for (int round = 0; round < 12; ++round) {
        const uint32_t width = 40 + 2 * static_cast<uint32_t>(random() % 20) + 1;
        const uint32_t height = 20 + 2 * static_cast<uint32_t>(random() % 10) + 1;
        FakeCamera camera(width + 20, height + 10);
        CLensCorrect lens(&camera.camera, nullptr);
        for (auto ch : {CLensCorrect::Red, CLensCorrect::Green, CLensCorrect::Blue}) {
            std::vector<float> hor(lens.width()), ver(lens.height());
            for (float& v : hor)
                v = value(random);
            for (float& v : ver)
                v = value(random);
            lens.SetCorrectionCurve(ch, hor.data(), ver.data(),
                                    round % 3 == 0 ? value(random) : 0.0f);
        }
        std::vector<int16_t> frame(size_t{PaddedRowSamples(width)} * height);
        for (int16_t& s : frame)
            s = static_cast<int16_t>(sample(random));
        std::vector<int16_t> scalar = frame, vector = frame;
        const CLensCorrect::Placement placement{.columnOffset = round - 3,
                                                .rowOffset = 2 * round - 5,
                                                .columnSkip = 1 + static_cast<uint32_t>(round % 2),
                                                .rowSkip = 1 + static_cast<uint32_t>(round % 3)};
        const unsigned long greenFirst = round & 1, blueRowFirst = (round >> 1) & 1;
        lens.LensCorrectAt(scalar.data(), scalar.size(), width, height, greenFirst, blueRowFirst,
                           placement, SimdPath::Scalar);
        lens.LensCorrectAt(vector.data(), vector.size(), width, height, greenFirst, blueRowFirst,
                           placement, SimdPath::Vector);
        ASSERT_EQ(scalar, vector) << "round " << round;
        EXPECT_NE(scalar, frame);
        // The last sample of the last row is corrected too.
        const size_t last = size_t{height - 1} * PaddedRowSamples(width) + width - 1;
        EXPECT_TRUE(scalar[last] != frame[last] || frame[last] == 0 || frame[last] == 4095 ||
                    frame[last] == -175);
    }
}

TEST(LensCorrect, BuildingBlocks) {
    float profile[3] = {1.0f, 0.5f, 0.05f};
    CLensCorrect::InvertRemoveDC(profile, 3);
    EXPECT_FLOAT_EQ(profile[0], 0.0f);
    EXPECT_FLOAT_EQ(profile[1], 1.0f);
    EXPECT_FLOAT_EQ(profile[2], 9.0f);

    std::vector<float> curve(100, 1.0f);
    EXPECT_EQ(CLensCorrect::SplitCurve(curve.data(), 100), 50);
    for (int i = 0; i < 100; ++i)
        curve[static_cast<size_t>(i)] = 0.01f * static_cast<float>(std::abs(i - 2));
    EXPECT_EQ(CLensCorrect::SplitCurve(curve.data(), 100), 12);

    // A flat segment fills every sample; starting at 2.5 the first sample stands for position 2.
    for (const float x0 : {0.0f, 2.5f}) {
        std::vector<float> out(10, std::numeric_limits<float>::quiet_NaN());
        const float points[8] = {x0, 1, x0 + 3, 1, x0 + 6, 1, 9, 1};
        CLensCorrect::DigitizeBezier(out.data(), x0 == 0 ? 10 : 8, points);
        for (int i = 0; i < (x0 == 0 ? 10 : 8); ++i)
            EXPECT_NEAR(out[static_cast<size_t>(i)], 1.0f, 1e-5f) << x0 << " " << i;
    }

    FakeCamera large(1280, 1024, ZI_S108_SOC), vga(640, 480, ZI_S104_SOC);
    int hor = 0, ver = 0;
    CLensCorrect(&large.camera, nullptr).GetPwQuadraticLength(&hor, &ver);
    EXPECT_EQ(hor, 12);
    EXPECT_EQ(ver, 10);
    CLensCorrect vgaLens(&vga.camera, nullptr);
    vgaLens.GetPwQuadraticLength(&hor, &ver);
    EXPECT_EQ(hor, 7);
    EXPECT_EQ(ver, 6);
    for (const int scale : {64, 512}) {
        const int regs[7] = {64, 0, 0, 0, 0, 0, 0};
        std::vector<float> flat(640);
        ASSERT_EQ(vgaLens.DigitizePwQuadratic(flat.data(), 640, regs, scale), 1);
        for (float v : flat)
            ASSERT_FLOAT_EQ(v, 1.0f);
    }
}

// Handles out of order (x 0, 3, 0, 1: the segment turns back and stops short) leave no position
// unwritten: those the segment never reaches take the nearest value it wrote.
TEST(LensCorrect, DigitizeBezierWritesEveryPosition) {
    std::vector<float> out(10, std::numeric_limits<float>::quiet_NaN());
    const float points[8] = {0, 0.5f, 3, 0.2f, 0, 0.1f, 1, 0.0f};
    CLensCorrect::DigitizeBezier(out.data(), 10, points);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(std::isfinite(out[i])) << i;
    // The segment's x reaches about 1.3 at most: everything from 2 on is its value there.
    for (size_t i = 3; i < out.size(); ++i)
        EXPECT_EQ(out[i], out[2]);
}

// The centre of a curve is its smallest value wherever it lies, exactly 0 or not; a constant
// curve still centres on its last index and is refused; a curve that climbs back on its way to
// the edge is too wavy; increments above 2 scale all three curves together.
TEST(LensCorrect, CheckCurves) {
    const int n = 256;
    auto bowl = [n](float lowest, float height) {
        std::vector<float> c(n);
        for (int i = 0; i < n; ++i) {
            const float u = (static_cast<float>(i) - n / 2) / (n / 2);
            c[static_cast<size_t>(i)] = lowest + height * u * u;
        }
        return c;
    };
    std::vector<float> r = bowl(1e-7f, 0.4f), g = bowl(3e-8f, 0.3f), b = bowl(0.0f, 0.5f);
    EXPECT_EQ(CLensCorrect::CheckCurves(r.data(), g.data(), b.data(), n), CLensCorrect::kDetected);
    EXPECT_FLOAT_EQ(r[0], 1e-7f + 0.4f);

    std::vector<float> flat(n, 0.0f);
    r = g = b = flat;
    EXPECT_EQ(CLensCorrect::CheckCurves(r.data(), g.data(), b.data(), n),
              CLensCorrect::kBrightestNearEdge);

    r = bowl(0.0f, 0.4f), g = bowl(0.0f, 0.4f), b = bowl(0.0f, 0.4f);
    for (int i = 20; i < 40; ++i)
        g[static_cast<size_t>(i)] = 0.2f + 0.01f * static_cast<float>(i - 20); // rises inward
    EXPECT_EQ(CLensCorrect::CheckCurves(r.data(), g.data(), b.data(), n), CLensCorrect::kTooWavy);

    // The largest value is taken from index 3 on, as the centre is.
    r = bowl(0.0f, 4.0f), g = bowl(0.0f, 2.0f), b = bowl(0.0f, 1.0f);
    EXPECT_EQ(CLensCorrect::CheckCurves(r.data(), g.data(), b.data(), n), CLensCorrect::kDetected);
    EXPECT_NEAR(r[3], 2.0f, 1e-5f);
    EXPECT_NEAR(g[3], 1.0f, 1e-5f);
    EXPECT_NEAR(b[3], 0.5f, 1e-5f);
}

// A separable flat field V = 1 / (1 + h(x) + v(y)), h and v of each channel 0 across the middle
// band the measurement reads: h and v come back within 0.01, and the corrected field is flat
// within 1 % (2 % in the outer 32 rows and columns), for all four Bayer arrangements.
TEST(LensCorrect, MeasuresAndFlattensASeparableFlatField) {
    constexpr uint32_t W = 640, H = 480;
    constexpr float kLevel = 3000.0f;
    // Each channel its own bowl, flat within 24 samples of the middle.
    auto shape = [](uint32_t n, float depth, float off) {
        std::vector<float> c(n);
        for (uint32_t i = 0; i < n; ++i) {
            const float d = std::fabs(static_cast<float>(i) - static_cast<float>(n) / 2 - off);
            const float u = std::max(0.0f, d - 24.0f) / (static_cast<float>(n) / 2);
            c[i] = depth * u * u;
        }
        return c;
    };
    const std::vector<float> h[3] = {shape(W, 0.8f, 6), shape(W, 0.5f, 0), shape(W, 1.1f, -6)};
    const std::vector<float> v[3] = {shape(H, 0.6f, 4), shape(H, 0.4f, 0), shape(H, 0.9f, -4)};
    FakeCamera camera(W, H);
    for (int arrangement = 0; arrangement < 4; ++arrangement) {
        const bool greenFirst = arrangement & 1, blueRowFirst = arrangement & 2;
        // The colour of each cell site, as the Bayer flags lay them out.
        auto colour = [&](uint32_t x, uint32_t y) {
            const uint32_t site = (y & 1) * 2 + (x & 1);
            static constexpr int kColours[2][2][4] = {{{0, 1, 1, 2}, {2, 1, 1, 0}},
                                                      {{1, 0, 2, 1}, {1, 2, 0, 1}}};
            return kColours[greenFirst][blueRowFirst][site];
        };
        std::vector<int16_t> frame(size_t{PaddedRowSamples(W)} * H, 0);
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                const int c = colour(x, y);
                frame[size_t{y} * PaddedRowSamples(W) + x] =
                    static_cast<int16_t>(std::lround(kLevel / (1.0f + h[c][x] + v[c][y])));
            }
        }
        CLensCorrect lens(&camera.camera, nullptr);
        ASSERT_EQ(
            lens.AutoSetCorrection(frame.data(), frame.size(), W, H, greenFirst, blueRowFirst),
            CLensCorrect::kDetected)
            << arrangement;
        for (int c = 0; c < 3; ++c) {
            std::vector<float> hor(W), ver(H);
            float weight = 1;
            lens.GetCorrectionCurve(static_cast<CLensCorrect::Channel_t>(c), hor.data(), ver.data(),
                                    &weight);
            EXPECT_EQ(weight, 0.0f);
            for (uint32_t x = 0; x < W; ++x)
                ASSERT_NEAR(hor[x], h[c][x], 0.01)
                    << "arrangement " << arrangement << " colour " << c << " x " << x;
            for (uint32_t y = 0; y < H; ++y)
                ASSERT_NEAR(ver[y], v[c][y], 0.01)
                    << "arrangement " << arrangement << " colour " << c << " y " << y;
        }
        lens.LensCorrect(frame.data(), frame.size(), W, H, greenFirst, blueRowFirst);
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                const bool outer = x < 32 || y < 32 || x >= W - 32 || y >= H - 32;
                const float s = frame[size_t{y} * PaddedRowSamples(W) + x];
                ASSERT_NEAR(s / kLevel, 1.0f, outer ? 0.02f : 0.01f)
                    << "arrangement " << arrangement << " at " << x << ", " << y;
            }
        }
    }
}

// Refusals leave the curves as they were: a frame smaller than the array (a window or a skip)
// gives kFrameTooSmall, a frame of one value kBrightestNearEdge.
TEST(LensCorrect, MeasurementRefusals) {
    FakeCamera camera(320, 240);
    CLensCorrect lens(&camera.camera, nullptr);
    SetAll(lens, 0.25f, 0.125f);
    std::vector<int16_t> small = Frame(318, 240, 2000), constant = Frame(320, 240, 2000);
    EXPECT_EQ(lens.AutoSetCorrection(small.data(), small.size(), 318, 240, 1, 0),
              CLensCorrect::kFrameTooSmall);
    EXPECT_EQ(lens.AutoSetCorrection(constant.data(), constant.size(), 320, 240, 1, 0),
              CLensCorrect::kBrightestNearEdge);
    // A buffer shorter than its geometry is not read.
    EXPECT_EQ(lens.AutoSetCorrection(constant.data(), constant.size() - 1, 320, 240, 1, 0),
              CLensCorrect::kFrameTooSmall);
    std::vector<float> hor(320), ver(240);
    float weight = 0;
    lens.GetCorrectionCurve(CLensCorrect::Green, hor.data(), ver.data(), &weight);
    EXPECT_EQ(hor[10], 0.25f);
    EXPECT_EQ(ver[10], 0.125f);
}

// The on-chip model: the largest scale that holds every channel's slopes when any is asked for,
// only the asked scale otherwise; fits back through DigitizePwQuadratic within the register
// resolution; registers read back only at this array's counts.
TEST(LensCorrect, PiecewiseQuadraticScales) {
    FakeCamera camera(640, 480, ZI_S104_SOC);
    FakeLensSensor sensor;
    CLensCorrect lens(&camera.camera, &sensor);
    auto bowl = [](uint32_t n, float depth) {
        std::vector<float> c(n);
        for (uint32_t i = 0; i < n; ++i) {
            const float u =
                (static_cast<float>(i) - static_cast<float>(n) / 2) / (static_cast<float>(n) / 2);
            c[i] = depth * u * u;
        }
        return c;
    };
    auto setDepth = [&](float depth) {
        const std::vector<float> hor = bowl(640, depth), ver = bowl(480, depth);
        for (auto ch : {CLensCorrect::Red, CLensCorrect::Green, CLensCorrect::Blue})
            lens.SetCorrectionCurve(ch, hor.data(), ver.data(), 0.0f);
    };
    int hor[7], ver[6];
    // The steepest slope, 0.4 / 240 per sample at the vertical ends (6.8 / 64 per 64 samples),
    // fits at 512 (up to 127 / 512 sixty-fourths per sample).
    setDepth(0.4f);
    int scale = 100;
    ASSERT_EQ(lens.GetCorrectionPwQuadratic(CLensCorrect::Red, hor, ver, &scale), 1);
    EXPECT_EQ(scale, 512);
    scale = 128;
    ASSERT_EQ(lens.GetCorrectionPwQuadratic(CLensCorrect::Red, hor, ver, &scale), 1);
    EXPECT_EQ(scale, 128);
    std::vector<float> back(640);
    ASSERT_EQ(lens.DigitizePwQuadratic(back.data(), 640, hor, scale), 1);
    const std::vector<float> expected = bowl(640, 0.4f);
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_NEAR(back[i], expected[i], 2.0 / 64) << i;
    // Twice as steep needs 256.
    setDepth(0.8f);
    scale = 100;
    ASSERT_EQ(lens.GetCorrectionPwQuadratic(CLensCorrect::Blue, hor, ver, &scale), 1);
    EXPECT_EQ(scale, 256);
    scale = 512;
    EXPECT_EQ(lens.GetCorrectionPwQuadratic(CLensCorrect::Blue, hor, ver, &scale), 0);

    // Registers of another length would overrun the caller's arrays.
    int second = 0;
    sensor.registers = {.horizontal = {1, 2, 3, 4, 5, 6, 7},
                        .vertical = {1, 2, 3, 4, 5, 6},
                        .scale = 256,
                        .second = 3};
    ASSERT_EQ(lens.GetPwqRegisters(CLensCorrect::Red, hor, ver, &scale, &second), 1);
    EXPECT_EQ(hor[6], 7);
    EXPECT_EQ(scale, 256);
    EXPECT_EQ(second, 3);
    sensor.registers.horizontal.push_back(8);
    EXPECT_EQ(lens.GetPwqRegisters(CLensCorrect::Red, hor, ver, &scale, &second), 0);
    sensor.readable = false;
    sensor.registers.horizontal.pop_back();
    EXPECT_EQ(lens.GetPwqRegisters(CLensCorrect::Red, hor, ver, &scale, &second), 0);

    // A sensor without on-chip correction refuses the model.
    FakeCamera raw(640, 480, ZI_S110);
    CLensCorrect rawLens(&raw.camera, &sensor);
    EXPECT_EQ(rawLens.GetCorrectionPwQuadratic(CLensCorrect::Red, hor, ver, &scale), 0);
    EXPECT_EQ(rawLens.GetPwqRegisters(CLensCorrect::Red, hor, ver, &scale, &second), 0);
}
