// Auto exposure closing its loop on a simulated ZI-S110 that looks at a flat grey field: every
// step's registers are written to the board, the board's next frames show them, and the level
// of the picture (after the software gain) is measured here with a converter and a zone sum of
// the test's own. The loop must bring the picture into the stability band around its target
// and keep every gain and the shutter within their limits on the way.
#include "testsupport/simulated_camera.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/auto_exposure.h"
#include "imaging/color_pipe.h"
#include "imaging/converter.h"
#include "imaging/pipe_params.h"
#include "imaging/raw_unpack.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/reg_list.h"
#include "sim/sim_board.h"

using namespace imaging;

namespace {

class QuietSink : public MessageSink {
public:
    void post(uint32_t, uintptr_t, intptr_t) override {}
};

// Mean luma, 0-100, of the centred half of a picture of 32-bit pixels (blue, green, red, x),
// as the picture is: summed here in double precision over exactly the zone.
double ZoneLevel(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    const uint32_t zoneWidth = (width - 8) / 2, zoneHeight = (height - 8) / 2;
    const uint32_t x0 = (width - zoneWidth) / 2, y0 = (height - zoneHeight) / 2;
    double blue = 0, green = 0, red = 0;
    for (uint32_t y = y0; y < y0 + zoneHeight; ++y) {
        const uint8_t* pixel = rgb.data() + (size_t{y} * width + x0) * 4;
        for (uint32_t x = 0; x < zoneWidth; ++x, pixel += 4) {
            blue += pixel[0];
            green += pixel[1];
            red += pixel[2];
        }
    }
    const double n = static_cast<double>(zoneWidth) * zoneHeight;
    return (0.114 * blue + 0.587 * green + 0.299 * red) / n * 100.0 / 255.0;
}

struct LoopResult {
    double level = 0; // of the picture at the end
    double levelBeforeSoftGain = 0;
    double target = 0;   // the level auto exposure aims at (the target after its fade)
    double band = 0;     // half the width of the stability band
    double softGain = 0; // at the end
    double gain = 0;     // analogue, at the end
    double exposure = 0; // seconds, at the end
    double maxExposure = 0;
};

class ExposureLoop : public ::testing::Test {
protected:
    // A ZI-S110 whose gains all stand at `gainCode` before the loop starts, looking at a flat
    // field that reaches `light` of full scale at the power-up exposure and gain.
    void Open(double light, uint16_t gainCode) {
        zi::sim::BoardConfig config;
        config.scene.flat = true;
        config.scene.level = light;
        config.scene.vignetting = false;
        OpenWith(config, gainCode);
    }
    // The same before the simulator's colour chart.
    void OpenChart(uint16_t gainCode) { OpenWith(zi::sim::BoardConfig{}, gainCode); }
    void OpenWith(const zi::sim::BoardConfig& config, uint16_t gainCode) {
        setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
        std::string error;
        sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error, config);
        ASSERT_TRUE(sim) << error;
        for (const char* reg :
             {"GREEN1_GAIN_REG", "GREEN2_GAIN_REG", "RED_GAIN_REG", "BLUE_GAIN_REG"})
            ASSERT_TRUE(sim->board()->setSensorRegister(reg, gainCode));
    }
    void TearDown() override { sim.reset(); }

