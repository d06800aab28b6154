// Row time, shutter delay, exposure and frame time per family from one register set, with
// values computed by hand from the formulas of each family (pixel clock 1 MHz).
#include "fake_camera.h"

#include <sensorctl/reg_list.h>
#include <sensorctl/sensor_control.h>
#include <sensorctl/sensor_readers.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every timing register any family reads, at distinct addresses.
std::vector<fake::Register> timingRegisters() {
    return {
        {"GREEN1_GAIN_REG",
         0x2B,
         0x01FF,
         0x20,
         {{"GREEN1_GAIN_VALUE", 0x7F}, {"GREEN1_GAIN_DOUBLE_1", 0x80}}},
        {"COL_WINDOW_SIZE_REG", 0x04, 0x07FF, 639},
        {"ROW_WINDOW_SIZE_REG", 0x03, 0x07FF, 479},
        {"HORZ_BLANK_REG", 0x05, 0x07FF, 100},
        {"VERT_BLANK_REG", 0x06, 0x07FF, 20},
        {"HORZ_BLANK_A", 0x07, 0x07FF, 100},
        {"VERT_BLANK_A", 0x08, 0x07FF, 20},
        {"HORZ_BLANK_B", 0x0E, 0x07FF, 300},
        {"VERT_BLANK_B", 0x0F, 0x07FF, 300},
        {"INTEG_TIME_REG", 0x09, 0x3FFF, 500},
        {"SHUTTER_WIDTH_HI", 0x10, 0x000F, 0},
        {"SHUTTER_DELAY_REG", 0x0C, 0x07FF, 0},
        {"PIXCLK_SPEED_CTRL_REG", 0x0A, 0x001F, 1, {{"PIXCLK_SPEED", 0x001F}}},
        {"CONTEXT_CONTROL",
         0xC8,
         0x000B,
         0,
         {{"HBLANK_SELECT", 1}, {"VBLANK_SELECT", 2}, {"READ_MODE_CONTEXT", 8}}},
        {"READ_MODE_A", 0x21, 0x073F, 0, {{"POWER_MODE", 0x0004}}},
        {"READ_MODE_B", 0x20, 0x3FFF, 0, {{"POWER_MODE", 0x0004}}},
        {"SAMP_DONE_REG", 0x24, 0x00FF, 63},
        {"RST_DONE_REG", 0x23, 0x00FF, 40},
        {"DARK_ROWS_COLS_REG", 0x22, 0x07FF, 0, {{"DARK_COLS_ENABLE", 0x0100}}},
        {"EXTRA_DELAY_REG", 0x11, 0xFFFF, 10},
        {"OUTPUT_CTRL", 0x12, 0xFFFF, 0, {{"OUTPUT_CTRL_FORMAT", 0x0003}}},
        {"ROW_MODE", 0x13, 0x0037, 0, {{"ROW_BIN", 0x0030}}},
        {"COL_MODE", 0x14, 0x0037, 0, {{"COL_BIN", 0x0030}}},
        {"RD_SEQ_LEN", 0x4C, 0x00FF, 36},
        {"SHUTTER_SEQ_LEN", 0x4D, 0x00FF, 20},
        {"RD_ROW_EN_TIMING", 0x52, 0xFFFF, 0x0D1E},
        {"SHUTTER_ROW_EN_TIMING", 0x53, 0xFFFF, 0x0A12},
        {"PDELAY_REG", 0x54, 0x00FF, 2},
        {"PIXEL_CLOCK_CONTROL", 0x15, 0x807F, 0, {{"DIVIDE", 0x003F}}},
    };
}

struct Fixture {
    fake::SensorDescription desc;
    fake::Camera camera;
    _zi_sensorControl_t rec;

    explicit Fixture(int32_t family) : desc(family, timingRegisters()), camera(desc.sensor()) {
        InitSensorControl(camera.cam(), &rec);
    }
};

constexpr uint32_t kPixelClock = 1000000;

struct TimingCase {
    std::vector<int32_t> families;
    uint32_t rowTime;        // delay 0, output width 640
    uint32_t delayLimit;     // clocksToShutterDelay(row time, skip 1)
    uint32_t longDelay;      // a delay beyond the limit...
    uint32_t longRowTime;    // ...and the row time it gives
    uint32_t exposureClocks; // 500 rows at delay 0, less the overhead
    uint32_t frameClocks;
};

