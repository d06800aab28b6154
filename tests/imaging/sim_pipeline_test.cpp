// Frames grabbed from simulated boards through the driver layer and the device library run
// through the pipeline: a system-on-chip sensor's YCbCr chart converts into a ZI_RGB32 picture
// with the chart's colours, and a Bayer sensor's frame unpacks and measures.
#include "testsupport/simulated_camera.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "imaging/raw_unpack.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/reg_list.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"
#include "usbdrv/bulk_timeout.h"

using namespace imaging;

namespace {

class SimBoardPipeline : public ::testing::Test {
protected:
    void Open(const std::string& sdat) {
        setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
        std::string error;
        sim = zi::testsupport::SimulatedCamera::Open(sdat, error);
        ASSERT_TRUE(sim) << error;
        camera = sim->camera();
        board = sim->board();
    }
    void TearDown() override { sim.reset(); }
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

struct Rgb {
    double red = 0, green = 0, blue = 0;
};

// The parameter notices of the pipe, in order (one thread posts here).
class NoticeLog : public MessageSink {
public:
    void post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        if (message == WM_PIPE_PARAM_CHANGED)
            notices.emplace_back(static_cast<int>(wParam), static_cast<int>(lParam));
    }
    std::vector<std::pair<int, int>> notices;
};

} // namespace

// Each chart patch of the converted picture against the same patch decoded from the frame's own
// YCbCr bytes with the studio-range equations in double precision (within 2 levels), and against
// what the chart is: grey patches neutral, the primaries dominated by their own channel.
TEST_F(SimBoardPipeline, YCbCrChartFromASystemOnChipSensor) {
    Open("ZI-S108SOC.sdat");
    ASSERT_EQ(camera->sensor->imageType, ZI_YCBCR);
    const uint32_t width = camera->sensor->width, height = camera->sensor->height;
    CColorPipe pipe;
    pipe.SetCamera(camera, nullptr, std::make_unique<SensorControlLink>());
    const std::vector<uint8_t> raw = Grab();
    ASSERT_GE(raw.size(), size_t{width} * height * 2);
    std::vector<uint8_t> rgb(size_t{width} * height * 4);
    FrameBuffer source{const_cast<uint8_t*>(raw.data()), raw.size(), {width, height, ZI_YCBCR}};
    FrameBuffer picture{rgb.data(), rgb.size(), {}};
    pipe.Reconfigure(&source.geometry);
    ASSERT_EQ(pipe.mainConverterName(), "YCbCr to RGB");
    ASSERT_TRUE(pipe.ConvertFrame(source, picture));

    const double low = pipe.GetParam(110), high = pipe.GetParam(111);
    ASSERT_LT(low, high);
    const double scale = 255.0 / (high - low);
    auto clampByte = [](double v) { return std::fmin(std::fmax(v, 0.0), 255.0); };
    for (int patch = 0; patch < 24; ++patch) {
        const zi::sim::ChartRect rect = zi::sim::colourChartPatchRect(patch);
        // The middle half of the patch, away from its edges.
        const auto x0 = static_cast<uint32_t>((rect.left * 0.75 + rect.right * 0.25) * width);
        const auto x1 = static_cast<uint32_t>((rect.left * 0.25 + rect.right * 0.75) * width);
        const auto y0 = static_cast<uint32_t>((rect.top * 0.75 + rect.bottom * 0.25) * height);
        const auto y1 = static_cast<uint32_t>((rect.top * 0.25 + rect.bottom * 0.75) * height);
        Rgb got, want;
        double n = 0;
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                const size_t pixel = size_t{y} * width + x;
                got.blue += rgb[4 * pixel];
                got.green += rgb[4 * pixel + 1];
                got.red += rgb[4 * pixel + 2];
                const uint8_t* group = &raw[(pixel / 2) * 4];
                const double luma = (group[1 + 2 * (pixel % 2)] - low) * scale;
                const double cb = group[0] - 128.0, cr = group[2] - 128.0;
                want.red += clampByte(luma + 1.596 * cr);
                want.green += clampByte(luma - 0.391 * cb - 0.813 * cr);
                want.blue += clampByte(luma + 2.018 * cb);
                ++n;
            }
        }
        ASSERT_GT(n, 0);
        EXPECT_NEAR(got.red / n, want.red / n, 2.0) << "patch " << patch + 1;
        EXPECT_NEAR(got.green / n, want.green / n, 2.0) << "patch " << patch + 1;
        EXPECT_NEAR(got.blue / n, want.blue / n, 2.0) << "patch " << patch + 1;
        const double r = got.red / n, g = got.green / n, b = got.blue / n;
        if (patch >= 18) { // the grey row
            EXPECT_NEAR(r, g, 8.0) << "grey patch " << patch + 1;
            EXPECT_NEAR(b, g, 8.0) << "grey patch " << patch + 1;
        }
        if (patch == 12) {
            EXPECT_TRUE(b > r + 40 && b > g + 40) << "blue patch " << r << " " << g << " " << b;
        }
        if (patch == 13) {
            EXPECT_TRUE(g > r + 20 && g > b + 20) << "green patch " << r << " " << g << " " << b;
        }
        if (patch == 14) {
            EXPECT_TRUE(r > g + 40 && r > b + 40) << "red patch " << r << " " << g << " " << b;
        }
    }
    // Greys step down from white to black.
    double previous = 256;
    for (int patch = 18; patch < 24; ++patch) {
        const zi::sim::ChartRect rect = zi::sim::colourChartPatchRect(patch);
        const auto x = static_cast<uint32_t>((rect.left + rect.right) / 2 * width);
        const auto y = static_cast<uint32_t>((rect.top + rect.bottom) / 2 * height);
        const double g = rgb[4 * (size_t{y} * width + x) + 1];
        EXPECT_LT(g, previous) << patch + 1;
        previous = g;
    }
}