    // Runs the display thread's part of auto exposure for `frames` frames; checks the limits
    // after every step.
    LoopResult Run(CColorPipe& pipe, int frames, bool frozen) {
        _zi_camera_t* camera = sim->camera();
        const zi_sensor_t& sensor = *camera->sensor;
        const FrameGeometry geometry{sensor.width, sensor.height,
                                     static_cast<uint32_t>(sensor.imageType)};
        std::vector<int16_t> samples(UnpackedSampleCount(sensor.width, sensor.height, true));
        auto list = std::make_unique<zi_regList_t>();
        _zi_sensorControl_t* record = pipe.sensorControl();
        const float minGain = record->getMinGain(record), maxGain = record->getMaxGain(record);
        const float softLimit = pipe.GetParam(param::AutoExposureSoftGainLimit) * 0.1f;
        double frozenGain = 0;
        pipe.WithAutoExposure([&](const CAExposure* ae) { frozenGain = ae ? ae->gain() : 0; });
        for (int frame = 0; frame < frames; ++frame) {
            const std::vector<uint8_t> raw = sim->Grab();
            if (raw.empty()) {
                ADD_FAILURE() << "no frame from the simulated board";
                return {};
            }
            FrameBuffer working{samples.data(), samples.size() * 2, {}};
            pipe.Reconfigure(&geometry);
            if (!pipe.UnpackFrame({raw.data(), raw.size(), geometry}, working)) {
                ADD_FAILURE() << "the frame does not unpack";
                return {};
            }
            pipe.ConvertAuxFrame(working);
            list->count = 0;
            pipe.RunAutoExposure(working, 30.0f, list.get());
            const uint16_t queued = list->count;
            EXPECT_EQ(RegListFlush(camera, list.get()), queued) << "frame " << frame;
            const double soft = pipe.GetParam(param::SoftwareGain) * 0.001;
            EXPECT_LE(soft, softLimit + 1e-3) << "frame " << frame;
            EXPECT_GE(soft, 1.0) << "frame " << frame;
            pipe.WithAutoExposure([&](const CAExposure* ae) {
                ASSERT_NE(ae, nullptr);
                // Frozen gains stay where the sensor had them, even below the record's smallest
                // (which keeps every colour gain at 1 or more).
                if (frozen) {
                    EXPECT_EQ(ae->gain(), frozenGain) << "frame " << frame;
                }
                // From the first step on (the power-up settings are the sensor's own): the
                // gain, the shutter and the exposure within their limits.
                if (ae->maxExposure() > 0.0) {
                    if (!frozen) {
                        EXPECT_GE(ae->gain(), minGain - 1e-6) << "frame " << frame;
                        EXPECT_LE(ae->gain(), maxGain + 1e-6) << "frame " << frame;
                    }
                    EXPECT_GE(ae->shutterWidth(), record->shutterMin) << "frame " << frame;
                    EXPECT_LE(ae->shutterWidth(), record->shutterMax) << "frame " << frame;
                    EXPECT_LE(ae->exposure(), ae->maxExposure() + 1e-9) << "frame " << frame;
                }
            });
        }
        // The picture of one more frame as the display thread would make it: software gain
        // applied, then a plain linear demosaic of the test's own.
        const std::vector<uint8_t> raw = sim->Grab();
        FrameBuffer working{samples.data(), samples.size() * 2, {}};
        pipe.Reconfigure(&geometry);
        EXPECT_TRUE(pipe.UnpackFrame({raw.data(), raw.size(), geometry}, working));
        const CConverter converter(2, ZI_BAYER_S12, ZI_RGB32, sensor.width, sensor.height,
                                   ConverterOptions{});
        std::vector<uint8_t> rgb(size_t{sensor.width} * sensor.height * 4);
        LoopResult result;
        EXPECT_TRUE(converter.Convert(samples.data(), rgb.data()));
        result.levelBeforeSoftGain = ZoneLevel(rgb, sensor.width, sensor.height);
        pipe.ApplySoftwareGain(working);
        EXPECT_TRUE(converter.Convert(samples.data(), rgb.data()));
        result.level = ZoneLevel(rgb, sensor.width, sensor.height);
        result.softGain = pipe.GetParam(param::SoftwareGain) * 0.001;
        pipe.WithAutoExposure([&](const CAExposure* ae) {
            result.target = ae->Get_AE_Level();
            result.band = std::max(ae->Get_AE_Threshold() * ae->Get_AE_Level() * 0.01, 1.0);
            result.gain = ae->gain();
            result.exposure = ae->exposure();
            result.maxExposure = ae->maxExposure();
        });
        return result;
    }

    std::unique_ptr<zi::testsupport::SimulatedCamera> sim;
};

} // namespace

// Gains frozen at 1.0 and at 2.0: the exposure alone (past the frame time where it must) brings
// the picture into the band around each target, and no gain register moves.
TEST_F(ExposureLoop, FrozenGainsReachTheirTargets) {
    struct Case {
        uint16_t gainCode;
        int target;
    };
    for (const Case& c : {Case{0x20, 50}, Case{0x20, 65}, Case{0x20, 80}, Case{0x40, 50},
                          Case{0x40, 65}, Case{0x40, 80}}) {
        SCOPED_TRACE(testing::Message() << "gain code " << c.gainCode << ", target " << c.target);
        Open(0.25, c.gainCode);
        if (HasFatalFailure())
            return;
        QuietSink sink;
        CColorPipe pipe;
        pipe.SetCamera(sim->camera(), &sink, std::make_unique<SensorControlLink>());
        pipe.SetParam(param::AutoExposureFreezeGains, 1);
        pipe.SetParam(param::AutoExposureTarget, c.target);
        pipe.SetParam(param::AutoExposureSpeed, 5); // 0.5 s: a short run settles
        pipe.SetParam(param::AutoExposure, 1);
        const LoopResult r = Run(pipe, 90, true);
        // The target fades a little as the analogue gain stands above its smallest.
        EXPECT_NEAR(r.target, c.target, 0.05 * c.target);
        EXPECT_NEAR(r.level, r.target, r.band);
        EXPECT_DOUBLE_EQ(r.gain, c.gainCode / 32.0);
        TearDown();
    }
}

