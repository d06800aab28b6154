// Families 10 (ZI-S104SOC), 6 (ZI-S102SOC) and 5 (ZI-S101SOC) against their simulated boards
// through the driver layer: every window, skip, decimation, scaler and format write made the way
// the document makes it leaves the host's geometry equal to what the board streams; family 10's
// stills with the flash and the measured flash, its saved state and base matrix on the board.
#include "sim_board_session.h"

#include <sensorctl/family_s104soc.h>
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zi::sim::WireFormat;
using zi::testsupport::BoardStep;
using zi::testsupport::WalkField;

constexpr const char* kS104Soc = "ZI-S104SOC.sdat";
constexpr const char* kS102Soc = "ZI-S102SOC.sdat";
constexpr const char* kS101Soc = "ZI-S101SOC.sdat";
constexpr uint16_t FC = REGCHG_FORMAT_CHANGE;
constexpr uint16_t WC = REGCHG_WARN_UNSUPPORTED_COMBINATION;
constexpr uint16_t WV = REGCHG_WARN_UNSUPPORTED_VALUE;
constexpr uint16_t WR = REGCHG_WARN_UNSUPPORTED_REG;
constexpr uint16_t NO = REGCHG_NO_OUTPUT;
constexpr uint16_t AFTER = REGCHG_APPLY_AFTER_WRITE;
constexpr uint16_t RELEASED = 69;

class SimVgaSoc : public ::testing::Test, protected zi::testsupport::SimBoardSession {
protected:
    void TearDown() override { close(); }
    void holdMeasurement(const char* reg, std::optional<uint16_t> value) {
        bool held = false;
        board->withOutputModel(
            [&](zi::sim::OutputModel& m) { held = m.holdMeasurement(reg, value); });
        ASSERT_TRUE(held) << reg;
    }
};

// --- family 10 ---

