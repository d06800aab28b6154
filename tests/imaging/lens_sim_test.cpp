// Lens shading against simulated boards through the driver layer and the device library: the
// ZI-S110 in front of a flat white field with the lens's fall-off detects its curves and corrects
// the corners, also after a pan of the window; the ZI-S108SOC's on-chip lens registers take the
// curves and give them back within the registers' resolution.
#include "document_write.h"
#include "testsupport/simulated_camera.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/color_pipe.h"
#include "imaging/lens_correct.h"
#include "imaging/raw_unpack.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/register_access.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"

using namespace imaging;

namespace {

class LensOnSimulatedBoard : public ::testing::Test {
protected:
    void Open(const std::string& sdat, const zi::sim::BoardConfig& config = {}) {
        setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
        std::string error;
        sim = zi::testsupport::SimulatedCamera::Open(sdat, error, config);
        ASSERT_TRUE(sim) << error;
        camera = sim->camera();
    }
    void TearDown() override {
        pipe.reset();
        sim.reset();
    }
    // One frame grabbed, unpacked and through the lens stage: the working samples.
    std::vector<int16_t> Frame() {
        const uint32_t width = camera->sensor->width, height = camera->sensor->height;
        const FrameGeometry geometry{width, height,
                                     static_cast<uint32_t>(camera->sensor->imageType)};
        const std::vector<uint8_t> raw = sim->Grab();
        EXPECT_FALSE(raw.empty());
        pipe->Reconfigure(&geometry);
        std::vector<int16_t> samples(size_t{PaddedRowSamples(width)} * height);
        FrameBuffer working{samples.data(), samples.size() * 2, {}};
        EXPECT_TRUE(pipe->UnpackFrame({raw.data(), raw.size(), geometry}, working));
        pipe->CorrectLensShading(working);
        return samples;
    }
    // Mean of a 16 x 16 block whose top left is (x, y).
    double Block(const std::vector<int16_t>& samples, uint32_t x, uint32_t y) const {
        const uint32_t stride = PaddedRowSamples(camera->sensor->width);
        double sum = 0;
        for (uint32_t j = y; j < y + 16; ++j)
            for (uint32_t i = x; i < x + 16; ++i)
                sum += samples[size_t{j} * stride + i];
        return sum / 256;
    }
    // The darkest corner block against the middle, the black level taken off both.
    double CornerRatio(const std::vector<int16_t>& samples) const {
        const uint32_t w = camera->sensor->width, h = camera->sensor->height;
        const double black = sim->board()->rawBlackLevel() * 4095.0 / 255.0;
        const double middle = Block(samples, w / 2 - 8, h / 2 - 8) - black;
        double lowest = 2;
        for (const auto& [x, y] : {std::pair{8u, 8u}, {w - 24, 8u}, {8u, h - 24}, {w - 24, h - 24}})
            lowest = std::min(lowest, (Block(samples, x, y) - black) / middle);
        return lowest;
    }

    std::unique_ptr<zi::testsupport::SimulatedCamera> sim;
    _zi_camera_t* camera = nullptr;
    std::unique_ptr<CColorPipe> pipe;
};

} // namespace

// The flat field's corners lie at about 0.70 of the middle; after "Detect Lens Shading Req." and
// with "Lens Correction Enable" on (colour correction off) they reach 0.93 at least. An additive
// gain cannot fully undo a radial fall-off: 0.94 to 0.96 is what it can reach. A pan of the window
// by 8 columns keeps the curves on the array's columns.
TEST_F(LensOnSimulatedBoard, FlatFieldOnTheS110) {
    static const zi::sim::BoardConfig config = [] {
        zi::sim::BoardConfig flat;
        flat.scene = {.flat = true, .level = 0.6, .vignetting = true};
        flat.defects.emplace(); // none: the corners stay clean
        return flat;
    }();
    Open("ZI-S110.sdat", config);
    pipe = std::make_unique<CColorPipe>();
    pipe->SetCamera(camera, nullptr, std::make_unique<SensorControlLink>());
    pipe->SetParam(param::TrueBlackEnable, 0);
    pipe->SetParam(param::ColorCorrection, 0);

    const double before = CornerRatio(Frame());
    // The board's own fall-off in the corner of the array against its middle.
    zi::sim::SceneGeometry array;
    array.fullWidth = camera->sensor->fullWidth;
    array.fullHeight = camera->sensor->fullHeight;
    EXPECT_NEAR(zi::sim::lensVignetting(array, 0, 0), 0.70, 1e-9);
    EXPECT_GT(before, 0.60);
    EXPECT_LT(before, 0.75);

    pipe->SetParam(param::DetectLensShadingReq, 1);
    Frame();
    ASSERT_EQ(pipe->GetParam(param::DetectLensShadingReq), 0);
    pipe->SetParam(param::LensCorrectionEnable, 1);
    const double after = CornerRatio(Frame());
    EXPECT_GE(after, 0.93);
    EXPECT_LE(after, 1.02);

    const uint16_t start =
        static_cast<uint16_t>(FindSensorRegister(camera, "COL_WINDOW_START_REG")->default_val);
    zi::testsupport::DocumentWrite(camera, "COL_WINDOW_START_REG", static_cast<uint16_t>(start + 8));
    const double panned = CornerRatio(Frame());
    EXPECT_GE(panned, 0.93);
    EXPECT_LE(panned, 1.02);
}

