// Lens shading in the colour pipe: the detection countdown of "Detect Lens Shading Req." on a
// family-10 camera fed Bayer frames, auto exposure and its target as the user had them at every
// end, the refusals it reports, the curves read back into the lens parameters and applied from
// them, and the correction itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imaging/color_pipe.h"
#include "imaging/raw_unpack.h"

using namespace imaging;

namespace {

class Posts : public MessageSink {
public:
    void post(uint32_t, uintptr_t wParam, intptr_t lParam) override {
        posts.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
    }
    std::vector<std::pair<int, int>> posts;
};

class LensPipe : public ::testing::Test {
protected:
    void Attach(int family, uint32_t arrayWidth, uint32_t arrayHeight) {
        setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
        sensor.sensorType = static_cast<zi_sensor_types>(family);
        sensor.imageType = ZI_BAYER_10;
        sensor.width = sensor.fullWidth = arrayWidth;
        sensor.height = sensor.fullHeight = arrayHeight;
        sensor.pixelBits = 10;
        camera.sensor = &sensor;
        std::snprintf(camera.productName, sizeof camera.productName, "%s", "KOTA2");
        pipe.SetCamera(&camera, &posts, nullptr);
    }
    // A 10-bit raw frame: a flat field with a quadratic fall-off to `edge` of the centre, or one
    // value everywhere.
    std::vector<uint16_t> Raw(uint32_t width, uint32_t height, double edge) const {
        std::vector<uint16_t> raw(size_t{width} * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const double u = (x - width / 2.0) / (width / 2.0);
                const double v = (y - height / 2.0) / (height / 2.0);
                raw[size_t{y} * width + x] = static_cast<uint16_t>(
                    std::lround(800 * (1 - (1 - edge) * (u * u + v * v) / 2)));
            }
        }
        return raw;
    }
    // One round: reconfigure, unpack and the lens stage; the working samples afterwards.
    std::vector<int16_t> Frame(const std::vector<uint16_t>& raw, uint32_t width, uint32_t height) {
        const FrameGeometry geometry{width, height, ZI_BAYER_10};
        pipe.Reconfigure(&geometry);
        std::vector<int16_t> samples(size_t{PaddedRowSamples(width)} * height);
        FrameBuffer working{samples.data(), samples.size() * 2, {}};
        EXPECT_TRUE(pipe.UnpackFrame({raw.data(), raw.size() * 2, geometry}, working));
        EXPECT_FALSE(pipe.CorrectLensShading(working));
        return samples;
    }
    int Detections() const {
        int n = 0;
        for (const auto& p : posts.posts)
            n += p.first == param::DetectLensShadingReq && p.second == 0;
        return n;
    }

    zi_sensor_t sensor{};
    _zi_camera_t camera{};
    Posts posts;
    CColorPipe pipe;
};

} // namespace

// A detection of 5 on a family-10 sensor with auto exposure off counts down four frames with
// auto exposure on at target 65; the fifth measures, and auto exposure is off again at the target
// the user had, with (183, 0) posted once and 0 in the parameter.
TEST_F(LensPipe, DetectionCountdownOnFamily10) {
    Attach(ZI_S104_SOC, 320, 240);
    pipe.SetParam(param::AutoExposureTarget, 44);
    const std::vector<uint16_t> raw = Raw(320, 240, 0.7);
    pipe.SetParam(param::DetectLensShadingReq, 5);
    for (int left = 4; left >= 1; --left) {
        Frame(raw, 320, 240);
        EXPECT_EQ(pipe.GetParam(param::DetectLensShadingReq), left);
        EXPECT_EQ(pipe.GetParam(param::AutoExposure), 1);
        EXPECT_EQ(pipe.GetParam(param::AutoExposureTarget), 65);
        EXPECT_EQ(Detections(), 0);
    }
    Frame(raw, 320, 240);
    EXPECT_EQ(pipe.GetParam(param::DetectLensShadingReq), 0);
    EXPECT_EQ(pipe.GetParam(param::AutoExposure), 0);
    EXPECT_EQ(pipe.GetParam(param::AutoExposureTarget), 44);
    EXPECT_EQ(pipe.effectiveAETarget(), 44);
    EXPECT_EQ(Detections(), 1);
    // The lens parameters now describe the measured curves: the green horizontal curve rises
    // from the middle (Y = 250, no correction) toward the edges.
    const int greenHorizontalY = param::FirstLensPoint + 2 * 14 + 7;
    EXPECT_LT(pipe.GetParam(greenHorizontalY), 240);
    EXPECT_NEAR(pipe.GetParam(greenHorizontalY + 3), 250, 2);
    EXPECT_NEAR(pipe.GetParam(param::FirstLensPoint + 2 * 14 + 6), 500, 1);
}