// Register values: columns 639 (638 where the register holds size - 1, 352 for family 1/5),
// blanking 100, pixel clock divider 3 (register + 2) unless the family has its own rule,
// shutter 500 rows, rows 479 (478; 288) plus 20 blank rows.
const TimingCase kTimingCases[] = {
    // (100 x 3 + 1233) x 2; limit (3066 - 276) / 6; beyond it 35 x 3 x 2 more.
    {{ZI_S101, ZI_S101_SOC}, 3066, 465, 500, 3276, 500 * 3066 - 211, 501 * 3066},
    // cols 640, base 740: (740 + 107) x 3; limit (2541 - 284) / 4 = 564.
    {{ZI_S102}, 2541, 564, 600, 2541 + 36 * 4, 500 * 2541 - 124, 501 * 2541},
    // (740 + 121) x 3; limit (2583 - 444) / 4 = 534.
    {{ZI_S104, ZI_S104_SOC, ZI_S106}, 2583, 534, 600, 2583 + 66 * 4, 500 * 2583 - 224, 501 * 2583},
    // Family 13 has no shutter delay: every delay is beyond the limit 0.
    {{ZI_S103}, 2583, 0, 600, 2583 + 600 * 4, 500 * 2583 - 224, 501 * 2583},
    // Divider PIXCLK_SPEED x 2 = 2: 740 x 2; limit (1480 / 2 - 111) / 2 = 314; the frame adds
    // EXTRA_DELAY_REG x divider.
    {{ZI_S105, ZI_S105_SOC}, 1480, 314, 0, 1480, 500 * 1480 - 112, 501 * 1480 + 20},
    // max(100, 19) + 640 + 225; limit (965 - 548) / 4 = 104.
    {{ZI_S107}, 965, 104, 200, 965 + 96 * 4, 500 * 965 - 180, 501 * 965},
    // max(100, 17) + 640 + 306; limit (1046 - 617) / 4 = 107.
    {{ZI_S109}, 1046, 107, 200, 1046 + 93 * 4, 500 * 1046 - 180, 501 * 1046},
    // Minimum blank 64 / 2 + 31 = 63 < 100; (100 + 640) x divider 1; offset 40 x 3 + 64 + 55.
    {{ZI_S108, ZI_S110}, 740, 501, 0, 740, 500 * 740 - 64, 501 * 740},
    {{ZI_S108_SOC}, 1480, 1241, 0, 1480, 500 * 1480 - 64, 501 * 1480},
    // max(36 + 2 + 640 + 100 + 2, delay + 21 x 4) + 37 x 2 + 5; limit 859 - 79 - 84;
    // overhead (37 - 0x0D + 0x0A) x 2.
    {{ZI_S111}, 859, 696, 800, 884 + 79, 500 * 859 - 68, 501 * 859},
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << "families";
    for (int32_t f : c.families)
        *os << " " << f;
}

class Timing : public ::testing::TestWithParam<TimingCase> {};

