// Families 8 (both description headers) and 14 on the fake camera, with the shipped
// descriptions: the register rules per pass (flags and the exact frame-size updates, worked out
// by hand from the register defaults), and the feature operations.
#include "fake_camera.h"
#include "rule_cases.h"

#include <sensorctl/family_s108soc.h>
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>
#include <sdat_parser.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Defaults of the three descriptions, which the cases below start from:
// newer header: window 1288 x 1032, resize A 648 x 487 (zoom 1280 x 1024), resize B 1288 x 1031;
// older header: window 1279 x 1023 (sizes 1280 x 1024), resize A 640 x 480 (zoom 1280 x 1024),
//   resize B 1280 x 1024;
// family 14: window 647 x 487 (648 x 488), resize A and B 640 x 480 (zoom 640 x 480).
// All: DARK_ROWS_COLS_REG 0x0101 (one dark row counted, dark columns read, nothing shown),
// contexts A, YCbCr in both format contexts, PROGRAM_SELECT 4.
constexpr const char* kNewer = "ZI-S108SOC.sdat";
constexpr const char* kOlder = "ZI-S108SOC-R1.sdat";
constexpr const char* kFamily14 = "ZI-S105SOC.sdat";

using ruletest::FileCamera;
using ruletest::RuleCase;
using ruletest::Setting;

const Setting kRawOutputA = {"FORMAT_OUTPUT_CONTROL2A", "BYPASS_10", 1};

