// Exposure and gain presets: the gain table, the nearest-preset look-up, and every preset set on
// each Quintar sensor's simulated board and read back, with the shutter registers checked
// against a search of their own in double precision.
#include "Ravicam.h"
#include "camera_config.h"
#include "sim_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ravicam {
namespace {

using test::SimCamera;

// A gain between two steps takes the lower one, so 8.5 on kind 2 gives 0x60, which reads back as
// 8.0. Gains outside the sensor's range are held to its ends: 0.5 gives the code of 1.0, 20.0 on
// kind 2 the code of 15.0, and 200.0 on kind 3 the code of 128.0.
TEST(GainCodes, FollowTheSensorsSteps) {
    const struct {
        double gain;
        int kind;
        uint16_t code;
    } cases[] = {
        {1.0, 1, 0x08},  {0.5, 2, 0x08},     {2.25, 3, 0x12},    {4.0, 1, 0x20},  {4.1, 2, 0x20},
        {4.25, 1, 0x51}, {4.25, 3, 0x51},    {8.0, 1, 0x60},     {8.0, 3, 0x60},  {8.5, 2, 0x60},
        {9.0, 1, 0x61},  {9.0, 2, 0x61},     {9.0, 3, 0x160},    {15.0, 1, 0x67}, {15.0, 3, 0x760},
        {20.0, 2, 0x67}, {128.0, 3, 0x7860}, {200.0, 3, 0x7860},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " on kind " << c.kind);
        const std::optional<uint16_t> code = GainToRegisterCode(c.gain, c.kind);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, c.code);
    }
    EXPECT_FALSE(GainToRegisterCode(2.0, 4));
    // NaN compares false with both ends of the range, so holding a gain to the range would not
    // catch it; it has to come back empty.
    EXPECT_FALSE(GainToRegisterCode(NAN, 1));
    for (int kind = 1; kind <= 3; ++kind)
        EXPECT_EQ(RegisterCodeToGain(0x60, kind), 8.0f);
    EXPECT_EQ(RegisterCodeToGain(0x51, 1), 4.25f);
    EXPECT_EQ(RegisterCodeToGain(0x7860, 3), 128.0f);
    EXPECT_FALSE(RegisterCodeToGain(0x10, 0));
}

// A preset's reach ends halfway to its neighbour, and the end itself belongs to neither. The first
// and last presets reach as far outwards as inwards: gain 1.0 has 1.25 above it, so its reach is
// 0.125 and 0.875 already fails; 15.0 has 13.0 below it, so 16 fails.
TEST(PresetLookUp, TakesTheNearestPresetStrictlyInsideItsHalfGaps) {
    EXPECT_EQ(ExposureToPresetCode(1.0), 1001u);
    EXPECT_EQ(ExposureToPresetCode(0.51), 1001u);
    EXPECT_FALSE(ExposureToPresetCode(0.5));
    EXPECT_FALSE(ExposureToPresetCode(1.5)); // between 1 and 2 ms
    EXPECT_EQ(ExposureToPresetCode(1.51), 1002u);
    EXPECT_EQ(ExposureToPresetCode(21.3), 1016u); // 22.5 ms
    EXPECT_EQ(ExposureToPresetCode(2499), 1040u);
    EXPECT_FALSE(ExposureToPresetCode(2500));
    EXPECT_FALSE(ExposureToPresetCode(-3));
    EXPECT_FALSE(GainToPresetCode(0.875));
    EXPECT_EQ(GainToPresetCode(0.9), 1001u);
    EXPECT_EQ(GainToPresetCode(2.25), 1006u);
    EXPECT_EQ(GainToPresetCode(15.9), 1020u);
    EXPECT_FALSE(GainToPresetCode(16));
}

// The shutter registers an exposure takes, found by trying every delay as the sensors' timing
// rules say, in double precision.
struct Shutter {
    // Both stay -1 when no delay gives a width that fits, and the comparison with the board then
    // fails.
    int64_t width = -1;
    int64_t delay = -1;
};