// From the defaults: window registers 647 x 487 (648 x 488), scaler 640 x 480 (zoom 640 x 480).
// Raw sizes: 2 x floor(window / 2f) for a skip or decimation by f, plus 4 dark rows.
const BoardStep kS104SocSteps[] = {
    {"FORMAT_CONTROL", "OUTPUT_MODE", 1, FC, 640, 480, ZI_RGB565},
    {"FORMAT_OUTPUT_CONTROL", "RGB_FORMAT", 1, FC, 640, 480, ZI_RGB555},
    {"FORMAT_OUTPUT_CONTROL", "RGB_FORMAT", 2, FC, 640, 480, ZI_RGB444X},
    {"FORMAT_OUTPUT_CONTROL", "RGB_FORMAT", 3, FC, 640, 480, ZI_RGBX444},
    {"FORMAT_CONTROL", "OUTPUT_MODE", 0, FC, 640, 480, ZI_YCBCR},
    // A zoom window narrower than the output size is not supported.
    {.reg = "HORIZ_ZOOM_DECIMATION",
     .field = "",
     .value = 400,
     .flags = FC | WC,
     .width = 640,
     .height = 480,
     .refuse = true},
    {"HORIZ_SIZE_DECIMATION", "", 320, FC, 320, 480},
    {"HORIZ_ZOOM_DECIMATION", "", 400, FC, 320, 480},
    {"VERT_SIZE_DECIMATION", "", 240, FC, 320, 240},
    {"VERT_ZOOM_DECIMATION", "", 300, FC, 320, 240},
    {"HORIZ_PAN_DECIMATION", "", 100, FC, 320, 240},
    // Frozen: the scaler holds its size on both sides until FREEZE is cleared.
    {"HORIZ_SIZE_DECIMATION", "", 0x8000 | 160, 0, 320, 240},
    {"VERT_SIZE_DECIMATION", "", 0x8000 | 120, 0, 320, 240},
    {"HORIZ_SIZE_DECIMATION", "", 160, FC, 160, 240},
    {"VERT_SIZE_DECIMATION", "", 120, FC, 160, 120},
    {"COL_WINDOW_SIZE_REG", "", 499, FC, 160, 120},
    {"ROW_WINDOW_SIZE_REG", "", 399, FC, 160, 120},
    // The scaler's zoom window does not fit a window of 300 less 8.
    {.reg = "ROW_WINDOW_SIZE_REG",
     .field = "",
     .value = 299,
     .flags = FC | WC,
     .width = 160,
     .height = 120,
     .refuse = true},
    {"FORMAT_CONTROL", "BYPASS_IP", 1, FC, 500, 400, ZI_BAYER_10},
    {"READ_MODE_REG", "", 0x0001, FC, 250, 400},
    {"READ_MODE_REG", "", 0x0003, FC, 250, 200},
    {"READ_MODE_REG", "", 0x0007, FC, 250, 204},
    {"READ_MODE_REG", "", 0x0004, FC, 500, 404},
    {"ZOOM_DECIMATE", "", 0x0001, FC, 250, 204},
    {"ZOOM_DECIMATE", "", 0x0002, FC, 124, 104},
    {"ZOOM_DECIMATE", "", 0x0004, FC, 62, 54},
    {"ZOOM_DECIMATE", "", 0x000C, FC, 62, 54, ZI_BAYER_10_ZOOM2},
    {"ZOOM_DECIMATE", "", 0x0010, FC | WV, 500, 404, ZI_BAYER_10_ZOOM4},
    {"ZOOM_DECIMATE", "", 0x0000, FC, 500, 404, ZI_BAYER_10},
    {"FORMAT_CONTROL", "BYPASS_TEST", 1, FC, 500, 404, ZI_BAYER_8},
    {"ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2", 1, FC, 500, 404, ZI_BAYER_8_ZOOM2},
    {"READ_MODE_REG", "", 0x0005, FC, 250, 404},
    // Back to processed output with the column skip still set: not supported.
    {.reg = "FORMAT_CONTROL",
     .field = "",
     .value = 0x0000,
     .flags = FC | WC,
     .width = 250,
     .height = 404,
     .refuse = true},
    {.reg = "ADDR_SPACE_SEL",
     .field = "",
     .value = 0x0005,
     .flags = WV,
     .width = 250,
     .height = 404,
     .refuse = true},
    // The soft reset puts the colour pipe's page back: processed output of the default scaler.
    {"SOFT_RESET", "", 1, NO, 0, 0},
    {"SOFT_RESET", "", 0, RELEASED, 640, 480, ZI_YCBCR},
    {"CONTROL_MODE_REG", "CHIP_ENABLE", 0, NO, 0, 0},
    {"CONTROL_MODE_REG", "CHIP_ENABLE", 1, AFTER, 640, 480},
    {"RESET_REG", "RESET", 1, NO, 0, 0},
    {"RESET_REG", "RESET", 0, RELEASED, 640, 480, ZI_YCBCR},
};

TEST_F(SimVgaSoc, Family10TableOfWrites) {
    open(kS104Soc);
    runSteps(kS104SocSteps);
    EXPECT_EQ(board->sensorRegister("COL_WINDOW_SIZE_REG"), 647);
    EXPECT_EQ(board->sensorRegister("READ_MODE_REG"), 0);
}

// The first KOTA boards are not meant for raw output: the write asks first, and once the user
// goes ahead the host follows the raw frame the sensor sends, and back again.
TEST_F(SimVgaSoc, Family10RawOutputOnTheFirstKotaBoards) {
    const BoardStep steps[] = {
        {"FORMAT_CONTROL", "BYPASS_IP", 1, WR | FC, 648, 488, ZI_BAYER_10},
        {"FORMAT_CONTROL", "BYPASS_IP", 0, FC, 640, 480, ZI_YCBCR},
        {"FORMAT_CONTROL", "BYPASS_TEST", 1, WR | FC, 648, 488, ZI_BAYER_8},
        {"FORMAT_CONTROL", "BYPASS_TEST", 0, FC, 640, 480, ZI_YCBCR},
    };
    for (const uint16_t product : {zi::sim::kProductKota1, zi::sim::kProductKota1A}) {
        SCOPED_TRACE(testing::Message() << "product 0x" << std::hex << product);
        zi::sim::BoardConfig config;
        config.productId = product;
        open(kS104Soc, config);
        runSteps(steps);
        close();
    }
}