// A Bayer frame from the board unpacks and the black level measures rows 5 and 6 of it.
TEST_F(SimBoardPipeline, BayerFrameUnpacksAndMeasuresItsBlackLevel) {
    Open("ZI-S110.sdat");
    const zi_sensor_t& sensor = *camera->sensor;
    ASSERT_TRUE(GetRawLayout(sensor.imageType, nullptr, nullptr));
    CColorPipe pipe;
    pipe.SetCamera(camera, nullptr, std::make_unique<SensorControlLink>());
    pipe.SetParam(108, 0); // measure the raw black, with no offset taken off
    const std::vector<uint8_t> raw = Grab();
    ASSERT_FALSE(raw.empty());
    std::vector<int16_t> samples(UnpackedSampleCount(sensor.width, sensor.height, true));
    FrameBuffer working{samples.data(), samples.size() * 2, {}};
    ASSERT_TRUE(
        pipe.UnpackFrame({raw.data(),
                          raw.size(),
                          {sensor.width, sensor.height, static_cast<uint32_t>(sensor.imageType)}},
                         working));
    pipe.blackLevelEnabled = true;
    pipe.SetParam(187, 0);
    pipe.MeasureBlackLevel(working);
    ASSERT_EQ(pipe.blackLevelMeasured.load(), 1);
    uint16_t a[4];
    pipe.GetBlackAvg(&a[0], &a[1], &a[2], &a[3]);
    // The same four averages straight from the raw bytes of rows 5 and 6, the measured rows of
    // the family, over the centred 512-sample strip: the unpack rescale and the measurement's
    // shift back to the sensor's scale may lose at most one code.
    ASSERT_EQ(sensor.pixelBits, 8u);
    ASSERT_GE(sensor.width, 512u);
    const size_t start = ((sensor.width - 512) / 2) & ~size_t{1};
    double sums[4] = {0, 0, 0, 0}; // upper even, upper odd, lower even, lower odd
    for (size_t i = 0; i < 512; ++i) {
        sums[i % 2] += raw[5 * size_t{sensor.width} + start + i];
        sums[2 + i % 2] += raw[6 * size_t{sensor.width} + start + i];
    }
    EXPECT_NEAR(a[0], sums[2] / 256, 1.0);
    EXPECT_NEAR(a[1], sums[1] / 256, 1.0);
    EXPECT_NEAR(a[2], sums[3] / 256, 1.0);
    EXPECT_NEAR(a[3], sums[0] / 256, 1.0);
    // The picture is a real image, well above the black level the simulated sensor adds.
    const double black = board->rawBlackLevel();
    double sum = 0;
    for (uint32_t y = 0; y < sensor.height; ++y) {
        for (uint32_t x = 0; x < sensor.width; ++x)
            sum += samples[y * PaddedRowSamples(sensor.width) + x];
    }
    const double pixels = static_cast<double>(sensor.width) * sensor.height;
    EXPECT_GT(sum / pixels, black * 4095.0 / ((1 << sensor.pixelBits) - 1) * 2);
}