// Curves to the ZI-S108SOC's lens registers and back: every register the list wrote reads back as
// written (the start value and the first slope share the "_0" register), and the registers'
// curve lies within their resolution of the curve given (times 0.9, as this family wants).
TEST_F(LensOnSimulatedBoard, OnChipRegistersRoundTrip) {
    Open("ZI-S108SOC.sdat");
    auto link = std::make_unique<SensorControlLink>();
    ASSERT_TRUE(link->initSensorControl(camera));
    CLensCorrect lens(camera, link->lensSensor());
    ASSERT_TRUE(lens.onChipCorrection());
    const uint32_t W = lens.width(), H = lens.height();
    ASSERT_EQ(W, 1280u);
    ASSERT_EQ(H, 1024u);
    auto bowl = [](uint32_t n, float depth, float start) {
        std::vector<float> c(n);
        for (uint32_t i = 0; i < n; ++i) {
            const float u =
                (static_cast<float>(i) - static_cast<float>(n) / 2) / (static_cast<float>(n) / 2);
            c[i] = start + depth * u * u;
        }
        return c;
    };
    const std::vector<float> hor[3] = {bowl(W, 0.6f, 0.1f), bowl(W, 0.4f, 0.05f),
                                       bowl(W, 0.8f, 0.2f)};
    const std::vector<float> ver[3] = {bowl(H, 0.5f, 0.1f), bowl(H, 0.3f, 0.05f),
                                       bowl(H, 0.7f, 0.2f)};
    for (int ch = 0; ch < 3; ++ch)
        lens.SetCorrectionCurve(static_cast<CLensCorrect::Channel_t>(ch), hor[ch].data(),
                                ver[ch].data(), 0.0f);
    int horLength = 0, verLength = 0;
    lens.GetPwQuadraticLength(&horLength, &verLength);
    ASSERT_EQ(horLength, 12);
    ASSERT_EQ(verLength, 10);
    for (int ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE(ch);
        const auto channel = static_cast<CLensCorrect::Channel_t>(ch);
        std::vector<int> regsHor(12), regsVer(10);
        int scale = 0;
        ASSERT_EQ(lens.GetCorrectionPwQuadratic(channel, regsHor.data(), regsVer.data(), &scale),
                  1);
        zi_regList_t list{};
        ASSERT_EQ(lens.SetPwqRegisters(channel, regsHor.data(), regsVer.data(), scale, 1, &list),
                  1);
        // Scale and second value, then 7 + 5 coefficient registers.
        ASSERT_EQ(list.count, 14);
        ASSERT_EQ(RegListFlush(camera, &list), 14);
        std::vector<int> readHor(12), readVer(10);
        int readScale = 0, second = 0;
        ASSERT_EQ(
            lens.GetPwqRegisters(channel, readHor.data(), readVer.data(), &readScale, &second), 1);
        EXPECT_EQ(readHor, regsHor);
        EXPECT_EQ(readVer, regsVer);
        EXPECT_EQ(readScale, scale);
        EXPECT_EQ(second, 1);
        for (const auto& [regs, curve, n] :
             {std::tuple{&readHor, &hor[ch], W}, std::tuple{&readVer, &ver[ch], H}}) {
            std::vector<float> back(n);
            ASSERT_EQ(
                lens.DigitizePwQuadratic(back.data(), static_cast<int>(n), regs->data(), readScale),
                1);
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_NEAR(back[i], 0.9f * (*curve)[i], 1.5f / 64) << i;
        }
    }
}