const WalkField kS104SocWalk[] = {
    {"COL_WINDOW_SIZE_REG", "", 159, 647},
    {"ROW_WINDOW_SIZE_REG", "", 119, 487},
    {"READ_MODE_REG", "COLUMN_SKIP", 0, 1},
    {"READ_MODE_REG", "ROW_SKIP", 0, 1},
    {"READ_MODE_REG", "DARK_ROWS", 0, 1},
    {"ZOOM_DECIMATE", "DECIMATE_2", 0, 1},
    {"ZOOM_DECIMATE", "DECIMATE_4", 0, 1},
    {"ZOOM_DECIMATE", "DECIMATE_8", 0, 1},
    {"ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2", 0, 1},
    {"FORMAT_CONTROL", "BYPASS_TEST", 0, 1},
    {"FORMAT_CONTROL", "BYPASS_IP", 0, 1},
    {"FORMAT_CONTROL", "OUTPUT_MODE", 0, 1},
    {"FORMAT_OUTPUT_CONTROL", "RGB_FORMAT", 0, 3},
    {"HORIZ_SIZE_DECIMATION", "HORIZ_SIZE", 0, 480},
    {"VERT_SIZE_DECIMATION", "VERT_SIZE", 0, 400},
    {"HORIZ_ZOOM_DECIMATION", "HORIZ_ZOOM", 16, 640},
    {"VERT_ZOOM_DECIMATION", "VERT_ZOOM", 16, 480},
    {"HORIZ_PAN_DECIMATION", "HORIZ_PAN", 0, 64},
};

TEST_F(SimVgaSoc, Family10SeededRandomWalk) {
    open(kS104Soc);
    write("HORIZ_SIZE_DECIMATION", 320);
    write("VERT_SIZE_DECIMATION", 240);
    const zi::testsupport::WalkResult walked = walk(kS104SocWalk, 10, 300);
    // The walk went through both kinds of writes.
    EXPECT_GT(walked.refused, 0);
    EXPECT_LT(walked.refused, 300 / 2);
    EXPECT_GE(walked.sizes.size(), 15u);
    EXPECT_GE(walked.formats.size(), 5u);
}

// The document's still: the automatic state saved, the flash white balance, the stills, the
// state restored; every saved register goes back to what the sensor held.
const std::vector<std::string> kSavedS104Soc = {"MODE_CONTROL",
                                                "INTEG_TIME_REG",
                                                "RED_GAIN_REG",
                                                "GREEN1_GAIN_REG",
                                                "GREEN2_GAIN_REG",
                                                "BLUE_GAIN_REG",
                                                "R_B_GAIN_MANUAL_WB",
                                                "AWB_SPEED_SATURATION",
                                                "BASE_MATRIX_SIGNS",
                                                "BASE_MATRIX_SCALE_K1_K5",
                                                "BASE_MATRIX_SCALE_K6_K9",
                                                "BASE_MATRIX_COEF_K1",
                                                "BASE_MATRIX_COEF_K5",
                                                "BASE_MATRIX_COEF_K9",
                                                "VREG_DACS_REG",
                                                "AE_DIG_GAIN_REG"};

