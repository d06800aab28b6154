// The colour path on the simulated sensor: automatic white balance against casts of the
// simulated scene, and a frame grabbed from a simulated board through the driver layer and the
// device library, unpacked, white-balanced, demosaicked and colour-corrected into ZI_RGB32.
#include "testsupport/simulated_camera.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "imaging/converter.h"
#include "imaging/demosaic.h"
#include "imaging/raw_unpack.h"
#include "imaging/zip_ccorrect.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"
#include "zidlib.h"

using namespace imaging;

namespace {

// The black the rendered frames sit on and the unpacking takes off, in 10-bit codes.
constexpr double kBlack = 168.0;

struct Rgb {
    double red = 0, green = 0, blue = 0;
};

// Fast-linear without colour correction into 8-bit pixels: the frame white balance measures.
std::vector<uint8_t> Convert(const std::vector<int16_t>& samples, uint32_t w, uint32_t h, int mode,
                             CZipCCorrect* colorCorrect) {
    ImageInfo input{ZI_BAYER_S12, w, h};
    ImageInfo output{ZI_RGB32, w, h};
    BayerContext context;
    context.inputInfo = &input;
    context.colorCorrect = colorCorrect;
    context.colorCorrectEnable = colorCorrect != nullptr;
    std::vector<uint8_t> rgb(size_t{w} * h * 4);
    Demosaic(&context, &input, samples.data(), &output, rgb.data(), mode);
    return rgb;
}

struct Measured {
    int usable;
    double rg, bg;
};

Measured MeasureFinal(CZipCCorrect& c) {
    c.CalcZones(*c.GetFinalCCM());
    int r = 0, g = 0, b = 0;
    const int usable = c.GetGoodAverRGB(&r, &g, &b);
    g = std::max(g, 1);
    return {usable, double(r) / g, double(b) / g};
}

// Mean colour over the middle third of a rectangle of the picture.
Rgb MeanOf(const std::vector<uint8_t>& rgb, uint32_t w, double left, double top, double right,
           double bottom) {
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double hx = (right - left) / 6, hy = (bottom - top) / 6;
    Rgb sum;
    int n = 0;
    for (int y = static_cast<int>(cy - hy); y <= static_cast<int>(cy + hy); ++y) {
        for (int x = static_cast<int>(cx - hx); x <= static_cast<int>(cx + hx); ++x) {
            const uint8_t* p = &rgb[(size_t(y) * w + size_t(x)) * 4];
            sum.blue += p[0];
            sum.green += p[1];
            sum.red += p[2];
            ++n;
        }
    }
    return {sum.red / n, sum.green / n, sum.blue / n};
}

double HueOf(const Rgb& c) {
    return CZipCCorrect::Hue(c.red, c.green, c.blue);
}

} // namespace