Shutter searchShutter(int kind, double ms, zi::sim::SimBoard& board) {
    const double columns = board.sensorRegister("COL_WINDOW_SIZE_REG");
    const double blank = board.sensorRegister("HORZ_BLANK_REG");
    if (kind == 1) {
        // The smallest delay that fits wins. With a row of 1604 clocks, 1 ms is floor(48180 /
        // 1604) = 30 rows at delay 0. For 1000 ms, delays up to 264 leave the row unchanged and
        // need over 29,000 rows; a longer delay stretches the row, and 596 is the first to fit,
        // with 16371 rows.
        const double row = columns + blank + 226, clocks = std::floor(ms * 48000);
        for (int d = 0; d <= 2047; ++d) {
            // The limit (row - 548) / 4 is where 4 * d + 548 reaches the row length, so the
            // divisor is the longer of the two.
            const double w = d <= (row - 548) / 4
                                 ? std::floor((clocks + 4 * d + 180) / row)
                                 : std::floor((clocks + 4 * d + 180) / (4 * d + 548));
            if (w <= 16383)
                return {static_cast<int64_t>(w), d};
        }
    } else if (kind == 2) {
        // Doubles let blank - 17 go negative and shorten the row. The 295 floor keeps the row at
        // 617 clocks or more, the same 617 as in the delay branch below.
        const double row = std::max(columns + 1 + (blank - 17), 295.0) + 322;
        const double clocks = std::floor(ms * 48000);
        for (int d = 0; d <= 2047; ++d) {
            const double w = d <= (row - 617) / 4 ? std::floor((clocks + 4 * d + 180) / row) + 1
                                                  : std::floor((clocks - 439) / (4 * d + 617)) + 1;
            if (w <= 16383)
                return {static_cast<int64_t>(w), d};
        }
    } else {
        // No row or column modes on the board: no skip, no binning, the plain overheads.
        const int divider = board.sensorRegister("PIXCLK_CONTROL_REG") & 0x3F;
        // A divider of 1 gives 24 MHz, so 1 ms is then 24000 clocks.
        const double clock = divider == 0 ? 48.0 : 48.0 / (divider * 2);
        const double clocks = std::floor(clock * ms * 1000);
        const double base = blank + 38 + 331 + (columns + 1);
        // Unlike the other two kinds, the largest delay is tried first. At 2047 the row is at
        // least 2694 clocks, so each preset, being under 2500 ms, fits at the first try.
        for (int d = 2047; d >= 0; --d) {
            const double row = std::max(base, d + 316.0 + 331);
            const double w = std::floor((clocks + d + 331 - 132) / row);
            if (w < 1048576)
                return {static_cast<int64_t>(w), d};
        }
    }
    return {};
}

// The width is split over two registers, the upper one holding bits 16 and up. Kinds 1 and 2 are
// searched only up to 16383, so their upper part has to read 0 for a match.
Shutter boardShutter(zi::sim::SimBoard& board) {
    return {board.sensorRegister("INTEG_TIME_REG") +
                (int64_t{board.sensorRegister("SHUTTER_WIDTH_UPPER_REG")} << 16),
            board.sensorRegister("SHUTTER_DELAY_REG")};
}

// The kind has to belong to the part: it is handed to the camera record as given, and it also
// picks the timing rules and gain codes the tests expect.
struct KindCase {
    const char* part;
    const char* key;
    int kind;
};

class PresetsOnTheBoard : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override {
        const KindCase c = GetParam();
        cam = std::make_unique<SimCamera>(
            std::string(ZI_SOURCE_DIR "/tovane_sensor_data/") + c.part + ".sdat", c.key, c.kind);
        // Without a record, key() would dereference null; a fatal failure in SetUp keeps the test
        // body from running.
        ASSERT_TRUE(cam->record);
        // The ZS3M200's start-up halves its pixel clock.
        if (c.kind == 3) {
            ASSERT_EQ(tvn_WriteCameraOneRegister(cam->key(), 0x0A, 0x8001), 1);
        }
    }
    // Sets every exposure code from `first` to `last` and checks registers and read-back.
    void setExposures(uint32_t first, uint32_t last) {
        // An ASSERT in here leaves only this helper, not the test that called it, so code added
        // after a call would still run.
        for (uint32_t code = first; code <= last; ++code) {
            const double ms = ExposurePresetTable[code - kFirstPresetCode];
            SCOPED_TRACE(testing::Message() << ms << " ms");
            ASSERT_EQ(tvn_SetCameraConfig(cam->key(), TVN_CFG_EXPOSURE, code), 1);
            // Searched after the set, so that it works from the window, blanking and clock
            // registers the board holds now.
            const Shutter expected = searchShutter(GetParam().kind, ms, *cam->board);
            const Shutter written = boardShutter(*cam->board);
            EXPECT_EQ(written.width, expected.width);
            EXPECT_EQ(written.delay, expected.delay);
            // 0 is no preset code, so a call that answers 1 without storing anything is caught
            // below.
            unsigned int read = 0;
            ASSERT_EQ(tvn_GetCameraConfig(cam->key(), TVN_CFG_EXPOSURE, &read), 1);
            EXPECT_EQ(read, code);
        }
    }
    std::unique_ptr<SimCamera> cam;
};