// Every other end restores auto exposure as well: a refused measurement (a frame of one value), a
// windowed frame (-3: it does not show the whole array) and a countdown the user ends early. A
// user who had auto exposure on keeps it on at the target set.
TEST_F(LensPipe, ExposureRestoredAtEveryEnd) {
    Attach(ZI_S104_SOC, 320, 240);
    pipe.SetParam(param::AutoExposureTarget, 50);
    struct Case {
        const char* name;
        uint32_t width, height;
        double edge;
        int cancelAfter; // frames, or 0
        int expected;
    };
    const Case cases[] = {
        {"one value", 320, 240, 1.0, 0, CLensCorrect::kBrightestNearEdge},
        {"windowed", 160, 120, 0.7, 0, CLensCorrect::kFrameTooSmall},
        {"cancelled", 320, 240, 0.7, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posts.posts.clear();
        const std::vector<uint16_t> raw = Raw(c.width, c.height, c.edge);
        pipe.SetParam(param::DetectLensShadingReq, 3);
        for (int frame = 0; frame < 3; ++frame) {
            if (c.cancelAfter && frame == c.cancelAfter)
                pipe.SetParam(param::DetectLensShadingReq, 0);
            Frame(raw, c.width, c.height);
        }
        EXPECT_EQ(pipe.GetParam(param::DetectLensShadingReq), c.expected);
        EXPECT_EQ(pipe.GetParam(param::AutoExposure), 0);
        EXPECT_EQ(pipe.GetParam(param::AutoExposureTarget), 50);
        // One (183, 0): the end of the measurement, or the user's own setting of 0.
        EXPECT_EQ(Detections(), 1);
    }

    pipe.SetParam(param::AutoExposure, 1);
    pipe.SetParam(param::AutoExposureTarget, 70);
    pipe.SetParam(param::DetectLensShadingReq, 2);
    const std::vector<uint16_t> raw = Raw(320, 240, 0.7);
    Frame(raw, 320, 240);
    EXPECT_EQ(pipe.GetParam(param::AutoExposureTarget), 70);
    Frame(raw, 320, 240);
    EXPECT_EQ(pipe.GetParam(param::DetectLensShadingReq), 0);
    EXPECT_EQ(pipe.GetParam(param::AutoExposure), 1);
    EXPECT_EQ(pipe.GetParam(param::AutoExposureTarget), 70);
}

// A family without on-chip correction measures at once and never touches auto exposure; with
// "Lens Correction Enable" on, the measured curves flatten the next frame (corners within a few
// percent of the middle), and the parameters' Bezier points give back curves close to them.
TEST_F(LensPipe, CorrectionFromTheMeasuredCurves) {
    Attach(ZI_S110, 320, 240);
    const std::vector<uint16_t> raw = Raw(320, 240, 0.7);
    pipe.SetParam(param::DetectLensShadingReq, 1);
    Frame(raw, 320, 240);
    ASSERT_EQ(pipe.GetParam(param::DetectLensShadingReq), 0);
    EXPECT_EQ(pipe.GetParam(param::AutoExposure), 0);

    std::vector<float> measured(320), ver(240), applied(320);
    float weight = 0;
    pipe.WithLensCorrect([&](CLensCorrect* lens) {
        lens->GetCorrectionCurve(CLensCorrect::Green, measured.data(), ver.data(), &weight);
    });
    pipe.ApplyLensCurves(CLensCorrect::Green);
    pipe.WithLensCorrect([&](CLensCorrect* lens) {
        lens->GetCorrectionCurve(CLensCorrect::Green, applied.data(), ver.data(), &weight);
    });
    for (size_t x = 0; x < measured.size(); ++x)
        ASSERT_NEAR(applied[x], measured[x], 0.03) << x;

    pipe.SetParam(param::LensCorrectionEnable, 1);
    pipe.SetParam(param::DetectLensShadingReq, 1);
    Frame(raw, 320, 240); // measure again: the parameters' curves were only applied to green
    const std::vector<int16_t> samples = Frame(raw, 320, 240);
    const uint32_t stride = PaddedRowSamples(320);
    auto at = [&](uint32_t x, uint32_t y) {
        return static_cast<double>(samples[size_t{y} * stride + x]);
    };
    const double middle = at(160, 120);
    for (const auto& [x, y] : {std::pair{40u, 120u}, {280u, 120u}, {160u, 30u}, {160u, 210u}})
        EXPECT_NEAR(at(x, y) / middle, 1.0, 0.02) << x << ", " << y;
    // Corners: an additive gain cannot undo a fall-off in both directions at once entirely.
    EXPECT_GT(at(20, 20) / middle, 0.93);
    EXPECT_LT(static_cast<double>(raw[20 * 320 + 20]) / raw[120 * 320 + 160], 0.8);
}

// Points out of order in the parameters still give a curve with every position set (no value
// left from before), running through the points in order of X.
TEST_F(LensPipe, ParameterCurvesWithPointsOutOfOrder) {
    Attach(ZI_S110, 200, 100);
    const int firstX = param::FirstLensPoint; // red horizontal
    const int xs[7] = {0, 300, 100, 250, 200, 500, 400};
    for (int i = 0; i < 7; ++i) {
        pipe.SetParam(firstX + i, xs[i]);
        pipe.SetParam(firstX + 7 + i, 250); // no correction anywhere
    }
    pipe.SetParam(firstX + 7 + 6, 200); // the last point
    const FrameGeometry geometry{200, 100, ZI_BAYER_10};
    pipe.Reconfigure(&geometry);
    std::vector<float> hor(200, -1.0f), ver(100);
    float weight = 0;
    pipe.WithLensCorrect([&](CLensCorrect* lens) {
        lens->GetCorrectionCurve(CLensCorrect::Red, hor.data(), ver.data(), &weight);
    });
    for (size_t x = 0; x < hor.size(); ++x) {
        ASSERT_TRUE(std::isfinite(hor[x]));
        ASSERT_GE(hor[x], -1e-4f) << x;
        ASSERT_LE(hor[x], 0.4f + 1e-4f) << x;
    }
    EXPECT_NEAR(hor[0], 0.0f, 1e-4f);
    EXPECT_NEAR(hor[199], 0.4f, 1e-3f);
}