// The rendered chart scene under red and blue casts from 0.6 to 1.6, white-balanced frame after
// frame as the pipeline does: the measured ratios end in the dead band around the family's
// targets, and zones that lie inside one coloured chart patch (one hue) are never used.
TEST(SimulatedScene, WhiteBalanceClosedLoop) {
    const uint32_t w = 1024, h = 768;
    zi::sim::SceneGeometry geometry;
    geometry.width = w;
    geometry.height = h;
    geometry.sampleBits = 10;
    geometry.arrayWidth = geometry.fullWidth = w;
    geometry.arrayHeight = geometry.fullHeight = h;
    zi::sim::SceneRenderer renderer(3);
    zi_sensor_t sensor{};
    sensor.sensorType = ZI_S110;
    sensor.width = w;
    sensor.height = h;
    _zi_camera_t camera{};
    camera.sensor = &sensor;

    const double gains[] = {0.6, 1.0, 1.6};
    for (double redGain : gains) {
        for (double blueGain : gains) {
            SCOPED_TRACE(::testing::Message() << "red " << redGain << " blue " << blueGain);
            CZipCCorrect cc(&camera, 1.0f, 4096, 0.6, 9, false);
            ASSERT_TRUE(
                cc.SetCurrentCCMs(tagCCM::Fluorescent, tagCCM::Fluorescent1, 0.5f, 1.0f, 1.0f));
            zi::sim::SceneExposure exposure;
            exposure.red = redGain;
            exposure.blue = blueGain;
            exposure.black = kBlack;
            std::vector<uint16_t> raw;
            std::vector<int16_t> samples(UnpackedSampleCount(w, h, true));
            for (uint32_t frameNumber = 0; frameNumber < 3; ++frameNumber) {
                renderer.render(geometry, exposure, frameNumber, raw);
                ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size() * 2, samples.data(),
                                           samples.size(), w, h, ZI_BAYER_10,
                                           static_cast<float>(kBlack), false, true));
                const std::vector<uint8_t> measurement =
                    Convert(samples, w, h, kDemosaicFastLinear, nullptr);
                cc.AutoWhiteBalance(measurement.data(), int(w), int(h));
            }
            const Measured after = MeasureFinal(cc);
            ASSERT_GT(after.usable, 0);
            EXPECT_GE(after.rg, 0.95 * cc.TargetRed());
            EXPECT_LE(after.rg, 1.05 * cc.TargetRed());
            EXPECT_GE(after.bg, 0.95 * cc.TargetBlue());
            EXPECT_LE(after.bg, 1.05 * cc.TargetBlue());

            const CZipCCorrect::ZoneGrid& grid = cc.Grid();
            int insidePatches = 0;
            for (int z = 0; z < grid.zoneCount; ++z) {
                const double left = grid.originXPixels() + (z % grid.zonesAcross) * grid.zoneWidth;
                const double top = grid.originYPixels() + (z / grid.zonesAcross) * grid.zoneHeight;
                for (int p = 0; p < 18;
                     ++p) { // the coloured patches; a grey has no hue to be uniform in
                    const zi::sim::ChartRect r = zi::sim::colourChartPatchRect(p);
                    if (left >= r.left * w + 2 && left + grid.zoneWidth <= r.right * w - 2 &&
                        top >= r.top * h + 2 && top + grid.zoneHeight <= r.bottom * h - 2) {
                        ++insidePatches;
                        EXPECT_NE(cc.Zones()[size_t(z)].state, CZipCCorrect::ZoneUsable)
                            << "zone " << z << " patch " << p;
                    }
                }
            }
            EXPECT_GT(insidePatches, 10);
        }
    }
}

namespace {

class SimulatedBoard : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
        ASSERT_TRUE(sim) << error;
        camera = sim->camera();
        board = sim->board();
    }
    void TearDown() override { sim.reset(); }
    void WriteRegister(const char* name, uint16_t value) {
        const zi_reg_t* reg = zi_FindRegister(camera, name);
        ASSERT_NE(reg, nullptr) << name;
        ASSERT_EQ(camera->writeSensorRegisters(camera, reg->reg_space, reg->reg_addr, 1, &value), 0)
            << name;
    }
    std::vector<uint8_t> Grab() {
        std::vector<uint8_t> frame = sim->Grab();
        if (frame.empty())
            ADD_FAILURE() << "no frame from the simulated board";
        return frame;
    }

    std::unique_ptr<zi::testsupport::SimulatedCamera> sim;
    std::shared_ptr<zi::sim::SimBoard> board;
    _zi_camera_t* camera = nullptr;
};

} // namespace

