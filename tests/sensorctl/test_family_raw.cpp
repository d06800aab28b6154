// Families 9, 7, 11, 4, 3, 17, 13, 2 and 1 on the fake camera with their shipped descriptions:
// per rule, the flags of both passes and the exact frame-size updates of the apply pass, with
// values worked out by hand from the descriptions' defaults (window registers: ZI-S109
// 1599 x 1199, ZI-S107 and ZI-S106 1279 x 1023, ZI-S104 and ZI-S102 639 x 479, each the size
// less one; ZI-S108, ZI-S105 and ZI-S103 1280 x 1024, the size itself).
#include "rule_cases.h"

#include <sensorctl/family_s108_s105.h>
#include <sensorctl/family_s109.h>
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint16_t FC = REGCHG_FORMAT_CHANGE;
constexpr uint16_t WC = REGCHG_WARN_UNSUPPORTED_COMBINATION;
constexpr uint16_t WV = REGCHG_WARN_UNSUPPORTED_VALUE;
constexpr uint16_t NO = REGCHG_NO_OUTPUT;

using ruletest::FileCamera;
using ruletest::RuleCase;

const RuleCase kRuleCases[] = {
    // --- families 9 and 7 ---
    {"s109_rows_1023_skip4_dark_271",
     "ZI-S109.sdat",
     {{"READ_MODE_1", "ROW_SKIP_4", 1}, {"READ_MODE_2", "DARK_ROWS", 1}},
     "ROW_WINDOW_SIZE_REG",
     1023,
     FC,
     {{0, 271, 0, 0}}},
    {"s109_rows_1025_skip2_odd_513",
     "ZI-S109.sdat",
     {{"READ_MODE_2", "ROW_SKIP", 1}},
     "ROW_WINDOW_SIZE_REG",
     1024,
     FC,
     {{0, 513, 0, 0}}},
    {"s109_columns_1279_skip8_160",
     "ZI-S109.sdat",
     {{"READ_MODE_1", "COLUMN_SKIP_8", 1}},
     "COL_WINDOW_SIZE_REG",
     1279,
     FC,
     {{160, 0, 0, 0}}},
    {"s109_odd_width_asks",
     "ZI-S109.sdat",
     {},
     "COL_WINDOW_SIZE_REG",
     638,
     FC | WV,
     {{639, 0, 0, 0}}},
    {"s107_odd_width_does_not_ask",
     "ZI-S107.sdat",
     {},
     "COL_WINDOW_SIZE_REG",
     638,
     FC,
     {{639, 0, 0, 0}}},
    {"s107_skipped_odd_width_rounds_up",
     "ZI-S107.sdat",
     {{"READ_MODE_2", "COLUMN_SKIP", 1}},
     "COL_WINDOW_SIZE_REG",
     638,
     FC,
     {{320, 0, 0, 0}}},
    {"s109_skip4_while_skip8",
     "ZI-S109.sdat",
     {{"READ_MODE_1", "COLUMN_SKIP_8", 1}},
     "READ_MODE_1",
     0x0014,
     FC | WV,
     {{200, 0, 0, 0}}},
    {"s109_skip4_while_skip8_and_skip2",
     "ZI-S109.sdat",
     {{"READ_MODE_1", "COLUMN_SKIP_8", 1}, {"READ_MODE_2", "COLUMN_SKIP", 1}},
     "READ_MODE_1",
     0x0014,
     FC | WV | WC,
     {{200, 0, 0, 0}}},
    {"s107_reset_asserted", "ZI-S107.sdat", {}, "RESET_REG", 0x0001, NO, {}},
    {"s109_snapshot_mode", "ZI-S109.sdat", {}, "READ_MODE_1", 0x0100, NO, {}},
    // One write setting the row skip and the dark rows: both steps size from the bits after it.
    {"s109_row_skip_and_dark_rows_in_one_write",
     "ZI-S109.sdat",
     {},
     "READ_MODE_2",
     0x0088,
     FC,
     {{0, 615, 0, 0}, {0, 615, 0, 0}}},
    {"s107_row_skip_and_dark_rows_cleared_in_one_write",
     "ZI-S107.sdat",
     {{"READ_MODE_2", "", 0x0088}},
     "READ_MODE_2",
     0x0000,
     FC,
     {{0, 1024, 0, 0}, {0, 1024, 0, 0}}},
    // --- families 11 and 4 ---
    {"s105_columns_1284_factor4_322",
     "ZI-S105.sdat",
     {{"READ_MODE_B", "COLUMN_SKIP_4X", 1}},
     "COL_WINDOW_SIZE_REG",
     1284,
     FC,
     {{322, 0, 0, 0}}},
    {"s105_columns_1282_factor4_320",
     "ZI-S105.sdat",
     {{"READ_MODE_B", "COLUMN_SKIP_4X", 1}},
     "COL_WINDOW_SIZE_REG",
     1282,
     FC,
     {{320, 0, 0, 0}}},
    {"s105_columns_1284_unskipped",
     "ZI-S105.sdat",
     {},
     "COL_WINDOW_SIZE_REG",
     1284,
     FC,
     {{1284, 0, 0, 0}}},
    {"s108_columns_1284_factor4_whole_pairs",
     "ZI-S108.sdat",
     {{"READ_MODE_B", "COLUMN_SKIP_4X", 1}},
     "COL_WINDOW_SIZE_REG",
     1284,
     FC,
     {{320, 0, 0, 0}}},
    // A column window that yields no column is asked about, as a row window is.
    {"s108_columns_0_asks", "ZI-S108.sdat", {}, "COL_WINDOW_SIZE_REG", 0, FC | WC, {}},
    {"s108_columns_7_skipped_by_4_to_nothing_asks",
     "ZI-S108.sdat",
     {{"READ_MODE_B", "COLUMN_SKIP_4X", 1}},
     "COL_WINDOW_SIZE_REG",
     7,
     FC | WC,
     {}},
    {"s105_columns_0_asks", "ZI-S105.sdat", {}, "COL_WINDOW_SIZE_REG", 0, FC | WC, {}},
    // Dark rows 3 with an over-sized window whose border is not shown: 16 rows on family 4,
    // 8 on family 11 (which needs DARK_ROWS_ENABLE).
    {"s105_dark_rows_unshown_border_16",
     "ZI-S105.sdat",
     {{"READ_MODE_B", "OVER_SIZED", 1}},
     "DARK_ROWS_COLS_REG",
     0x0123,
     FC,
     {{1280, 1040, 0, 0}}},
    {"s108_dark_rows_unshown_border_8",
     "ZI-S108.sdat",
     {{"READ_MODE_B", "OVER_SIZED", 1}},
     "DARK_ROWS_COLS_REG",
     0x0133,
     FC,
     {{1280, 1032, 0, 0}}},
    {"s105_dark_columns_unshown_border_26",
     "ZI-S105.sdat",
     {{"READ_MODE_B", "OVER_SIZED", 1}},
     "DARK_ROWS_COLS_REG",
     0x0301,
     FC,
     {{1306, 1024, 0, 0}}},
    {"s105_dark_rows_num_while_hidden", "ZI-S105.sdat", {}, "DARK_ROWS_COLS_REG", 0x0105, 0, {}},
    {"s105_dark_rows_enable_not_followed", "ZI-S105.sdat", {}, "DARK_ROWS_COLS_REG", 0x0111, 0, {}},
    {"s105_both_zoom_bits_no_flag", "ZI-S105.sdat", {}, "READ_MODE_B", 0x0060, FC, {{0, 0, 0, 0}}},
    {"s108_both_zoom_bits_ask", "ZI-S108.sdat", {}, "READ_MODE_B", 0x0060, FC | WV, {{0, 0, 0, 0}}},
    // --- families 3 and 17 ---
    {"s106_columns_639_decimate2_zoom2_640",
     "ZI-S106.sdat",
     {{"ZOOM_DECIMATE", "DECIMATE_2", 1}, {"ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2", 1}},
     "COL_WINDOW_SIZE_REG",
     639,
     FC,
     {{640, 0, 0, 0}}},
    // 640 x 4 wide and 1024 x 4 high: more than a transfer carries.
    {"s106_columns_639_zoom4_2560",
     "ZI-S106.sdat",
     {{"ZOOM_DECIMATE", "DIGITAL_ZOOM_BY4", 1}},
     "COL_WINDOW_SIZE_REG",
     639,
     FC | WC,
     {{2560, 0, 0, 0}}},
    {"s106_rows_479_skip_dark_244",
     "ZI-S106.sdat",
     {{"READ_MODE_REG", "ROW_SKIP", 1}, {"READ_MODE_REG", "DARK_ROWS", 1}},
     "ROW_WINDOW_SIZE_REG",
     479,
     FC,
     {{0, 244, 0, 0}}},
    {"s104_pixel_clock_30", "ZI-S104.sdat", {}, "PIXCLK_SPEED_CTRL_REG", 30, WV, {}},
    {"s104_pixel_clock_29", "ZI-S104.sdat", {}, "PIXCLK_SPEED_CTRL_REG", 29, 0, {}},
    {"s104_skip_while_decimating",
     "ZI-S104.sdat",
     {{"ZOOM_DECIMATE", "DECIMATE_4", 1}},
     "READ_MODE_REG",
     0x0001,
     FC | WC,
     {{320, 0, 0, 0}}},
    {"s104_two_decimations",
     "ZI-S104.sdat",
     {},
     "ZOOM_DECIMATE",
     0x0003,
     FC | WV,
     {{160, 120, 0, 0}}},
    // --- family 13 ---
    {"s103_columns_1286_dark_bin2_652",
     "ZI-S103.sdat",
     {{"READ_MODE_REG", "", 0x000D}},
     "COL_WINDOW_SIZE_REG",
     1286,
     FC,
     {{652, 0, 0, 0}}},
    {"s103_rows_1030_bin2_scan1_dark_260",
     "ZI-S103.sdat",
     {{"READ_MODE_REG", "", 0x00D0}, {"CONTROL_MODE_REG", "SCAN_MODE", 1}},
     "ROW_WINDOW_SIZE_REG",
     1030,
     FC,
     {{0, 260, 0, 0}}},
    // Both row binnings: binned by 2, and the 3 dark rows the sizes give.
    {"s103_both_row_binnings_three_dark_rows",
     "ZI-S103.sdat",
     {{"READ_MODE_REG", "", 0x00D0}},
     "READ_MODE_REG",
     0x00F0,
     FC,
     {{0, 515, 0, 0}}},
    {"s103_bin4_rows_two_dark_rows",
     "ZI-S103.sdat",
     {},
     "READ_MODE_REG",
     0x00E0,
     FC,
     {{0, 258, 0, 0}}},
    {"s103_data_compression_8_bits", "ZI-S103.sdat", {}, "DATA_COMPRESSION", 0, FC, {{0, 0, 8, 0}}},
    {"s103_data_compression_unknown_asks", "ZI-S103.sdat", {}, "DATA_COMPRESSION", 1, FC | WV, {}},
    {"s103_soft_reset_released",
     "ZI-S103.sdat",
     {{"RESET_REG", "SOFT_RESET", 1}},
     "RESET_REG",
     0,
     69,
     {{1280, 1024, 10, 0}}},
    // --- family 2 ---
    {"s102_rows_479_skip_dark_247",
     "ZI-S102.sdat",
     {{"ROW_WINDOW_SIZE_REG", "", 400}, {"READ_MODE_REG", "", 0x0006}},
     "ROW_WINDOW_SIZE_REG",
     479,
     FC,
     {{0, 247, 0, 0}}},
    {"s102_rows_479_zoom2_dark_967",
     "ZI-S102.sdat",
     {{"ROW_WINDOW_SIZE_REG", "", 400}, {"READ_MODE_REG", "", 0x0006}, {"DIGITAL_ZOOM", "", 1}},
     "ROW_WINDOW_SIZE_REG",
     479,
     FC,
     {{0, 967, 0, 0}}},
    {"s102_zoom_while_skipping",
     "ZI-S102.sdat",
     {{"READ_MODE_REG", "", 0x0001}},
     "DIGITAL_ZOOM",
     0x0001,
     FC | WC,
     {{1280, 960, 0, 0}}},
    {"s102_both_zoom_bits_while_skipping",
     "ZI-S102.sdat",
     {{"READ_MODE_REG", "", 0x0001}},
     "DIGITAL_ZOOM",
     0x0003,
     FC | WC | WV,
     {{1280, 960, 0, 0}}},
    {"s102_pixel_clock_31", "ZI-S102.sdat", {}, "PIXCLK_SPEED_CTRL_REG", 31, WV, {}},
    // --- family 1 ---
    {"s101_format_cleared_352_by_288",
     "ZI-S101.sdat",
     {{"OUTPUT_CTRL", "", 1}},
     "OUTPUT_CTRL",
     0,
     FC,
     {{352, 288, 0, 0}}},
    {"s101_format_set_360_by_296", "ZI-S101.sdat", {}, "OUTPUT_CTRL", 1, FC, {{360, 296, 0, 0}}},
    {"s101_chip_disabled", "ZI-S101.sdat", {}, "CHIP_ENABLE_REG", 0x0001, NO, {}},
};

class RawRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RawRules, FlagsAndAppliedSizes) {
    ruletest::RunRuleCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, RawRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The scan mode is the field's value wherever the field sits in the register.
TEST(S103, ScanModeFieldAboveBitZero) {
    fake::SensorDescription desc{ZI_S103,
                                 {{"ROW_WINDOW_SIZE_REG", 0x03, 0x07FF, 1024},
                                  {"COL_WINDOW_SIZE_REG", 0x04, 0x07FF, 1280},
                                  {"CONTROL_MODE_REG", 0x07, 0x00FF, 0, {{"SCAN_MODE", 0x0030}}},
                                  {"READ_MODE_REG", 0x20, 0x00FF, 0, {{"BIN2_ROW", 0x0010}}}},
                                 1280,
                                 1024};
    fake::Camera camera(desc.sensor());
    camera.set("READ_MODE_REG", 0x0010);
    const zi_reg_t* reg = FindSensorRegister(camera.cam(), "CONTROL_MODE_REG");
    // Scan mode 3 (bits 0x30): no binning, one field of 1024 rows.
    EXPECT_EQ(OnRegisterChanged(camera.cam(), reg, 0, 0x0030, 0xFF, REGCHG_PASS_APPLY), FC);
    // Scan mode 1: binned by 2, one field.
    EXPECT_EQ(OnRegisterChanged(camera.cam(), reg, 0x0030, 0x0010, 0xFF, REGCHG_PASS_APPLY), FC);
    EXPECT_EQ(camera.frameSizeCalls,
              (std::vector<fake::FrameSizeCall>{{0, 512, 0, 0}, {0, 256, 0, 0}}));
}

// Family 11 answers the reduced read-out and the flash white balance with the family 15
// operations; family 4 reads its context from the sensor and has no flash white balance.
TEST(S108AndS105, ContextFeatures) {
    FileCamera s108("ZI-S108.sdat");
    EXPECT_TRUE(SensorIsReducedReadout(s108.cam()));
    auto list = std::make_unique<zi_regList_t>();
    ASSERT_TRUE(SensorSetFlashWhiteBalance(s108.cam(), 1, 0, 1.0f, 1.0f, list.get()));
    ASSERT_EQ(list->count, 1);
    EXPECT_STREQ(list->bitfieldName[0], "READ_MODE_CONTEXT");
    EXPECT_EQ(list->value[0], 1);
    s108.camera->setField("CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1);
    EXPECT_FALSE(SensorIsReducedReadout(s108.cam()));

    FileCamera s105("ZI-S105.sdat");
    s105.camera->cacheMode = 1;
    EXPECT_TRUE(SensorIsReducedReadout(s105.cam()));
    EXPECT_EQ(s105.camera->cacheMode, 1); // the read went to the sensor and the mode came back
    s105.camera->setField("CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1);
    EXPECT_FALSE(S105_IsReducedReadout(s105.cam()));
    list->count = 0;
    ASSERT_TRUE(SensorSetFlashWhiteBalance(s105.cam(), 1, 0, 1.0f, 1.0f, list.get()));
    EXPECT_EQ(list->count, 0);
}

// The saved state says what it holds: the read modes, the gains with option 1, the exposure,
// and on family 7 the amplifiers' bias its flash white balance may zero.
TEST(S109, SavedStateEntries) {
    for (const char* file : {"ZI-S109.sdat", "ZI-S107.sdat"}) {
        SCOPED_TRACE(file);
        FileCamera fc(file);
        fc.camera->set("READ_MODE_1", 0x000C);
        fc.camera->set("INTEG_TIME_REG", 0x0123);
        const bool family7 = fc.cam()->sensor->sensorType == ZI_S107;
        for (int option : {0, 1}) {
            std::unique_ptr<sensorctl::SavedAutoState> saved =
                SensorSaveAutoState(fc.cam(), option);
            ASSERT_TRUE(saved);
            std::vector<std::string> names;
            for (const auto& e : saved->entries)
                names.push_back(e.regName);
            std::vector<std::string> expected = {"READ_MODE_2", "READ_MODE_1"};
            if (option != 0)
                expected.insert(expected.end(), {"BLUE_GAIN_REG", "GREEN2_GAIN_REG",
                                                 "GREEN1_GAIN_REG", "RED_GAIN_REG"});
            expected.push_back("INTEG_TIME_REG");
            if (family7)
                expected.push_back("DAC_CONTROL_2_REG");
            EXPECT_EQ(names, expected);
            EXPECT_EQ(saved->entries[1].value, 0x000C);
        }
    }
}

// Flash mode 0 with one still grabs twice when the first still succeeds; an unknown flash mode
// grabs nothing.
TEST(S107, StillGrabCounts) {
    FileCamera fc("ZI-S107.sdat");
    std::vector<uint8_t> buffer(64);
    uint8_t good = 0;
    fc.camera->grabResults = {0, 0};
    EXPECT_EQ(S107_GrabStillFrames(fc.cam(), buffer.data(), 64, 0, 1, &good), 0);
    EXPECT_EQ(fc.camera->grabs, 2);
    EXPECT_EQ(good, 1);
    EXPECT_EQ(buffer[0], 2); // the second grab is the still
    EXPECT_EQ(S107_GrabStillFrames(fc.cam(), buffer.data(), 64, 7, 1, &good), ZI_CAMERA_ERROR);
    EXPECT_EQ(fc.camera->grabs, 2);
}

} // namespace