TEST_F(SimVgaSoc, Family10FlashStills) {
    open(kS104Soc);
    for (uint8_t mode : {1, 2}) {
        SCOPED_TRACE(+mode);
        // The colour pipe's auto exposure moved the shutter behind the cache: the save takes the
        // sensor's value.
        ASSERT_TRUE(board->setSensorRegister("INTEG_TIME_REG", 300));
        std::map<std::string, uint16_t> before;
        for (const std::string& name : kSavedS104Soc)
            before[name] = board->sensorRegister(name);
        std::unique_ptr<sensorctl::SavedAutoState> state = SensorSaveAutoState(cam, 1);
        ASSERT_TRUE(state);

        auto list = std::make_unique<zi_regList_t>();
        ASSERT_TRUE(SensorSetFlashWhiteBalance(cam, 1, mode, 1.5f, 2.0f, list.get()));
        applyList(*list);
        EXPECT_EQ(GetBitfieldValue(cam, "MODE_CONTROL", "MANUAL_WHITE_BALANCE", false), 1);
        ASSERT_TRUE(hostAndBoardAgree());

        // The measured flash scales the shutter so that the luma reads 50: 300 x 50 / 100.
        holdMeasurement("LUM_SUM_MEASUREMENT", 100);
        holdMeasurement("RED_AWB_MEASUREMENT", 64);
        holdMeasurement("LUMA_AWB_MEASUREMENT", 128);
        holdMeasurement("BLUE_AWB_MEASUREMENT", 200);
        const uint16_t shutter = board->sensorRegister("INTEG_TIME_REG");
        const unsigned flashesBefore = strobe().litFrames;
        const uint32_t frameBytes = cam->sensor->bufferSize;
        std::vector<uint8_t> still(frameBytes);
        uint8_t good = 0;
        EXPECT_EQ(SensorGrabStillFrames(cam, still.data(), frameBytes, mode, 1, &good), 0);
        EXPECT_EQ(good, 1);
        if (mode == 1) {
            // Armed, the flash fires once, in the frame after the one in progress: the still.
            EXPECT_EQ(strobe().litFrames - flashesBefore, 1u);
            EXPECT_EQ(GetBitfieldValue(cam, "FLASH_REG", "ARM_FLASH", false), 0);
            EXPECT_EQ(board->sensorRegister("INTEG_TIME_REG"), shutter);
        } else {
            // Held on from the first flash frame to the still.
            EXPECT_EQ(strobe().litFrames - flashesBefore, 5u);
            EXPECT_EQ(GetBitfieldValue(cam, "FLASH_REG", "INVERT_PIN", false), 0);
            EXPECT_EQ(board->sensorRegister("INTEG_TIME_REG"), shutter * 50 / 100);
            // 128 x 128 / 64 = 256, held to 192; 128 x 128 / 200 = 81.
            EXPECT_EQ(board->sensorRegister("R_B_GAIN_MANUAL_WB"), 192 * 256 + 81);
        }
        for (const char* reg : {"LUM_SUM_MEASUREMENT", "RED_AWB_MEASUREMENT",
                                "LUMA_AWB_MEASUREMENT", "BLUE_AWB_MEASUREMENT"})
            holdMeasurement(reg, std::nullopt);

        ASSERT_TRUE(SensorRestoreAutoState(cam, *state, list.get()));
        applyList(*list);
        for (const std::string& name : kSavedS104Soc)
            EXPECT_EQ(board->sensorRegister(name), before.at(name)) << name;
        EXPECT_EQ(board->sensorRegister("INTEG_TIME_REG"), 300);
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
    }
}

// A luma reading of 0 leaves the shutter where it is; the white balance still follows.
TEST_F(SimVgaSoc, Family10MeasuredFlashWithoutALumaReading) {
    open(kS104Soc);
    holdMeasurement("LUM_SUM_MEASUREMENT", 0);
    holdMeasurement("RED_AWB_MEASUREMENT", 100);
    holdMeasurement("LUMA_AWB_MEASUREMENT", 100);
    holdMeasurement("BLUE_AWB_MEASUREMENT", 50);
    const uint16_t shutter = board->sensorRegister("INTEG_TIME_REG");
    std::vector<uint8_t> still(cam->sensor->bufferSize);
    uint8_t good = 0;
    EXPECT_EQ(SensorGrabStillFrames(cam, still.data(), cam->sensor->bufferSize, 2, 1, &good), 0);
    EXPECT_EQ(board->sensorRegister("INTEG_TIME_REG"), shutter);
    EXPECT_EQ(board->sensorRegister("R_B_GAIN_MANUAL_WB"), 128 * 256 + 255);
}

// Unheld, the statistics are the means of the processed frames: a longer shutter reads
// brighter.
TEST_F(SimVgaSoc, Family10StatisticsFollowTheFrames) {
    open(kS104Soc);
    ASSERT_TRUE(grabTwoFrames());
    const uint16_t luma = GetBitfieldValue(cam, "LUMA_AWB_MEASUREMENT", "", false);
    EXPECT_GT(luma, 16);
    EXPECT_EQ(GetBitfieldValue(cam, "LUM_SUM_MEASUREMENT", "", false), luma);
    EXPECT_GT(GetBitfieldValue(cam, "RED_AWB_MEASUREMENT", "", false), 0);
    EXPECT_GT(GetBitfieldValue(cam, "BLUE_AWB_MEASUREMENT", "", false), 0);
    write("INTEG_TIME_REG", static_cast<uint16_t>(board->sensorRegister("INTEG_TIME_REG") / 2));
    ASSERT_TRUE(grabTwoFrames());
    EXPECT_LT(GetBitfieldValue(cam, "LUMA_AWB_MEASUREMENT", "", false), luma);
}