// Fields darker than the longest exposure (here 1/30 s) at the highest analogue gain can show
// at the target: the software gain makes up the rest within its limit (4), and the picture enters
// the band; at 0.5 % of full light the scene needs more than that, and the software gain ends at
// its limit, applied in full.
TEST_F(ExposureLoop, ADarkSceneIsMadeUpBySoftwareGain) {
    struct Case {
        double light;
        bool reachable;
    };
    for (const Case& c : {Case{0.015, true}, Case{0.005, false}}) {
        SCOPED_TRACE(c.light);
        Open(c.light, 0x20);
        ASSERT_FALSE(HasFatalFailure());
        QuietSink sink;
        CColorPipe pipe;
        pipe.SetCamera(sim->camera(), &sink, std::make_unique<SensorControlLink>());
        pipe.SetParam(param::AutoExposureMinimumFps, 30);
        pipe.SetParam(param::AutoExposureSpeed, 5);
        pipe.SetParam(param::AutoExposure, 1);
        const LoopResult r = Run(pipe, 150, false);
        SCOPED_TRACE(testing::Message() << "level " << r.level << ", software gain " << r.softGain
                                        << ", gain " << r.gain << ", exposure " << r.exposure);
        _zi_sensorControl_t* record = pipe.sensorControl();
        const double limit = pipe.GetParam(param::AutoExposureSoftGainLimit) * 0.1;
        EXPECT_NEAR(r.exposure, r.maxExposure, r.maxExposure * 0.02);
        EXPECT_NEAR(r.maxExposure, 1.0 / 30, 1e-6);
        EXPECT_NEAR(r.gain, record->getMaxGain(record), 0.07);
        // The software gain is in the picture (within the truncation of dark 8-bit values).
        EXPECT_NEAR(r.level, r.softGain * r.levelBeforeSoftGain, 0.08 * r.level);
        if (c.reachable) {
            EXPECT_GT(r.softGain, 2.0);
            EXPECT_LT(r.softGain, limit);
            EXPECT_NEAR(r.level, r.target, r.band);
        } else {
            EXPECT_NEAR(r.softGain, limit, 1e-3);
            EXPECT_LT(r.level, r.target - r.band);
        }
        TearDown();
    }
}

// Before the chart, with the gains frozen and the exposure capped (by the minimum frame rate,
// and by the flicker filter's whole periods), the software gain has to carry the level to the
// target, and it clips the chart's near-white patches as it lifts them: the picture's mean rises
// less than the gain. The steps judge the picture as it is, so it still reaches the band around
// each target.
TEST_F(ExposureLoop, AChartReachesItsTargetWhenTheSoftwareGainCarriesTheLevel) {
    struct Case {
        uint16_t gainCode;
        int minimumFps;
        int flicker;
    };
    for (const Case& c : {Case{0x60, 30, 0}, Case{0x40, 15, 50}}) {
        for (int target : {35, 50, 65, 80}) {
            SCOPED_TRACE(testing::Message() << "gain code " << c.gainCode << ", "
                                            << c.minimumFps << " fps at least, flicker "
                                            << c.flicker << ", target " << target);
            OpenChart(c.gainCode);
            if (HasFatalFailure())
                return;
            QuietSink sink;
            CColorPipe pipe;
            pipe.SetCamera(sim->camera(), &sink, std::make_unique<SensorControlLink>());
            pipe.SetParam(param::AutoExposureFreezeGains, 1);
            pipe.SetParam(param::AutoExposureMinimumFps, c.minimumFps);
            pipe.SetParam(param::AutoExposureFlickerFilter, c.flicker);
            pipe.SetParam(param::AutoExposureTarget, target);
            pipe.SetParam(param::AutoExposureSpeed, 5);
            pipe.SetParam(param::AutoExposure, 1);
            const LoopResult r = Run(pipe, 120, true);
            SCOPED_TRACE(testing::Message()
                         << "level " << r.level << " (" << r.levelBeforeSoftGain
                         << " before the software gain " << r.softGain << "), exposure "
                         << r.exposure << " of " << r.maxExposure);
            EXPECT_NEAR(r.level, r.target, r.band);
            EXPECT_LE(r.exposure, r.maxExposure + 1e-9);
            TearDown();
        }
    }
}