TEST_P(PresetsOnTheBoard, EveryExposureSetsItsShutterAndReadsBack) {
    setExposures(1001, 1040);
}

// The registers' widths differ by sensor: every gain the sensor reaches reads back.
TEST_P(PresetsOnTheBoard, EveryGainReadsBackItsCodeOnEachChannel) {
    // Up to 0x20 a code counts eighths (0x12 is 18 / 8 = 2.25); bit 0x40 doubles that, so 0x52 is
    // 2 * 18 / 8 = 4.5.
    const uint16_t lowCodes[] = {0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x18,
                                 0x1C, 0x20, 0x52, 0x54, 0x58, 0x5C, 0x60};
    // Both tables hold the gains 9, 10, 11, 13 and 15. Kinds 1 and 2 count whole steps above 0x60,
    // while kind 3 counts eighths of 8.0 in the high byte: 0x160 is 8 * (1 + 1/8) = 9.
    const uint16_t highCodes12[] = {0x61, 0x62, 0x63, 0x65, 0x67};
    const uint16_t highCodes3[] = {0x160, 0x260, 0x360, 0x560, 0x760};
    const struct {
        int item;
        const char* reg;
    } items[] = {{TVN_CFG_GLOBAL_GAIN, "GLOBAL_GAIN_REG"},
                 {TVN_CFG_RED_GAIN, "RED_GAIN_REG"},
                 {TVN_CFG_GREEN_GAIN, "GREEN2_GAIN_REG"},
                 {TVN_CFG_BLUE_GAIN, "BLUE_GAIN_REG"}};
    for (const auto& item : items) {
        for (uint32_t code = 1001; code <= 1020; ++code) {
            SCOPED_TRACE(testing::Message() << item.reg << " " << code);
            const size_t i = code - 1001;
            const uint16_t registerCode =
                i < 15 ? lowCodes[i] : (GetParam().kind == 3 ? highCodes3 : highCodes12)[i - 15];
            ASSERT_EQ(tvn_SetCameraConfig(cam->key(), item.item, code), 1);
            EXPECT_EQ(cam->board->sensorRegister(item.reg), registerCode);
            unsigned int read = 0;
            ASSERT_EQ(tvn_GetCameraConfig(cam->key(), item.item, &read), 1);
            EXPECT_EQ(read, code);
        }
    }
    // The green item stands for two registers, and the loop reads only the second.
    EXPECT_EQ(cam->board->sensorRegister("GREEN1_GAIN_REG"),
              cam->board->sensorRegister("GREEN2_GAIN_REG"));
}

// A window of 4 columns makes the row shorter than the shutter delay's own minimum: the delay
// branch of the timing, not a wrapped-around count, gives the shortest exposures.
TEST_P(PresetsOnTheBoard, AFourPixelWideFormatTakesTheShortestExposures) {
    // With a row under 548 clocks the limit (row - 548) / 4 is negative, so kind 1 is in the delay
    // branch from delay 0 on: 1 ms becomes floor(48180 / 548) = 87 rows.
    ASSERT_EQ(tvn_SetVideoFormat(cam->key(), 4, 4), 1);
    setExposures(1001, 1005);
}

INSTANTIATE_TEST_SUITE_P(Sensors, PresetsOnTheBoard,
                         ::testing::Values(KindCase{"ZS1M200", "TVNQT1M001[1]", 1},
                                           KindCase{"ZS2M200", "TVNQT2M001[1]", 2},
                                           KindCase{"ZS3M200", "TVNQT3M001[1]", 3}));