// The relative gains read back from the sensor-control record, so a preset saves what automatic
// white balance set there; a write goes into the record.
TEST_F(SimBoardPipeline, RelativeGainsReadBackFromTheControlRecord) {
    Open("ZI-S110.sdat");
    CColorPipe pipe;
    pipe.SetCamera(camera, nullptr, std::make_unique<SensorControlLink>());
    _zi_sensorControl_t* record = pipe.sensorControl();
    ASSERT_NE(record, nullptr);
    record->relRedGain = 1.2345f;
    record->relBlueGain = 0.5f;
    EXPECT_EQ(pipe.GetParam(161), 1234);
    EXPECT_EQ(pipe.GetParam(162), 500);
    pipe.SetParam(162, 1500);
    EXPECT_FLOAT_EQ(record->relBlueGain, 1.5f);
    EXPECT_EQ(pipe.GetParam(162), 1500);
}

// Every frame time the pipe works out from the sensor's registers reaches the board driver: a
// frame read waits that long plus the fixed margin, also after the shutter grew past the margin
// (ZI-S111 at its longest shutter), and forgets it when the camera closes.
TEST_F(SimBoardPipeline, TheFrameTimeSetsTheBoardsBulkTimeout) {
    Open("ZI-S111.sdat");
    CColorPipe pipe;
    pipe.SetCamera(camera, nullptr, std::make_unique<SensorControlLink>());
    const zi_reg_t* shutter = zi_FindRegister(camera, "INTEG_TIME_REG");
    ASSERT_NE(shutter, nullptr);
    const double margin = zi::usbdrv::kBulkTimeoutMs;
    for (uint16_t rows : {uint16_t{0x0100}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(rows);
        ASSERT_EQ(
            camera->writeSensorRegisters(camera, shutter->reg_space, shutter->reg_addr, 1, &rows),
            0);
        pipe.Reconfigure();
        ASSERT_GT(pipe.framesPerSecond(), 0.0f);
        const double frameMs = 1000.0 / pipe.framesPerSecond();
        const auto timeout = zi::usbdrv::boardBulkTimeout("ZIusb-0");
        EXPECT_NEAR(static_cast<double>(timeout.count()) - margin, frameMs, 2.0);
        if (rows == 0xFFFF) {
            EXPECT_GT(frameMs, margin); // a frame longer than the fixed time-out alone
        }
    }
    sim.reset();
    EXPECT_EQ(zi::usbdrv::boardBulkTimeout("ZIusb-0").count(), zi::usbdrv::kBulkTimeoutMs);
}

// Automatic white balance on frames with a red cast (the board's red gain a quarter up): with "WB
// Adjust Gains" and auto exposure on, a step moves the record's red gain down and lets the
// sensor settle for two exposure steps before the next; with either off the gains stay.
TEST_F(SimBoardPipeline, AutoWhiteBalanceFollowsWithTheSensorGains) {
    Open("ZI-S110.sdat");
    // A red cast on top of the family's default relative gains (red 0.92 is 0x1D, blue 2.0 is
    // 0x40 with green at 0x20).
    ASSERT_TRUE(board->setSensorRegister("RED_GAIN_REG", 0x0024));
    ASSERT_TRUE(board->setSensorRegister("BLUE_GAIN_REG", 0x0040));
    struct Case {
        const char* name;
        int adjustGains, autoExposure;
        bool gainsMove;
    };
    for (const Case& c : {Case{"adjusting", 1, 1, true}, Case{"adjust off", 0, 1, false},
                          Case{"auto exposure off", 1, 0, false}}) {
        CColorPipe pipe;
        NoticeLog log;
        pipe.SetCamera(camera, &log, std::make_unique<SensorControlLink>());
        _zi_sensorControl_t* record = pipe.sensorControl();
        ASSERT_NE(record, nullptr);
        const float initialRed = record->relRedGain;
        const int initialRedParam = pipe.GetParam(161);
        pipe.SetParam(param::WhiteBalance, 1);
        pipe.SetParam(param::WbAdjustGains, c.adjustGains);
        pipe.SetParam(param::AutoExposure, c.autoExposure);
        const zi_sensor_t& sensor = *camera->sensor;
        const FrameGeometry geometry{sensor.width, sensor.height,
                                     static_cast<uint32_t>(sensor.imageType)};
        std::vector<int16_t> samples(UnpackedSampleCount(sensor.width, sensor.height, true));
        // The exposure steps queue here; nothing is written, the frames stay as the board gives.
        auto registerList = std::make_unique<zi_regList_t>();
        int changes = 0;
        size_t manualNotices = 0;
        bool changedWhileSettling = false;
        for (int frame = 0; frame < 24; ++frame) {
            pipe.SetParam(param::AutoWhiteBalanceDirty, 1);
            const std::vector<uint8_t> raw = Grab();
            ASSERT_FALSE(raw.empty());
            FrameBuffer working{samples.data(), samples.size() * 2, {}};
            pipe.Reconfigure(&geometry);
            ASSERT_TRUE(pipe.UnpackFrame({raw.data(), raw.size(), geometry}, working));
            pipe.ConvertAuxFrame(working);
            registerList->count = 0;
            pipe.RunAutoExposure(working, 30.0f, registerList.get());
            const int settlingBefore = pipe.whiteBalanceSettling();
            const float red = record->relRedGain, blue = record->relBlueGain;
            std::vector<std::pair<int, int>> manualBefore;
            for (int id = param::WbManualLeft; id <= param::WbManualBlueGreen; ++id)
                manualBefore.emplace_back(id, pipe.GetParam(id));
            log.notices.clear();
            pipe.RunAutoWhiteBalance();
            // Every manual setting the step changed is announced after it with its new value,
            // so the page showing them follows; one it left is not.
            std::vector<std::pair<int, int>> changedSettings;
            for (const auto& [id, before] : manualBefore)
                if (pipe.GetParam(id) != before)
                    changedSettings.emplace_back(id, pipe.GetParam(id));
            std::vector<std::pair<int, int>> announced;
            for (const auto& notice : log.notices)
                if (notice.first >= param::WbManualLeft && notice.first <= param::WbManualBlueGreen)
                    announced.push_back(notice);
            EXPECT_EQ(announced, changedSettings) << c.name << " frame " << frame;
            manualNotices += announced.size();
            if (record->relRedGain != red || record->relBlueGain != blue) {
                ++changes;
                changedWhileSettling = changedWhileSettling || settlingBefore != 0;
                EXPECT_EQ(pipe.whiteBalanceSettling(), 2) << c.name;
            }
        }
        EXPECT_FALSE(changedWhileSettling) << c.name;
        EXPECT_GE(manualNotices, 1u) << c.name;
        if (c.gainsMove) {
            EXPECT_GE(changes, 1) << c.name;
            EXPECT_LT(record->relRedGain, initialRed) << c.name;
            EXPECT_NEAR(pipe.GetParam(161), record->relRedGain * 1000.0, 1.0) << c.name;
            EXPECT_LT(pipe.GetParam(161), initialRedParam) << c.name;
        } else {
            EXPECT_EQ(changes, 0) << c.name;
            EXPECT_EQ(pipe.GetParam(161), initialRedParam) << c.name;
        }
        // The step's result is kept as the manual settings, within their clamps.
        EXPECT_NE(pipe.GetParam(param::WbManualRedGreen), 100) << c.name;
        EXPECT_GE(pipe.GetParam(param::WbManualRedGreen), 33) << c.name;
        EXPECT_LE(pipe.GetParam(param::WbManualRedGreen), 300) << c.name;
    }
}

// The black-level averages are the sensor's codes at every True Black level the field takes
// (0 to 1023): a level near or above the black saturates the working samples the picture is
// made of, and the averages must not be read back from those. Each average is held to the mean
// of the same raw bytes (rows 5 and 6 of the family, the centred 512-sample strip), taken here.
TEST_F(SimBoardPipeline, BlackAveragesAreTheSensorsCodesAtEveryTrueBlackLevel) {
    Open("ZI-S108.sdat");
    const zi_sensor_t& sensor = *camera->sensor;
    ASSERT_EQ(sensor.pixelBits, 8u);
    ASSERT_GE(sensor.width, 512u);
    CColorPipe pipe;
    pipe.SetCamera(camera, nullptr, std::make_unique<SensorControlLink>());
    const std::vector<uint8_t> raw = Grab();
    ASSERT_FALSE(raw.empty());
    const FrameGeometry geometry{sensor.width, sensor.height,
                                 static_cast<uint32_t>(sensor.imageType)};
    const size_t start = ((sensor.width - 512) / 2) & ~size_t{1};
    uint32_t sums[4] = {0, 0, 0, 0}; // upper even, upper odd, lower even, lower odd
    for (size_t i = 0; i < 512; ++i) {
        sums[i % 2] += raw[5 * size_t{sensor.width} + start + i];
        sums[2 + i % 2] += raw[6 * size_t{sensor.width} + start + i];
    }
    // In the order GetBlackAvg gives them.
    const uint16_t expected[4] = {static_cast<uint16_t>(sums[2] / 256),
                                  static_cast<uint16_t>(sums[1] / 256),
                                  static_cast<uint16_t>(sums[3] / 256),
                                  static_cast<uint16_t>(sums[0] / 256)};
    // The measured rows' codes lie far below the highest levels, where the offset saturates the
    // working samples; the table runs through them to the field's end.
    for (uint16_t code : expected)
        ASSERT_LT(code, 200);
    std::vector<int16_t> samples(UnpackedSampleCount(sensor.width, sensor.height, true));
    pipe.blackLevelEnabled = true;
    pipe.SetParam(param::TrueBlackEnable, 1);
    for (int level : {0, 1, 9, 10, 11, 40, 128, 220, 229, 230, 240, 250, 253, 254, 255, 256, 300,
                      511, 512, 768, 1000, 1022, 1023}) {
        SCOPED_TRACE(level);
        pipe.SetParam(param::TrueBlackLevel, level);
        pipe.Reconfigure(&geometry);
        FrameBuffer working{samples.data(), samples.size() * 2, {}};
        const ConstFrameBuffer rawInput{raw.data(), raw.size(), geometry};
        ASSERT_TRUE(pipe.UnpackFrame(rawInput, working));
        pipe.blackLevelMeasured = 0;
        pipe.SetParam(param::BlackLevelFrames, 1);
        pipe.MeasureBlackLevel(working, &rawInput);
        ASSERT_EQ(pipe.blackLevelMeasured.load(), 1);
        uint16_t a[4];
        pipe.GetBlackAvg(&a[0], &a[1], &a[2], &a[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a[i], expected[i]) << "average " << i;
    }
}