const RuleCase kRuleCases[] = {
    // --- family 8, newer header ---
    {.name = "context_back_to_a_trims_648_by_487",
     .file = kNewer,
     .setup = {{"CONTEXT_CONTROL", "RESIZE_CONTEXT", 1}},
     .reg = "CONTEXT_CONTROL",
     .newValue = 0,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{640, 480, 8, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1},
    {.name = "context_to_b_trims_1288_by_1031",
     .file = kNewer,
     .setup = {},
     .reg = "CONTEXT_CONTROL",
     .newValue = 0x0080,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{1280, 1024, 8, 2}}},
    {.name = "context_other_bits_only",
     .file = kNewer,
     .setup = {},
     .reg = "CONTEXT_CONTROL",
     .newValue = 0x0003,
     .flags = 0,
     .calls = {}},
    // The full recompute stores the zoomed raw type, as the format rule does.
    {.name = "context_to_raw_output_b_with_zoom_2",
     .file = kNewer,
     .setup = {{"FORMAT_OUTPUT_CONTROL2B", "BYPASS_10", 1}, {"READ_MODE_B", "DIGITAL_ZOOM_BY2", 1}},
     .reg = "CONTEXT_CONTROL",
     .newValue = 0x0040,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{1288, 1032, 10, 1}},
     .imageType = ZI_BAYER_10_ZOOM2,
     .zoom = 2},
    // A context whose size is no frame is flagged; the usable height still applies.
    {.name = "context_to_b_with_no_width",
     .file = kNewer,
     .setup = {{"HORIZ_SIZE_RESIZE_B", "", 4}},
     .reg = "CONTEXT_CONTROL",
     .newValue = 0x0080,
     .flags = REGCHG_FORMAT_CHANGE | REGCHG_WARN_UNSUPPORTED_COMBINATION,
     .calls = {{0, 1024, 8, 2}}},
    {.name = "horiz_size_applies_the_trimmed_width",
     .file = kNewer,
     .setup = {},
     .reg = "HORIZ_SIZE_RESIZE_A",
     .newValue = 328,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{320, 0, 0, 0}}},
    {.name = "vert_size_applies_the_trimmed_height",
     .file = kNewer,
     .setup = {},
     .reg = "VERT_SIZE_RESIZE_A",
     .newValue = 407,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{0, 400, 0, 0}}},
    // 5 - 8 would wrap to 65533 in 16 bits.
    {.name = "horiz_size_below_the_trim",
     .file = kNewer,
     .setup = {},
     .reg = "HORIZ_SIZE_RESIZE_A",
     .newValue = 5,
     .flags = REGCHG_FORMAT_CHANGE | REGCHG_WARN_UNSUPPORTED_COMBINATION,
     .calls = {}},
    {.name = "horiz_size_zero",
     .file = kNewer,
     .setup = {},
     .reg = "HORIZ_SIZE_RESIZE_A",
     .newValue = 0,
     .flags = REGCHG_FORMAT_CHANGE | REGCHG_WARN_UNSUPPORTED_COMBINATION,
     .calls = {}},
    {.name = "horiz_size_of_the_other_context",
     .file = kNewer,
     .setup = {},
     .reg = "HORIZ_SIZE_RESIZE_B",
     .newValue = 1000,
     .flags = 0,
     .calls = {}},
    // Size 648 above zoom 600.
    {.name = "horiz_zoom_below_the_size",
     .file = kNewer,
     .setup = {},
     .reg = "HORIZ_ZOOM_RESIZE_A",
     .newValue = 600,
     .flags = REGCHG_WARN_UNSUPPORTED_COMBINATION,
     .calls = {}},
    {.name = "horiz_pan_in_range",
     .file = kNewer,
     .setup = {},
     .reg = "HORIZ_PAN_RESIZE_A",
     .newValue = 4,
     .flags = 0,
     .calls = {}},
    // Zoom 1024 above window 1000 - 8; the height stays the processed 480.
    {.name = "row_window_below_the_zoom",
     .file = kNewer,
     .setup = {},
     .reg = "ROW_WINDOW_SIZE_REG",
     .newValue = 1000,
     .flags = REGCHG_FORMAT_CHANGE | REGCHG_WARN_UNSUPPORTED_COMBINATION,
     .calls = {{0, 480, 0, 0}}},
    {.name = "col_window_below_the_zoom",
     .file = kNewer,
     .setup = {},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 1000,
     .flags = REGCHG_FORMAT_CHANGE | REGCHG_WARN_UNSUPPORTED_COMBINATION,
     .calls = {{640, 0, 0, 0}}},
    // floor(1288 / 4) x 2 + 8 + 20.
    {.name = "raw_width_skip_border_dark_columns",
     .file = kNewer,
     .setup = {kRawOutputA,
               {"COL_WINDOW_SIZE_REG", "", 1000},
               {"READ_MODE_A", "COLUMN_SKIP", 1},
               {"READ_MODE_B", "", 0x0180},
               {"DARK_ROWS_COLS_REG", "", 0x0300}},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 1288,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{672, 0, 0, 0}}},
    {.name = "raw_height_of_the_window",
     .file = kNewer,
     .setup = {kRawOutputA},
     .reg = "ROW_WINDOW_SIZE_REG",
     .newValue = 600,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{0, 600, 0, 0}}},
    {.name = "raw_column_skip_in_context_a",
     .file = kNewer,
     .setup = {kRawOutputA},
     .reg = "READ_MODE_A",
     .newValue = 0x0001,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{644, 0, 0, 0}}},
    {.name = "processed_column_skip_is_hidden",
     .file = kNewer,
     .setup = {},
     .reg = "READ_MODE_A",
     .newValue = 0x0001,
     .flags = 0,
     .calls = {}},
    {.name = "snapshot_mode_on",
     .file = kNewer,
     .setup = {},
     .reg = "READ_MODE_A",
     .newValue = 0x0008,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    // floor(1288 / 8) x 2: the 4x bit skips in context A too.
    {.name = "raw_4x_column_skip_in_context_a",
     .file = kNewer,
     .setup = {kRawOutputA},
     .reg = "READ_MODE_B",
     .newValue = 0x0008,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{322, 0, 0, 0}}},
    // Processed output: the resizer hides the skipping, the size stays.
    {.name = "processed_4x_skip_is_hidden",
     .file = kNewer,
     .setup = {},
     .reg = "READ_MODE_B",
     .newValue = 0x0018,
     .flags = 0,
     .calls = {}},
    {.name = "processed_border_keeps_the_resize_size",
     .file = kNewer,
     .setup = {},
     .reg = "READ_MODE_B",
     .newValue = 0x0180,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{648, 487, 0, 0}}},
    {.name = "raw_both_zoom_bits",
     .file = kNewer,
     .setup = {kRawOutputA},
     .reg = "READ_MODE_B",
     .newValue = 0x0060,
     .flags = REGCHG_FORMAT_CHANGE | REGCHG_WARN_UNSUPPORTED_VALUE,
     .calls = {{0, 0, 0, 0}},
     .imageType = ZI_BAYER_10_ZOOM2,
     .zoom = 2},
    // Processed output keeps its type and zoom 1 (the raw zoom types would misread YCbCr).
    {.name = "processed_zoom_4_keeps_ycbcr",
     .file = kNewer,
     .setup = {},
     .reg = "READ_MODE_B",
     .newValue = 0x0040,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{0, 0, 0, 0}},
     .imageType = ZI_YCBCR,
     .zoom = 1,
     .zoomBefore = 4},
    {.name = "processed_zoom_2_not_followed",
     .file = kNewer,
     .setup = {},
     .reg = "READ_MODE_B",
     .newValue = 0x0020,
     .flags = 0,
     .calls = {}},
    {.name = "raw_dark_rows_shown_and_read",
     .file = kNewer,
     .setup = {kRawOutputA},
     .reg = "DARK_ROWS_COLS_REG",
     .newValue = 0x0133,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{1288, 1036, 0, 0}}},
    // 2067 x 2047 pixels of two bytes exceed the 6,720,000-byte transfer.
    {.name = "raw_dark_columns_beyond_the_transfer",
     .file = kNewer,
     .setup = {kRawOutputA, {"COL_WINDOW_SIZE_REG", "", 2047}, {"ROW_WINDOW_SIZE_REG", "", 2047}},
     .reg = "DARK_ROWS_COLS_REG",
     .newValue = 0x0301,
     .flags = REGCHG_FORMAT_CHANGE | REGCHG_WARN_UNSUPPORTED_COMBINATION,
     .calls = {{2067, 2047, 0, 0}}},
    {.name = "processed_dark_pixels_not_followed",
     .file = kNewer,
     .setup = {},
     .reg = "DARK_ROWS_COLS_REG",
     .newValue = 0x0333,
     .flags = 0,
     .calls = {}},
    {.name = "format_b_while_a_is_live",
     .file = kNewer,
     .setup = {},
     .reg = "FORMAT_OUTPUT_CONTROL2B",
     .newValue = 0x0001,
     .flags = 0,
     .calls = {}},
    {.name = "format_rgb565",
     .file = kNewer,
     .setup = {},
     .reg = "FORMAT_OUTPUT_CONTROL2A",
     .newValue = 0x0001,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{640, 480, 8, 2}},
     .imageType = ZI_RGB565,
     .zoom = 1},
    {.name = "format_rgbx444",
     .file = kNewer,
     .setup = {},
     .reg = "FORMAT_OUTPUT_CONTROL2A",
     .newValue = 0x000D,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{640, 480, 8, 2}},
     .imageType = ZI_RGBX444,
     .zoom = 1},
    {.name = "format_processed_bayer",
     .file = kNewer,
     .setup = {},
     .reg = "FORMAT_OUTPUT_CONTROL2A",
     .newValue = 0x0003,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{640, 480, 8, 1}},
     .imageType = ZI_BAYER_8,
     .zoom = 1},
    {.name = "format_raw_two_clocks",
     .file = kNewer,
     .setup = {},
     .reg = "FORMAT_OUTPUT_CONTROL2A",
     .newValue = 0x0100,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{1288, 1032, 8, 2}},
     .imageType = ZI_BAYER_10,
     .zoom = 1},
    {.name = "format_raw_one_clock_zoom_4",
     .file = kNewer,
     .setup = {{"READ_MODE_B", "DIGITAL_ZOOM_BY4", 1}},
     .reg = "FORMAT_OUTPUT_CONTROL2A",
     .newValue = 0x0200,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{1288, 1032, 10, 1}},
     .imageType = ZI_BAYER_10_ZOOM4,
     .zoom = 4},
    {.name = "format_swap_only",
     .file = kNewer,
     .setup = {},
     .reg = "FORMAT_OUTPUT_CONTROL2A",
     .newValue = 0x0010,
     .flags = 0,
     .calls = {}},
    // XENON_FLASH_CONFIG selects context B everywhere.
    {.name = "program_advance_takes_the_program",
     .file = kNewer,
     .setup = {{"PROGRAM_SELECT", "", 2}},
     .reg = "PROGRAM_ADVANCE",
     .newValue = 0x0001,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{1280, 1024, 8, 2}}},
    {.name = "program_above_four_keeps_the_geometry",
     .file = kNewer,
     .setup = {{"PROGRAM_SELECT", "", 7}},
     .reg = "PROGRAM_ADVANCE",
     .newValue = 0x0001,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {}},
    {.name = "program_advance_cleared",
     .file = kNewer,
     .setup = {},
     .reg = "PROGRAM_ADVANCE",
     .newValue = 0x0002,
     .flags = 0,
     .calls = {}},
    {.name = "reset_released",
     .file = kNewer,
     .setup = {{"RESET_REG", "", 0x0029}},
     .reg = "RESET_REG",
     .newValue = 0x0008,
     .flags = 69,
     .calls = {{640, 480, 8, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1,
     .zoomBefore = 2},
    {.name = "soc_reset_still_held",
     .file = kNewer,
     .setup = {{"RESET_REG", "", 0x0029}},
     .reg = "RESET_REG",
     .newValue = 0x0028,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "standby_on",
     .file = kNewer,
     .setup = {},
     .reg = "RESET_REG",
     .newValue = 0x000C,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "output_enabled_again",
     .file = kNewer,
     .setup = {{"RESET_REG", "", 0x0018}},
     .reg = "RESET_REG",
     .newValue = 0x0008,
     .flags = REGCHG_APPLY_AFTER_WRITE,
     .calls = {}},
    {.name = "chip_disabled",
     .file = kNewer,
     .setup = {},
     .reg = "RESET_REG",
     .newValue = 0x0000,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "pixel_clock_gated",
     .file = kNewer,
     .setup = {},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0800,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "soft_standby_left",
     .file = kNewer,
     .setup = {{"GLOBAL_CLK_CNTRL", "", 1}},
     .reg = "GLOBAL_CLK_CNTRL",
     .newValue = 0,
     .flags = REGCHG_APPLY_AFTER_WRITE,
     .calls = {}},
    {.name = "unwatched_register",
     .file = kNewer,
     .setup = {},
     .reg = "INTEG_TIME_REG",
     .newValue = 100,
     .flags = 0,
     .calls = {}},

    // --- family 14 ---
    {.name = "f14_processed_size_as_it_stands",
     .file = kFamily14,
     .setup = {{"CONTEXT_CONTROL", "RESIZE_CONTEXT", 1}},
     .reg = "CONTEXT_CONTROL",
     .newValue = 0,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{640, 480, 8, 2}}},
    {.name = "f14_raw_window_1279",
     .file = kFamily14,
     .setup = {kRawOutputA},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 1279,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{1280, 0, 0, 0}}},
    {.name = "f14_raw_window_1279_skip_2",
     .file = kFamily14,
     .setup = {kRawOutputA, {"READ_MODE_A", "COLUMN_SKIP", 1}},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 1279,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{640, 0, 0, 0}}},
    {.name = "f14_dark_rows_shown_without_read",
     .file = kFamily14,
     .setup = {kRawOutputA},
     .reg = "DARK_ROWS_COLS_REG",
     .newValue = 0x0123,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{648, 492, 0, 0}}},
    {.name = "f14_dark_rows_read_bit_not_followed",
     .file = kFamily14,
     .setup = {kRawOutputA},
     .reg = "DARK_ROWS_COLS_REG",
     .newValue = 0x0111,
     .flags = 0,
     .calls = {}},
    // Window 647 + 1 less 8 holds the zoom of 640.
    {.name = "f14_horiz_size_as_it_stands",
     .file = kFamily14,
     .setup = {},
     .reg = "HORIZ_SIZE_RESIZE_A",
     .newValue = 320,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{320, 0, 0, 0}}},
    {.name = "f14_border_adds_8",
     .file = kFamily14,
     .setup = {kRawOutputA},
     .reg = "READ_MODE_B",
     .newValue = 0x0180,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{656, 496, 0, 0}}},
    {.name = "f14_standby_on",
     .file = kFamily14,
     .setup = {},
     .reg = "RESET_REG",
     .newValue = 0x000C,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},

    // --- family 8, older header ---
    // ((1279 + 1) >> 1 AND 0x7FFE) + 4 whatever the skip.
    {.name = "older_raw_window_halved",
     .file = kOlder,
     .setup = {kRawOutputA, {"COL_WINDOW_SIZE_REG", "", 1000}, {"READ_MODE_A", "COLUMN_SKIP", 1}},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 1279,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{644, 0, 0, 0}}},
    {.name = "older_raw_4x_in_context_b",
     .file = kOlder,
     .setup = {kRawOutputA, {"CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1}},
     .reg = "READ_MODE_B",
     .newValue = 0x0008,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{644, 0, 0, 0}}},
    // Context A has no 4x skip on this header.
    {.name = "older_raw_4x_in_context_a",
     .file = kOlder,
     .setup = {kRawOutputA},
     .reg = "READ_MODE_B",
     .newValue = 0x0008,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{1280, 0, 0, 0}}},
    {.name = "older_raw_dark_rows_fifteen",
     .file = kOlder,
     .setup = {kRawOutputA},
     .reg = "DARK_ROWS_COLS_REG",
     .newValue = 0x0121,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{1280, 1039, 0, 0}}},
    {.name = "older_dark_columns_not_followed",
     .file = kOlder,
     .setup = {kRawOutputA},
     .reg = "DARK_ROWS_COLS_REG",
     .newValue = 0x0301,
     .flags = 0,
     .calls = {}},
    {.name = "older_no_border_rule",
     .file = kOlder,
     .setup = {kRawOutputA},
     .reg = "READ_MODE_B",
     .newValue = 0x0180,
     .flags = 0,
     .calls = {}},
    // The full recompute and the format rule agree: 8 bits x 2 clocks for YCbCr.
    {.name = "older_full_recompute_8_by_2",
     .file = kOlder,
     .setup = {{"CONTEXT_CONTROL", "RESIZE_CONTEXT", 1}},
     .reg = "CONTEXT_CONTROL",
     .newValue = 0,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{640, 480, 8, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1},
    {.name = "older_format_rule_8_by_2",
     .file = kOlder,
     .setup = {{"FORMAT_OUTPUT_CONTROL2A", "OUTPUT_MODE", 1}},
     .reg = "FORMAT_OUTPUT_CONTROL2A",
     .newValue = 0,
     .flags = REGCHG_FORMAT_CHANGE,
     .calls = {{640, 480, 8, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1},
    // Zoom 1024 above window 1023 + 1 less 8.
    {.name = "older_vert_size_window_plus_one",
     .file = kOlder,
     .setup = {},
     .reg = "VERT_SIZE_RESIZE_A",
     .newValue = 240,
     .flags = REGCHG_FORMAT_CHANGE | REGCHG_WARN_UNSUPPORTED_COMBINATION,
     .calls = {{0, 240, 0, 0}}},
    // The first revision rests in standby as the later ones do, and the user is told.
    {.name = "older_standby_followed",
     .file = kOlder,
     .setup = {},
     .reg = "RESET_REG",
     .newValue = 0x000C,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "older_output_enabled_again",
     .file = kOlder,
     .setup = {{"RESET_REG", "", 0x0018}},
     .reg = "RESET_REG",
     .newValue = 0x0008,
     .flags = REGCHG_APPLY_AFTER_WRITE,
     .calls = {}},
    {.name = "older_reset_released",
     .file = kOlder,
     .setup = {{"RESET_REG", "", 0x0009}},
     .reg = "RESET_REG",
     .newValue = 0x0008,
     .flags = 69,
     .calls = {{640, 480, 8, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1},
    {.name = "older_soft_standby_followed",
     .file = kOlder,
     .setup = {},
     .reg = "GLOBAL_CLK_CNTRL",
     .newValue = 1,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
};

class SocRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SocRules, FlagsAndFrameSizeUpdates) {
    ruletest::RunRuleCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ThreeHeaders, SocRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The named handlers are the lines of the family table.
TEST(SocFamilies, HookDispatchesOnFamilyAndHeader) {
    const struct {
        const char* file;
        uint16_t (*handler)(_zi_camera_t*, const zi_reg_t*, uint32_t, uint32_t, uint32_t, uint32_t);
        uint32_t width; // of HORIZ_SIZE_RESIZE_A 400 by the header's rule
    } cases[] = {
        {kNewer, S108SOC_OnRegisterChangedV2, 392},
        {kOlder, S108SOC_OnRegisterChanged, 400},
        {kFamily14, S105SOC_OnRegisterChanged, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FileCamera soc(c.file);
        const zi_reg_t* reg = FindSensorRegister(soc.cam(), "HORIZ_SIZE_RESIZE_A");
        const uint16_t old = soc.camera->get("HORIZ_SIZE_RESIZE_A");
        const uint16_t viaHook =
            OnRegisterChanged(soc.cam(), reg, old, 400, reg->bitmask, REGCHG_PASS_APPLY);
        EXPECT_EQ(c.handler(soc.cam(), reg, old, 400, reg->bitmask, REGCHG_PASS_CHECK), viaHook);
        ASSERT_EQ(soc.camera->frameSizeCalls.size(), 1u);
        EXPECT_EQ(soc.camera->frameSizeCalls[0].width, c.width);
    }
}

// Entering the flash state only selects the program: the sensor goes on with its contexts, and
// so does the host. The still grab's advance puts the program in force, and the host takes its
// geometry then.
TEST(SocFamilies, FlashWhiteBalanceQueuesTheProgramTheStillsTakeItsGeometry) {
    const struct {
        const char* file;
        uint32_t lamp;
        uint16_t program;
        fake::FrameSizeCall call;
    } cases[] = {
        // XENON_FLASH_CONFIG (program 2) selects B everywhere: the newer header trims 1288 x 1031.
        {kNewer, 1, 2, {1280, 1024, 8, 2}},
        // The setup below makes LED_FLASH_CONFIG (program 1) select A.
        {kNewer, 2, 1, {640, 480, 8, 2}},
        {kNewer, 0, 0, {1280, 1024, 8, 2}},
        {kNewer, 7, 0, {1280, 1024, 8, 2}},
        // The older header's own geometry: resize B as it stands (the newer rule gives 1272 x
        // 1017).
        {kOlder, 1, 2, {1280, 1024, 8, 2}},
        {kFamily14, 1, 2, {640, 480, 8, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " lamp " << c.lamp);
        FileCamera soc(c.file);
        soc.camera->set("LED_FLASH_CONFIG", 0);
        auto list = std::make_unique<zi_regList_t>();
        EXPECT_TRUE(SensorSetFlashWhiteBalance(soc.cam(), 1, c.lamp, 2.0f, 3.0f, list.get()));
        ASSERT_EQ(list->count, 1);
        EXPECT_STREQ(list->regName[0], "PROGRAM_SELECT");
        EXPECT_STREQ(list->bitfieldName[0], "");
        EXPECT_EQ(list->value[0], c.program);
        EXPECT_TRUE(soc.camera->frameSizeCalls.empty());
        EXPECT_TRUE(soc.camera->writes.empty()); // queued only

        soc.camera->set("PROGRAM_SELECT", c.program); // the list written
        soc.camera->grabResults = {0};
        std::vector<uint8_t> stills(16);
        uint8_t good = 0;
        EXPECT_EQ(SensorGrabStillFrames(soc.cam(), stills.data(), 16, 1, 1, &good), 0);
        // A program on other contexts has its geometry tried on the host and the present one
        // put back before the advance (to know whether the still fits); the advance then takes
        // the program's.
        const fake::FrameSizeCall live = {640, 480, 8, 2};
        const std::vector<fake::FrameSizeCall> calls =
            c.call == live ? std::vector<fake::FrameSizeCall>{c.call}
                           : std::vector<fake::FrameSizeCall>{c.call, live, c.call};
        EXPECT_EQ(soc.camera->frameSizeCalls, calls);
        // Leaving the flash state ends the program once CONTEXT_CONTROL is written (here at
        // once, without a list): its resize context A again.
        EXPECT_TRUE(SensorSetFlashWhiteBalance(soc.cam(), 0, c.lamp, 0.0f, 0.0f, nullptr));
        EXPECT_TRUE(SensorIsReducedReadout(soc.cam()));
    }
}

// Leaving the flash state rewrites CONTEXT_CONTROL as it stands, which takes the sensor out of
// the program advanced for the stills; the geometry follows CONTEXT_CONTROL once the sensor took
// the write, not while it is only queued.
TEST(SocFamilies, LeavingTheFlashStateReturnsToTheLiveContexts) {
    FileCamera soc(kNewer);
    soc.camera->set("CONTEXT_CONTROL", 0x0040);
    soc.camera->setField("FORMAT_OUTPUT_CONTROL2B", "BYPASS_10", 1);
    // The stills' advance put program 2 in force.
    soc.camera->set("PROGRAM_SELECT", 2);
    soc.camera->grabResults = {0};
    std::vector<uint8_t> stills(8);
    uint8_t good = 0;
    ASSERT_EQ(SensorGrabStillFrames(soc.cam(), stills.data(), 8, 1, 1, &good), 0);
    soc.camera->writes.clear();
    soc.camera->frameSizeCalls.clear();
    auto list = std::make_unique<zi_regList_t>();
    EXPECT_TRUE(SensorSetFlashWhiteBalance(soc.cam(), 0, 1, 0.0f, 0.0f, list.get()));
    ASSERT_EQ(list->count, 1);
    EXPECT_STREQ(list->regName[0], "CONTEXT_CONTROL");
    EXPECT_STREQ(list->bitfieldName[0], "");
    EXPECT_EQ(list->value[0], 0x0040);
    EXPECT_TRUE(soc.camera->frameSizeCalls.empty());
    EXPECT_TRUE(soc.camera->writes.empty());

    // Without a list the write goes out at once, and the geometry follows it.
    EXPECT_TRUE(SensorSetFlashWhiteBalance(soc.cam(), 0, 1, 0.0f, 0.0f, nullptr));
    ASSERT_EQ(soc.camera->writes.size(), 1u);
    EXPECT_EQ(soc.camera->writes[0].value, 0x0040);
    const std::vector<fake::FrameSizeCall> rawB = {{1288, 1032, 10, 1}};
    EXPECT_EQ(soc.camera->frameSizeCalls, rawB);

    // A failing read queues nothing rather than a wrong value.
    soc.camera->failReads = true;
    list->count = 0;
    EXPECT_FALSE(SensorSetFlashWhiteBalance(soc.cam(), 0, 1, 0.0f, 0.0f, list.get()));
    EXPECT_EQ(list->count, 0);
}

// After an advance the sensor takes its contexts from the program (here 3, video clip: resize
// and output context B) while CONTEXT_CONTROL still names A: the rules follow the program, and a
// CONTEXT_CONTROL write that changes no context still ends it and brings A's geometry back.
TEST(SocFamilies, AnAdvancedProgramsContextsRuleUntilContextControlIsWritten) {
    FileCamera soc(kNewer);
    soc.camera->set("PROGRAM_SELECT", 3);
    const auto hook = [&](const char* name, uint32_t oldValue, uint32_t newValue) {
        const zi_reg_t* reg = FindSensorRegister(soc.cam(), name);
        EXPECT_NE(reg, nullptr) << name;
        const uint16_t check =
            OnRegisterChanged(soc.cam(), reg, oldValue, newValue, reg->bitmask, REGCHG_PASS_CHECK);
        const uint16_t apply =
            OnRegisterChanged(soc.cam(), reg, oldValue, newValue, reg->bitmask, REGCHG_PASS_APPLY);
        EXPECT_EQ(check, apply) << name;
        soc.camera->set(name, static_cast<uint16_t>(newValue));
        return check;
    };
    EXPECT_EQ(hook("PROGRAM_ADVANCE", 0, 1), REGCHG_FORMAT_CHANGE);
    soc.camera->set("PROGRAM_ADVANCE", 0); // the sensor clears it
    // Resize B, less the 8 x 7 the newer header trims without a border.
    EXPECT_EQ(soc.camera->frameSizeCalls, (std::vector<fake::FrameSizeCall>{{1280, 1024, 8, 2}}));
    soc.camera->frameSizeCalls.clear();

    EXPECT_EQ(hook("HORIZ_SIZE_RESIZE_B", 0x0508, 800), REGCHG_FORMAT_CHANGE);
    EXPECT_EQ(hook("HORIZ_SIZE_RESIZE_A", 0x0288, 400), 0);
    EXPECT_EQ(soc.camera->frameSizeCalls, (std::vector<fake::FrameSizeCall>{{792, 0, 0, 0}}));
    soc.camera->frameSizeCalls.clear();

    EXPECT_EQ(hook("CONTEXT_CONTROL", 0, 0x0001), REGCHG_FORMAT_CHANGE); // blanking only
    EXPECT_EQ(soc.camera->frameSizeCalls, (std::vector<fake::FrameSizeCall>{{392, 480, 8, 2}}));
    soc.camera->frameSizeCalls.clear();
    EXPECT_EQ(hook("CONTEXT_CONTROL", 0x0001, 0), 0);
    EXPECT_TRUE(soc.camera->frameSizeCalls.empty());
}

TEST(SocFamilies, StillsAdvanceTheProgramFirst) {
    FileCamera soc(kFamily14);
    soc.camera->set("PROGRAM_ADVANCE", 0x0002);
    soc.camera->grabResults = {ZI_GRAB_READ_ERROR, 0, 0};
    std::vector<uint8_t> buffer(2 * 8);
    uint8_t good = 9;
    EXPECT_EQ(SensorGrabStillFrames(soc.cam(), buffer.data(), 8, 1, 2, &good), 0);
    EXPECT_EQ(good, 2);
    EXPECT_EQ(soc.camera->grabs, 3);
    ASSERT_EQ(soc.camera->writes.size(), 1u);
    EXPECT_EQ(soc.camera->writes[0], (fake::RegisterWrite{2, 0xCF, 0x0003}));
    // Leaving the flash state ends the program the stills advanced.
    EXPECT_TRUE(SensorSetFlashWhiteBalance(soc.cam(), 0, 1, 0.0f, 0.0f, nullptr));
}

// An advance or a CONTEXT_CONTROL rewrite that the board refuses leaves the sensor where it was,
// and the host's geometry with it: the stills are not grabbed in a program the sensor never ran,
// and taking the format from the sensor keeps the program the sensor still runs.
TEST(SocFamilies, AProgramChangeTheBoardRefusesLeavesTheGeometry) {
    FileCamera soc(kNewer);
    soc.camera->set("PROGRAM_SELECT", 2); // B everywhere: 1280 x 1024
    soc.camera->grabResults = {0, 0};
    soc.camera->failWrites = true;
    std::vector<uint8_t> stills(2 * 8);
    uint8_t good = 9;
    // The program's frame is tried on the host and the live one put back before the advance.
    const fake::FrameSizeCall live = {640, 480, 8, 2};
    const fake::FrameSizeCall still = {1280, 1024, 8, 2};
    EXPECT_NE(SensorGrabStillFrames(soc.cam(), stills.data(), 8, 1, 2, &good), 0);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(soc.camera->grabs, 0);
    ASSERT_FALSE(soc.camera->frameSizeCalls.empty());
    EXPECT_EQ(soc.camera->frameSizeCalls.back(), live);
    EXPECT_TRUE(SensorIsReducedReadout(soc.cam())); // context A's resize, as the sensor has

    // The advance taken: the program's geometry, until a CONTEXT_CONTROL write is taken.
    soc.camera->failWrites = false;
    EXPECT_EQ(SensorGrabStillFrames(soc.cam(), stills.data(), 8, 1, 2, &good), 0);
    EXPECT_FALSE(SensorIsReducedReadout(soc.cam()));
    EXPECT_EQ(soc.camera->frameSizeCalls.back(), still);
    soc.camera->frameSizeCalls.clear();
    const std::vector<fake::FrameSizeCall> program = {still};

    soc.camera->failWrites = true;
    EXPECT_TRUE(S108SOC_RefreshFormat(soc.cam()));
    EXPECT_FALSE(SensorIsReducedReadout(soc.cam()));
    EXPECT_EQ(soc.camera->frameSizeCalls, program);
    soc.camera->frameSizeCalls.clear();
    EXPECT_FALSE(SensorSetFlashWhiteBalance(soc.cam(), 0, 1, 0.0f, 0.0f, nullptr));
    EXPECT_FALSE(SensorIsReducedReadout(soc.cam()));
    EXPECT_TRUE(soc.camera->frameSizeCalls.empty());

    soc.camera->failWrites = false;
    EXPECT_TRUE(S108SOC_RefreshFormat(soc.cam()));
    EXPECT_TRUE(SensorIsReducedReadout(soc.cam()));
    EXPECT_EQ(soc.camera->frameSizeCalls, (std::vector<fake::FrameSizeCall>{live}));
}

TEST(SocFamilies, SkipFlagsAsEachHeaderSkips) {
    const struct {
        const char* file;
        uint16_t contextControl, readModeA, readModeB;
        uint16_t row, col;
    } cases[] = {
        {kNewer, 0x0000, 0x0000, 0x0018, 4, 4}, // the 4x bits act in context A too
        {kNewer, 0x0000, 0x0003, 0x0018, 2, 2},    {kNewer, 0x0008, 0x0003, 0x0010, 4, 0},
        {kOlder, 0x0000, 0x0000, 0x0018, 0, 0}, // not on the older header
        {kOlder, 0x0000, 0x0001, 0x0018, 0, 2},    {kOlder, 0x0008, 0x0000, 0x0018, 4, 4},
        {kFamily14, 0x0000, 0x0000, 0x0018, 4, 4}, {kFamily14, 0x0008, 0x0003, 0x0001, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.contextControl << " " << c.readModeA
                                        << " " << c.readModeB);
        FileCamera soc(c.file);
        soc.camera->set("CONTEXT_CONTROL", c.contextControl);
        soc.camera->set("READ_MODE_A", c.readModeA);
        soc.camera->set("READ_MODE_B", c.readModeB);
        uint16_t row = 99, col = 99;
        SensorGetSkipFlags(soc.cam(), &row, &col);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
    }
}

TEST(SocFamilies, AwbZoneSizeStaysWithinOneTo128) {
    const struct {
        uint16_t zone, shiftX, shiftY;
        uint8_t width, height;
    } cases[] = {
        {4, 3, 3, 16, 16},                        // the defaults
        {5, 3, 4, 32, 16}, {15, 0, 10, 128, 128}, // 2^18 and 2^8 = 256 do not fit 8 bits
        {0, 15, 4, 1, 1},                         // 2^-12 and 2^-1: fractions
        {4, 7, 8, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.shiftX << " " << c.shiftY);
        FileCamera soc(kNewer);
        soc.camera->setField("AWB_INTERNAL_STATE_REG", "ZONE_SIZE", c.zone);
        soc.camera->set("ZOOM_XSIZE", c.shiftX);
        soc.camera->set("ZOOM_YSIZE", c.shiftY);
        uint8_t width = 0, height = 0;
        SensorGetAwbZoneSize(soc.cam(), &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST(SocFamilies, ReducedReadoutIsResizeContextA) {
    FileCamera soc(kOlder);
    EXPECT_TRUE(SensorIsReducedReadout(soc.cam()));
    soc.camera->setField("CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1);
    EXPECT_TRUE(SensorIsReducedReadout(soc.cam()));
    soc.camera->setField("CONTEXT_CONTROL", "RESIZE_CONTEXT", 1);
    EXPECT_FALSE(SensorIsReducedReadout(soc.cam()));
}

TEST(SocFamilies, RgbFormats) {
    EXPECT_EQ(RgbFormatToImageType(0), ZI_RGB565);
    EXPECT_EQ(RgbFormatToImageType(1), ZI_RGB555);
    EXPECT_EQ(RgbFormatToImageType(2), ZI_RGB444X);
    EXPECT_EQ(RgbFormatToImageType(3), ZI_RGBX444);
    EXPECT_EQ(RgbFormatToImageType(4), ZI_UNKNOWN_IMAGE_TYPE);
}

// Setting a format queues the chip's writes in order, and reading it back gives the type.
TEST(SocFamilies, OutputFormatSetAndGet) {
    struct Write {
        const char* field;
        uint16_t value;
    };
    const struct {
        int32_t type;
        uint8_t twoClock;
        std::vector<Write> writes;
        int32_t readBack;
    } cases[] = {
        {ZI_BAYER_8,
         0,
         {{"BYPASS_10", 0}, {"BYPASS_IP", 0}, {"OUTPUT_MODE", 1}, {"BAYER_OUT", 1}},
         ZI_BAYER_8},
        {ZI_BAYER_10, 0, {{"BYPASS_10", 1}, {"BYPASS_IP", 0}, {"BAYER_OUT", 0}}, ZI_BAYER_10},
        {ZI_BAYER_10, 1, {{"BYPASS_10", 0}, {"BYPASS_IP", 1}, {"BAYER_OUT", 0}}, ZI_BAYER_10},
        {ZI_RGB565,
         0,
         {{"BYPASS_10", 0},
          {"BYPASS_IP", 0},
          {"OUTPUT_MODE", 1},
          {"RGB_FORMAT", 0},
          {"BAYER_OUT", 0}},
         ZI_RGB565},
        {ZI_RGB555,
         0,
         {{"BYPASS_10", 0},
          {"BYPASS_IP", 0},
          {"OUTPUT_MODE", 1},
          {"RGB_FORMAT", 1},
          {"BAYER_OUT", 0}},
         ZI_RGB555},
        {ZI_RGB444X,
         0,
         {{"BYPASS_10", 0},
          {"BYPASS_IP", 0},
          {"OUTPUT_MODE", 1},
          {"RGB_FORMAT", 2},
          {"BAYER_OUT", 0}},
         ZI_RGB444X},
        {ZI_RGBX444,
         0,
         {{"BYPASS_10", 0},
          {"BYPASS_IP", 0},
          {"OUTPUT_MODE", 1},
          {"RGB_FORMAT", 3},
          {"BAYER_OUT", 0}},
         ZI_RGBX444},
        {ZI_YCBCR, 0, {{"BYPASS_10", 0}, {"BYPASS_IP", 0}, {"OUTPUT_MODE", 0}}, ZI_YCBCR},
        {ZI_RGB48, 0, {{"BYPASS_10", 0}, {"BYPASS_IP", 0}, {"OUTPUT_MODE", 0}}, ZI_YCBCR},
    };
    for (uint16_t context : {0, 1}) {
        const char* reg = context == 0 ? "FORMAT_OUTPUT_CONTROL2A" : "FORMAT_OUTPUT_CONTROL2B";
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << reg << " type " << c.type << " two " << +c.twoClock);
            FileCamera soc(kFamily14);
            soc.camera->set(reg, 0x030F); // every format bit set
            auto list = std::make_unique<zi_regList_t>();
            EXPECT_TRUE(
                S108SOC_SetOutputFormat(soc.cam(), context, c.type, c.twoClock, list.get()));
            ASSERT_EQ(list->count, c.writes.size());
            for (size_t i = 0; i < c.writes.size(); ++i) {
                EXPECT_STREQ(list->regName[i], reg);
                EXPECT_STREQ(list->bitfieldName[i], c.writes[i].field);
                EXPECT_EQ(list->value[i], c.writes[i].value);
                EXPECT_EQ(list->addrSpace[i], 0u);
            }
            EXPECT_EQ(RegListFlush(soc.cam(), list.get()), c.writes.size());
            uint8_t twoClock = 9;
            EXPECT_EQ(S108SOC_GetOutputFormat(soc.cam(), context, &twoClock), c.readBack);
            EXPECT_EQ(twoClock, c.type == ZI_BAYER_10 ? c.twoClock : 0);
        }
    }
}

} // namespace