TEST(CameraConfig, RefusesCodesOutsideTheTablesWithoutRegisterTraffic) {
    SimCamera cam(ZI_SOURCE_DIR "/tovane_sensor_data/ZS1M200.sdat");
    ASSERT_TRUE(cam.record);
    // Started after the camera is up, so that the set-up's own requests are not logged.
    cam.board->startRequestLog();
    EXPECT_EQ(tvn_SetCameraConfig(cam.key(), TVN_CFG_EXPOSURE, 1041), 0);
    EXPECT_EQ(tvn_SetCameraConfig(cam.key(), TVN_CFG_EXPOSURE, 1000), 0);
    EXPECT_EQ(tvn_SetCameraConfig(cam.key(), TVN_CFG_GLOBAL_GAIN, 1021), 0);
    // The code is a valid one, so only the item can be the reason for the refusal.
    EXPECT_EQ(tvn_SetCameraConfig(cam.key(), 16, 1001), 0);
    EXPECT_TRUE(cam.board->takeRequestLog().empty());
    unsigned int code = 0;
    EXPECT_EQ(tvn_GetCameraConfig(cam.key(), TVN_CFG_EXPOSURE, nullptr), 0);
    EXPECT_EQ(tvn_GetCameraConfig(cam.key(), 10, &code), 0);
    char unknown[] = "TVNQT1M001[9]";
    EXPECT_EQ(tvn_GetCameraConfig(unknown, TVN_CFG_EXPOSURE, &code), 0);
}

// Read-backs that name no preset fail: exactly 1.5 ms (45 x 1604 - 180 clocks), a shutter of 0
// (a negative time, not a wrapped-around huge one); two green gains read back as their mean.
TEST(CameraConfig, ReadBacksBetweenPresetsOrBelowZeroFail) {
    SimCamera cam(ZI_SOURCE_DIR "/tovane_sensor_data/ZS1M200.sdat");
    ASSERT_TRUE(cam.record);
    unsigned int code = 0;
    ASSERT_EQ(tvn_WriteCameraOneRegister(cam.key(), 0x05, 99), 1); // a row of 1604 clocks
    // 72180 - 180 = 72000 clocks, at 48000 per ms, is exactly halfway between the presets of 1 and
    // 2 ms.
    ASSERT_EQ(tvn_WriteCameraOneRegister(cam.key(), 0x09, 45), 1);
    // A delay of 0 drops the 4 * d term and leaves the fixed 180 clocks.
    ASSERT_EQ(tvn_WriteCameraOneRegister(cam.key(), 0x0C, 0), 1);
    EXPECT_EQ(tvn_GetCameraConfig(cam.key(), TVN_CFG_EXPOSURE, &code), 0);
    ASSERT_EQ(tvn_WriteCameraOneRegister(cam.key(), 0x09, 0), 1);
    EXPECT_EQ(tvn_GetCameraConfig(cam.key(), TVN_CFG_EXPOSURE, &code), 0);
    ASSERT_EQ(tvn_WriteCameraOneRegister(cam.key(), 0x09, 46), 1); // 1.53 ms
    ASSERT_EQ(tvn_GetCameraConfig(cam.key(), TVN_CFG_EXPOSURE, &code), 1);
    EXPECT_EQ(code, 1002u);

    ASSERT_EQ(tvn_WriteCameraOneRegister(cam.key(), 0x2B, 16), 1); // 2.0
    ASSERT_EQ(tvn_WriteCameraOneRegister(cam.key(), 0x2E, 20), 1); // 2.5
    // 2.0 and 2.5 are presets themselves (1005 and 1007), so 1006, for 2.25, can come only from
    // the mean.
    ASSERT_EQ(tvn_GetCameraConfig(cam.key(), TVN_CFG_GREEN_GAIN, &code), 1);
    EXPECT_EQ(code, 1006u);
}

// A ZS2M200 blanking below 17 shortens the row instead of making it enormous.
TEST(CameraConfig, AZs2m200WithLittleBlankingKeepsItsShortestRow) {
    SimCamera cam(ZI_SOURCE_DIR "/tovane_sensor_data/ZS2M200.sdat", "TVNQT2M001[1]", 2);
    ASSERT_TRUE(cam.record);
    // The blanking now adds 3 - 17 = -14 clocks to the row; in unsigned arithmetic that would wrap
    // around.
    ASSERT_EQ(tvn_WriteCameraOneRegister(cam.key(), 0x05, 3), 1);
    for (const uint32_t code : {1001u, 1010u, 1030u}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(tvn_SetCameraConfig(cam.key(), TVN_CFG_EXPOSURE, code), 1);
        const Shutter expected =
            searchShutter(2, ExposurePresetTable[code - kFirstPresetCode], *cam.board);
        EXPECT_EQ(boardShutter(*cam.board).width, expected.width);
        EXPECT_EQ(boardShutter(*cam.board).delay, expected.delay);
    }
}

} // namespace
} // namespace ravicam