TEST_P(Timing, HandComputedValues) {
    const TimingCase& c = GetParam();
    for (int32_t family : c.families) {
        SCOPED_TRACE(family);
        Fixture f(family);
        const _zi_sensorControl_t* r = &f.rec;
        EXPECT_EQ(r->getRowTime(r, 0, 640), c.rowTime);
        EXPECT_EQ(r->clocksToShutterDelay(r, c.rowTime, 1), c.delayLimit);
        EXPECT_EQ(r->clocksToShutterDelay(r, c.rowTime, 2), 0u);
        EXPECT_EQ(r->getRowTime(r, c.longDelay, 640), c.longRowTime);
        EXPECT_FLOAT_EQ(r->shutterToExposure(r, kPixelClock, 500, 0),
                        static_cast<float>(c.exposureClocks) / kPixelClock);
        EXPECT_FLOAT_EQ(r->getFrameTime(r, kPixelClock),
                        static_cast<float>(c.frameClocks) / kPixelClock);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Timing, ::testing::ValuesIn(kTimingCases));

TEST(Timing, FamiliesWithoutTimingGiveNeutralValues) {
    for (int32_t family : {ZI_UNKNOWN_SENSOR, ZI_S102_SOC, ZI_S110_SOC}) {
        Fixture f(family);
        const _zi_sensorControl_t* r = &f.rec;
        EXPECT_EQ(r->getRowTime(r, 0, 640), 1u);
        EXPECT_EQ(r->getShutterOverhead(r), 0u);
        EXPECT_EQ(r->clocksToShutterDelay(r, 5000, 1), 0u);
        EXPECT_FLOAT_EQ(r->shutterToExposure(r, kPixelClock, 500, 0), 1.0f / 30.0f);
    }
}

TEST(Timing, MaxShutterDelay) {
    Fixture f3(ZI_S104);
    const _zi_sensorControl_t* r = &f3.rec;
    EXPECT_EQ(r->getMaxShutterDelay(r, 500, 1000), 250u);  // 1000 / 4
    EXPECT_EQ(r->getMaxShutterDelay(r, 500, 10000), 534u); // capped at the limit
    EXPECT_EQ(r->getMaxShutterDelay(r, 500, -1000), 0u);

    // Older family 7 sensors keep a floor of 240 (capped at the limit 104) for long shutters.
    Fixture f7(ZI_S107);
    r = &f7.rec;
    EXPECT_EQ(r->getMaxShutterDelay(r, 300, 0), 104u);
    EXPECT_EQ(r->getMaxShutterDelay(r, 100, 0), 0u);
    f7.desc.sensor()->sensorVersion = 1;
    EXPECT_EQ(r->getMaxShutterDelay(r, 300, 0), 0u);
}

// Registers at their limits give small or zero results, never wrapped ones or a crash.
TEST(Timing, NoWrapsOrDivisionsByZero) {
    Fixture f(ZI_S105);
    f.camera.set("PIXCLK_SPEED_CTRL_REG", 0);
    f.camera.set("COL_WINDOW_SIZE_REG", 0);
    const _zi_sensorControl_t* r = &f.rec;
    EXPECT_EQ(SensorGetPixclkDivider(f.camera.cam()), 1u);
    EXPECT_EQ(SensorGetColSize(f.camera.cam()), 0u);
    EXPECT_GE(r->getRowTime(r, 0, 0), 1u);
    EXPECT_EQ(r->clocksToShutterDelay(r, 10, 1), 0u);
    EXPECT_FLOAT_EQ(r->shutterToExposure(r, kPixelClock, 0, 0), 0.0f);
    EXPECT_GT(r->getFrameTime(r, 0), 0.0f);

    Fixture f15(ZI_S110);
    f15.camera.set("ROW_WINDOW_SIZE_REG", 0);
    EXPECT_EQ(SensorGetRowSize(f15.camera.cam()), 0u);
}

TEST(Timing, RescaleKeepsTheExposureAtFullReadout) {
    // Output width 320 of 640 columns: skip 2 reads 320 columns; full read-out 640.
    Fixture f(ZI_S110);
    f.desc.sensor()->width = 320;
    f.desc.sensor()->fullWidth = 640;
    const _zi_sensorControl_t* r = &f.rec;
    const uint32_t reduced = r->getRowTime(r, 0, 320); // (100 + 320) x 1
    const uint32_t full = r->getRowTime(r, 0, 640);    // (100 + 640) x 1
    EXPECT_EQ(reduced, 420u);
    EXPECT_EQ(full, 740u);
    auto list = std::make_unique<zi_regList_t>();
    EXPECT_TRUE(r->rescaleExposure(r, 740, 0, list.get()));
    ASSERT_GE(list->count, 1);
    EXPECT_STREQ(list->regName[0], "INTEG_TIME_REG");
    EXPECT_EQ(list->value[0], 420); // 740 x 420 / 740
}

TEST(Readers, FallbacksAndContexts) {
    Fixture f(ZI_S110);
    _zi_camera_t* cam = f.camera.cam();
    EXPECT_EQ(SensorGetLumaClip(cam), 61456u);
    EXPECT_EQ(SensorGetLumaClipRegister(cam), nullptr);
    EXPECT_EQ(SensorGetDarkTarget(cam), 0u);
    EXPECT_EQ(SensorGetDarkTargetRange(cam), 1024u);
    EXPECT_EQ(SensorGetHblank(cam), 100u);
    f.camera.setField("CONTEXT_CONTROL", "HBLANK_SELECT", 1);
    EXPECT_EQ(SensorGetHblank(cam), 300u);
    EXPECT_EQ(SensorGetVblank(cam), 20u);
    f.camera.set("SHUTTER_WIDTH_HI", 2);
    EXPECT_EQ(SensorGetShutterWidth(cam), 2u * 65536 + 500);

    // The range of a dark target held in a field above bit 0 is the field's own range.
    fake::SensorDescription noise(
        ZI_S111,
        {{"ROW_NOISE_CONTROL_REG", 0x70, 0x8FFF, 0x0A80, {{"ROW_NOISE_CONSTANT", 0x0FF0}}}});
    fake::Camera noiseCamera(noise.sensor());
    EXPECT_EQ(SensorGetDarkTarget(noiseCamera.cam()), 0xA8u);
    EXPECT_EQ(SensorGetDarkTargetRange(noiseCamera.cam()), 256u);
    EXPECT_EQ(SensorGetDarkTargetRegister(noiseCamera.cam()), &noise.sensor()->regs[0]);

    // Family 4 reads its window register as size minus one.
    fake::SensorDescription d4(ZI_S105, {{"COL_WINDOW_SIZE_REG", 0x04, 0x07FF, 648}});
    fake::Camera c4(d4.sensor());
    EXPECT_EQ(SensorGetColSize(c4.cam()), 647u);

    fake::SensorDescription d1(ZI_S101, timingRegisters());
    fake::Camera c1(d1.sensor());
    EXPECT_EQ(SensorGetColSize(c1.cam()), 352u);
    EXPECT_EQ(SensorGetColStart(c1.cam()), 4u);
    c1.setField("OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT", 1);
    EXPECT_EQ(SensorGetColSize(c1.cam()), 360u);
    EXPECT_EQ(SensorGetRowSize(c1.cam()), 296u);
    EXPECT_EQ(SensorGetColStart(c1.cam()), 0u);
}

TEST(Readers, TransferLimitCountsBytes) {
    Fixture f(ZI_S110);
    _zi_camera_t* cam = f.camera.cam();
    EXPECT_EQ(CameraMaxTransferBytes(cam), 6720000u);
    EXPECT_FALSE(FrameExceedsTransfer(cam, 2000, 2000)); // 4,000,000 bytes
    f.desc.sensor()->pixelBytes = 2;
    EXPECT_TRUE(FrameExceedsTransfer(cam, 2000, 2000)); // 8,000,000 bytes
    cam->productID = ZI_KOTA_2;
    cam->productVersion = 160;
    EXPECT_EQ(CameraMaxTransferBytes(cam), 3145728u);
}

} // namespace