// The base matrix through the board, read back from the sensor's registers: each coefficient
// within one step of its code.
TEST_F(SimVgaSoc, Family10BaseMatrixReadsBack) {
    open(kS104Soc);
    const float matrix[9] = {1.6f, -0.45f, -0.15f, -0.3f, 1.5f, -0.2f, 0.05f, -0.7f, 1.65f};
    ASSERT_TRUE(SensorSetBaseMatrix(cam, matrix, nullptr));
    const uint16_t signs = board->sensorRegister("BASE_MATRIX_SIGNS");
    const uint32_t scales = board->sensorRegister("BASE_MATRIX_SCALE_K1_K5") |
                            uint32_t{board->sensorRegister("BASE_MATRIX_SCALE_K6_K9")} << 15;
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i + 1);
        const std::string coefficient = "BASE_MATRIX_COEF_K" + std::to_string(i + 1);
        const unsigned scale = (scales >> (3 * i)) & 7;
        const double step = std::ldexp(1.0, -static_cast<int>(scale) - 4);
        const bool diagonal = i == 0 || i == 4 || i == 8;
        const bool negative = !diagonal && (signs >> i & 1) != 0;
        const double read = board->sensorRegister(coefficient) * step * (negative ? -1 : 1);
        EXPECT_LE(std::fabs(read - matrix[i]), step);
        EXPECT_EQ(negative, matrix[i] < 0);
    }
}

// --- family 6 ---

// From the defaults: window registers 647 x 487 (648 x 488), no border: 640 x 480. Decimation
// 1 to 4: columns x 0.5, 0.55, 0.275, 0.25; rows x 0.5 (+ 0.5), 0.6, 0.3, 0.25 (+ 0.5).
const BoardStep kS102SocSteps[] = {
    {"DECIMATION_CONTROL", "", 1, FC, 320, 240},
    {"DECIMATION_CONTROL", "", 2, FC, 352, 288},
    {"DECIMATION_CONTROL", "", 3, FC, 176, 144},
    {"DECIMATION_CONTROL", "", 4, FC, 160, 120},
    {"DECIMATION_CONTROL", "", 0, FC, 640, 480},
    {"MODE_CONTROL", "OUTPUT_CONTROL", 1, FC, 644, 482},
    {"FORMAT_CONTROL", "OUTPUT_MODE", 1, FC, 644, 482, ZI_RGB565},
    // Skipped: the window is read as 324 x 244.
    {"READ_MODE_REG", "", 0x0001, FC, 320, 482},
    {"READ_MODE_REG", "", 0x0003, FC, 320, 238},
    {"DECIMATION_CONTROL", "", 1, FC, 160, 119},
    {"FORMAT_CONTROL", "BYPASS_IP", 1, FC, 324, 244, ZI_BAYER_8},
    {"READ_MODE_REG", "", 0x0007, FC, 324, 251},
    {.reg = "DIGITAL_ZOOM",
     .field = "",
     .value = 1,
     .flags = FC | WC,
     .width = 324,
     .height = 251,
     .refuse = true},
    {"READ_MODE_REG", "", 0x0004, FC, 648, 495},
    {"DIGITAL_ZOOM", "", 1, FC, 648, 495, ZI_BAYER_8_ZOOM2},
    {"DIGITAL_ZOOM", "", 0, FC, 648, 495, ZI_BAYER_8},
    // An undefined decimation keeps the picture whole.
    {"DECIMATION_CONTROL", "", 5, FC | WV, 648, 495},
    {"FORMAT_CONTROL", "", 0x0000, FC, 644, 482, ZI_YCBCR},
    {.reg = "COL_WINDOW_SIZE_REG",
     .field = "",
     .value = 3,
     .flags = FC | WC,
     .width = 644,
     .height = 482,
     .refuse = true},
    {"SOFT_RESET", "", 1, NO, 0, 0},
    {"SOFT_RESET", "", 0, RELEASED, 640, 480, ZI_YCBCR},
    {"RESET_REG", "RESET", 1, NO, 0, 0},
    {"RESET_REG", "RESET", 0, RELEASED, 640, 480, ZI_YCBCR},
};