// Frames of the simulated ZI-S110 under sensor-gain casts: raw unpacking, automatic white balance
// on the measurement frames, then pattern recognition with colour correction into ZI_RGB32. The
// balance the white balance steers by ends in the dead band around the family's targets; the
// chart's wall has the targets' colour, so the grey patches of the picture come out grey; the
// saturated patches keep the chart's hue order.
TEST_F(SimulatedBoard, GrabbedFramesAreWhiteBalancedAndColourCorrected) {
    const zi_sensor_t& sensor = *camera->sensor;
    ASSERT_EQ(sensor.sensorType, ZI_S110);
    const uint32_t w = sensor.width, h = sensor.height;
    struct Cast {
        uint16_t redCode, blueCode; // gain codes: 0x20 is 1.0
    };
    // The white balance stops inside its dead band of 5 % around the targets, and the chart's
    // own greys count in its balance beside the wall: the greys land within 9 % of grey, where
    // a balance struck on the greys themselves would leave them 10 % warm.
    constexpr double kGreyTolerance = 0.09;
    // The family's default relative gains (red 0.92, blue 2.0) balance the sensor: red 0x1D,
    // blue 0x40 with green at 0x20. Then a blue cast and a red one on top of them.
    const Cast casts[] = {{0x1D, 0x40}, {0x18, 0x50}, {0x24, 0x30}};
    for (const Cast& cast : casts) {
        SCOPED_TRACE(::testing::Message()
                     << "red code " << cast.redCode << " blue code " << cast.blueCode);
        WriteRegister("RED_GAIN_REG", cast.redCode);
        WriteRegister("BLUE_GAIN_REG", cast.blueCode);
        // Linear output (gamma 1, no knee), so the picture's ratios are the balance's own.
        CZipCCorrect cc(camera, 1.0f, 4096, 1.0, 0, false);
        ASSERT_TRUE(cc.SetCurrentCCMs(tagCCM::Fluorescent, tagCCM::Fluorescent1, 0.5f, 1.0f, 1.0f));
        const auto black = static_cast<float>(board->rawBlackLevel());
        std::vector<int16_t> samples(UnpackedSampleCount(w, h, true));
        for (int frame = 0; frame < 4; ++frame) {
            const std::vector<uint8_t> raw = Grab();
            ASSERT_FALSE(raw.empty());
            ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size(), samples.data(), samples.size(), w, h,
                                       sensor.imageType, black, false, true));
            const std::vector<uint8_t> measurement =
                Convert(samples, w, h, kDemosaicFastLinear, nullptr);
            cc.AutoWhiteBalance(measurement.data(), int(w), int(h));
        }
        const Measured balance = MeasureFinal(cc);
        EXPECT_GE(balance.rg, 0.95 * cc.TargetRed());
        EXPECT_LE(balance.rg, 1.05 * cc.TargetRed());
        EXPECT_GE(balance.bg, 0.95 * cc.TargetBlue());
        EXPECT_LE(balance.bg, 1.05 * cc.TargetBlue());

        // The display converter as the pipeline builds it: entry 0 of the Bayer list.
        ImageInfo input{ZI_BAYER_S12, w, h};
        ImageInfo output{ZI_RGB32, w, h};
        BayerContext context;
        context.inputInfo = &input;
        context.colorCorrect = &cc;
        context.colorCorrectEnable = 1;
        std::vector<uint8_t> picture(size_t{w} * h * 4);
        BayerConvertFunction(0)(&context, &input, samples.data(), &output, picture.data());

        // Where the chart's patches lie in the frame: the array window starts at the window-start
        // registers.
        const double left = zi_FindRegister(camera, "COL_WINDOW_START_REG")->default_val;
        const double top = zi_FindRegister(camera, "ROW_WINDOW_START_REG")->default_val;
        const auto patch = [&](int index) {
            const zi::sim::ChartRect r = zi::sim::colourChartPatchRect(index);
            const double fw = sensor.fullWidth, fh = sensor.fullHeight;
            return MeanOf(picture, w, r.left * fw - left, r.top * fh - top, r.right * fw - left,
                          r.bottom * fh - top);
        };
        const double low = 1.0 - kGreyTolerance, high = 1.0 + kGreyTolerance;
        for (int index = 19; index <= 22; ++index) { // white is near clipping, black near the noise
            const Rgb grey = patch(index);
            SCOPED_TRACE(::testing::Message() << "patch " << index + 1 << " r " << grey.red << " g "
                                              << grey.green << " b " << grey.blue);
            EXPECT_GE(grey.red / grey.green, low);
            EXPECT_LE(grey.red / grey.green, high);
            EXPECT_GE(grey.blue / grey.green, low);
            EXPECT_LE(grey.blue / grey.green, high);
        }
        // Blue, green, red, yellow, magenta, cyan: ordered by hue in the picture as on the chart,
        // going round the colour circle.
        std::vector<std::pair<double, int>> chart, shown;
        for (int index = 12; index <= 17; ++index) {
            const zi::sim::PatchColour& c = zi::sim::colourChartPatches()[size_t(index)];
            chart.push_back({HueOf({c.red, c.green, c.blue}), index});
            shown.push_back({HueOf(patch(index)), index});
        }
        std::sort(chart.begin(), chart.end());
        std::sort(shown.begin(), shown.end());
        std::vector<int> chartOrder, shownOrder;
        for (const auto& p : chart)
            chartOrder.push_back(p.second);
        for (const auto& p : shown)
            shownOrder.push_back(p.second);
        std::rotate(shownOrder.begin(),
                    std::find(shownOrder.begin(), shownOrder.end(), chartOrder.front()),
                    shownOrder.end());
        EXPECT_EQ(shownOrder, chartOrder);
    }
}