TEST_F(SimVgaSoc, Family6TableOfWrites) {
    open(kS102Soc);
    runSteps(kS102SocSteps);
}

const WalkField kS102SocWalk[] = {
    {"COL_WINDOW_SIZE_REG", "", 7, 647},    {"ROW_WINDOW_SIZE_REG", "", 7, 487},
    {"READ_MODE_REG", "COLUMN_SKIP", 0, 1}, {"READ_MODE_REG", "ROW_SKIP", 0, 1},
    {"READ_MODE_REG", "DARK_ROWS", 0, 1},   {"MODE_CONTROL", "OUTPUT_CONTROL", 0, 1},
    {"FORMAT_CONTROL", "BYPASS_IP", 0, 1},  {"FORMAT_CONTROL", "OUTPUT_MODE", 0, 1},
    {"DECIMATION_CONTROL", "", 0, 7},       {"DIGITAL_ZOOM", "", 0, 1},
};

TEST_F(SimVgaSoc, Family6SeededRandomWalk) {
    open(kS102Soc);
    const zi::testsupport::WalkResult walked = walk(kS102SocWalk, 6, 300);
    // The walk went through both kinds of writes.
    EXPECT_GT(walked.refused, 0);
    EXPECT_LT(walked.refused, 300 / 2);
    EXPECT_GE(walked.sizes.size(), 30u);
    EXPECT_EQ(walked.formats.size(), 3u); // YCbCr, RGB565 and raw Bayer
}

// --- family 5 ---

const BoardStep kS101SocSteps[] = {
    {"MODE_CONTROL", "OUTPUT_CONTROL", 1, FC, 356, 290},
    {"OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT", 1, FC, 356, 290},
    {"FORMAT_CONTROL", "BYPASS_IP", 1, FC, 360, 296, ZI_BAYER_8},
    {"OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT", 0, FC, 352, 288},
    {"MODE_CONTROL", "OUTPUT_CONTROL", 0, FC, 352, 288},
    {"FORMAT_CONTROL", "BYPASS_IP", 0, FC, 352, 288, ZI_YCBCR},
    {"OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT", 1, FC, 352, 288},
    {.reg = "OUTPUT_CTRL",
     .field = "OUTPUT_CTRL_FORMAT",
     .value = 0,
     .flags = FC | WC,
     .width = 352,
     .height = 288,
     .refuse = true},
    {"FORMAT_CONTROL", "BYPASS_IP", 1, FC, 360, 296, ZI_BAYER_8},
    {.reg = "ADDR_SPACE_SEL",
     .field = "",
     .value = 0x0003,
     .flags = WV,
     .width = 360,
     .height = 296,
     .refuse = true},
    {"CHIP_ENABLE_REG", "CHIP_ENABLE", 0, NO, 0, 0},
    {"CHIP_ENABLE_REG", "CHIP_ENABLE", 1, AFTER, 360, 296},
    // The reset brings the processed format back with its size.
    {"RESET_REG", "RESET", 1, NO, 0, 0},
    {"RESET_REG", "RESET", 0, RELEASED, 352, 288, ZI_YCBCR},
    {"MODE_CONTROL", "OUTPUT_CONTROL", 1, FC, 356, 290},
    {"SOFT_RESET", "", 1, NO, 0, 0},
    {"SOFT_RESET", "", 0, RELEASED, 352, 288, ZI_YCBCR},
};

TEST_F(SimVgaSoc, Family5TableOfWrites) {
    open(kS101Soc);
    runSteps(kS101SocSteps);
}

const WalkField kS101SocWalk[] = {
    {"OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT", 0, 1},
    {"MODE_CONTROL", "OUTPUT_CONTROL", 0, 1},
    {"FORMAT_CONTROL", "BYPASS_IP", 0, 1},
};

// Every size of the table (352 x 288 both raw and processed) and both formats.
TEST_F(SimVgaSoc, Family5SeededRandomWalk) {
    open(kS101Soc);
    const zi::testsupport::WalkResult walked = walk(kS101SocWalk, 5, 200);
    // The walk went through both kinds of writes.
    EXPECT_GT(walked.refused, 0);
    EXPECT_LT(walked.refused, 200 / 2);
    EXPECT_EQ(walked.sizes.size(), 3u);
    EXPECT_EQ(walked.formats.size(), 2u);
}

} // namespace
