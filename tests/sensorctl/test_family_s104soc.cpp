// Family 10 (ZI-S104SOC) on the fake camera with the shipped description: the register rules per
// pass, worked out by hand, and the flash, base-matrix, saved-state and still operations.
#include "fake_camera.h"
#include "rule_cases.h"

#include <sensorctl/family_s104soc.h>
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using ruletest::FileCamera;
using ruletest::Queued;
using ruletest::queued;
using ruletest::RuleCase;
using ruletest::Setting;

// Defaults: window registers 647 x 487 (648 x 488), scaler size and zoom 640 x 480 without
// FREEZE, YCbCr, no skip, decimation, zoom or dark rows; INTEG_TIME_REG 0x01EC.
constexpr const char* kS104Soc = "ZI-S104SOC.sdat";
// Short names for the change flags, which the table rows combine with OR, as in FC | WC for a size
// that changes and also does not fit.
constexpr uint16_t FC = REGCHG_FORMAT_CHANGE;
// In the table this goes with raw output on ZI_KOTA_1 and ZI_KOTA_1A. The same raw 10-bit write on
// ZI_KOTA_2 expects FC alone, so the flag depends on the board and not on the register value.
constexpr uint16_t WR = REGCHG_WARN_UNSUPPORTED_REG;
// Goes with settings that are valid one by one but not together, such as a scaler size above its
// zoom, skipping in processed output, or a window too small to give a row.
constexpr uint16_t WC = REGCHG_WARN_UNSUPPORTED_COMBINATION;
// Goes with values that are doubtful in themselves: zoom by 4, two decimation bits at once, or
// both page bits in ADDR_SPACE_SEL.
constexpr uint16_t WV = REGCHG_WARN_UNSUPPORTED_VALUE;

// The two raw set-ups differ in the bypass bit: BYPASS_TEST gives 8-bit Bayer at one clock a
// pixel, BYPASS_IP 10-bit Bayer at two. They set a single field, so the other bits of
// FORMAT_CONTROL keep their defaults.
const Setting kRaw8 = {"FORMAT_CONTROL", "BYPASS_TEST", 1};
const Setting kRaw10 = {"FORMAT_CONTROL", "BYPASS_IP", 1};
// The empty field name means the whole register, so one setting stores both the FREEZE bit
// (0x8000) and the held width of 320.
const Setting kFrozenWidth = {"HORIZ_SIZE_DECIMATION", "", 0x8000 | 320};

// Each row sets up a camera, makes one register write and lists the flags and frame-size calls to
// expect. A call is width, height, bits and clocks; a zero leaves that item alone. Raw sizes start
// from the window register plus one, and a reduction by n gives 2 x floor(size / 2n): 639 with
// DECIMATE_8 is 2 x floor(640 / 16) = 80. Dark rows add 4 afterwards, so 488 rows with row skip
// give 244 + 4 = 248. Processed sizes come from the scaler and must fit the window less 8.
// Designators must keep the declaration order of RuleCase.
const RuleCase kS104SocCases[] = {
    // --- windows ---
    // The scaler's 480 rows do not fit a window of 400 less 8.
    {.name = "processed_row_window_399",
     .file = kS104Soc,
     .setup = {},
     .reg = "ROW_WINDOW_SIZE_REG",
     .newValue = 399,
     .flags = FC | WC,
     .calls = {{0, 480, 0, 0}}},
    {.name = "processed_col_window_700",
     .file = kS104Soc,
     .setup = {},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 700,
     .flags = FC,
     .calls = {{640, 0, 0, 0}}},
    {.name = "raw_col_window_639_skip",
     .file = kS104Soc,
     .setup = {kRaw10, {"READ_MODE_REG", "COLUMN_SKIP", 1}},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 639,
     .flags = FC,
     .calls = {{320, 0, 0, 0}}},
    {.name = "raw_col_window_639_decimate_8",
     .file = kS104Soc,
     .setup = {kRaw10, {"ZOOM_DECIMATE", "DECIMATE_8", 1}},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 639,
     .flags = FC,
     .calls = {{80, 0, 0, 0}}},
    {.name = "raw_col_window_639",
     .file = kS104Soc,
     .setup = {kRaw10},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 639,
     .flags = FC,
     .calls = {{640, 0, 0, 0}}},
    // floor(1 / 8) x 2 = 0 rows: no frame, flagged and not applied.
    {.name = "raw_row_window_without_a_row",
     .file = kS104Soc,
     .setup = {kRaw8, {"ZOOM_DECIMATE", "DECIMATE_4", 1}},
     .reg = "ROW_WINDOW_SIZE_REG",
     .newValue = 0,
     .flags = FC | WC,
     .calls = {}},
    // --- resets ---
    {.name = "reset_held",
     .file = kS104Soc,
     .setup = {},
     .reg = "RESET_REG",
     .newValue = 0x0001,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "reset_released",
     .file = kS104Soc,
     .setup = {{"RESET_REG", "", 0x0001}},
     .reg = "RESET_REG",
     .newValue = 0x0000,
     .flags = 69,
     .calls = {{640, 480, 0, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1,
     .zoomBefore = 2},
    {.name = "soft_reset_held",
     .file = kS104Soc,
     .setup = {},
     .reg = "SOFT_RESET",
     .newValue = 0x0001,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    // The soft reset leaves the zoom factor alone.
    {.name = "soft_reset_released",
     .file = kS104Soc,
     .setup = {{"SOFT_RESET", "", 0x0001}},
     .reg = "SOFT_RESET",
     .newValue = 0x0000,
     .flags = 69,
     .calls = {{640, 480, 0, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 2,
     .zoomBefore = 2},
    // The set-up of raw output: the registers' format at its clocks.
    {.name = "soft_reset_released_into_raw_8",
     .file = kS104Soc,
     .setup = {kRaw8, {"SOFT_RESET", "", 0x0001}},
     .reg = "SOFT_RESET",
     .newValue = 0x0000,
     .flags = 69,
     .calls = {{648, 488, 0, 1}},
     .imageType = ZI_BAYER_8,
     .zoom = 1},
    {.name = "chip_disabled",
     .file = kS104Soc,
     .setup = {},
     .reg = "CONTROL_MODE_REG",
     .newValue = 0x0000,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    // --- format control ---
    // The first KOTA boards ask first; a write that goes ahead is followed like any other.
    {.name = "raw_10_on_kota1",
     .file = kS104Soc,
     .setup = {},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0400,
     .flags = WR | FC,
     .calls = {{648, 488, 0, 2}},
     .imageType = ZI_BAYER_10,
     .zoom = 1,
     .product = ZI_KOTA_1,
     .pixelBits = 10},
    {.name = "raw_8_on_kota1a",
     .file = kS104Soc,
     .setup = {},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0240,
     .flags = WR | FC,
     .calls = {{648, 488, 0, 1}},
     .imageType = ZI_BAYER_8,
     .zoom = 1,
     .product = ZI_KOTA_1A},
    {.name = "raw_10_on_kota2",
     .file = kS104Soc,
     .setup = {},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0400,
     .flags = FC,
     .calls = {{648, 488, 0, 2}},
     .imageType = ZI_BAYER_10,
     .zoom = 1,
     .product = ZI_KOTA_2,
     .pixelBits = 10},
    {.name = "raw_10_zoom_2",
     .file = kS104Soc,
     .setup = {{"ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2", 1}},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0400,
     .flags = FC,
     .calls = {{648, 488, 0, 2}},
     .imageType = ZI_BAYER_10_ZOOM2,
     .zoom = 2,
     .product = ZI_KOTA_2,
     .pixelBits = 10},
    // The 8-bit bypass wins over the 10-bit one.
    {.name = "raw_8_zoom_4_skip_dark_rows",
     .file = kS104Soc,
     .setup = {{"ZOOM_DECIMATE", "DIGITAL_ZOOM_BY4", 1}, {"READ_MODE_REG", "", 0x0005}},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0600,
     .flags = FC,
     .calls = {{324, 492, 0, 1}},
     .imageType = ZI_BAYER_8_ZOOM4,
     .zoom = 4,
     .product = ZI_KOTA_2},
    {.name = "leave_raw_with_skip",
     .file = kS104Soc,
     .setup = {kRaw10, {"READ_MODE_REG", "COLUMN_SKIP", 1}},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0000,
     .flags = FC | WC,
     .calls = {{640, 480, 0, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1},
    // The type changes on the apply pass only: refused, the host keeps decoding raw frames.
    {.name = "leave_raw_for_rgb_with_decimation",
     .file = kS104Soc,
     .setup = {kRaw10, {"ZOOM_DECIMATE", "DECIMATE_2", 1}},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0040,
     .flags = FC | WC,
     .calls = {{640, 480, 0, 2}},
     .imageType = ZI_RGB565,
     .zoom = 1,
     .imageTypeBefore = ZI_BAYER_10},
    // A frozen scaler shows a size the host cannot read back.
    {.name = "leave_raw_with_a_frozen_scaler",
     .file = kS104Soc,
     .setup = {kRaw10, kFrozenWidth},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0000,
     .flags = FC | WC,
     .calls = {{320, 480, 0, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1},
    {.name = "output_mode_rgb",
     .file = kS104Soc,
     .setup = {},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0040,
     .flags = FC,
     .calls = {},
     .imageType = ZI_RGB565,
     .zoom = 1},
    {.name = "output_mode_in_raw_output",
     .file = kS104Soc,
     .setup = {kRaw10},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0440,
     .flags = FC,
     .calls = {},
     .imageType = ZI_BAYER_10,
     .zoom = 1,
     .imageTypeBefore = ZI_BAYER_10},
    {.name = "format_control_other_bits",
     .file = kS104Soc,
     .setup = {},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0020,
     .flags = 0,
     .calls = {}},
    {.name = "rgb_format_555",
     .file = kS104Soc,
     .setup = {{"FORMAT_CONTROL", "OUTPUT_MODE", 1}},
     .reg = "FORMAT_OUTPUT_CONTROL",
     .newValue = 0x0004,
     .flags = FC,
     .calls = {},
     .imageType = ZI_RGB555,
     .zoom = 1},
    {.name = "rgb_format_x444",
     .file = kS104Soc,
     .setup = {{"FORMAT_CONTROL", "OUTPUT_MODE", 1}},
     .reg = "FORMAT_OUTPUT_CONTROL",
     .newValue = 0x000C,
     .flags = FC,
     .calls = {},
     .imageType = ZI_RGBX444,
     .zoom = 1},
    {.name = "rgb_format_in_ycbcr",
     .file = kS104Soc,
     .setup = {},
     .reg = "FORMAT_OUTPUT_CONTROL",
     .newValue = 0x0004,
     .flags = 0,
     .calls = {},
     .imageType = ZI_YCBCR,
     .zoom = 1},
    // --- zoom and decimation ---
    {.name = "zoom_4_in_processed_output",
     .file = kS104Soc,
     .setup = {},
     .reg = "ZOOM_DECIMATE",
     .newValue = 0x0010,
     .flags = WV,
     .calls = {},
     .imageType = ZI_YCBCR,
     .zoom = 1},
    {.name = "zoom_2_raw_10",
     .file = kS104Soc,
     .setup = {kRaw10},
     .reg = "ZOOM_DECIMATE",
     .newValue = 0x0008,
     .flags = FC,
     .calls = {},
     .imageType = ZI_BAYER_10_ZOOM2,
     .zoom = 2,
     .imageTypeBefore = ZI_BAYER_10},
    {.name = "zoom_4_raw_8",
     .file = kS104Soc,
     .setup = {kRaw8},
     .reg = "ZOOM_DECIMATE",
     .newValue = 0x0010,
     .flags = FC | WV,
     .calls = {},
     .imageType = ZI_BAYER_8_ZOOM4,
     .zoom = 4,
     .imageTypeBefore = ZI_BAYER_8},
    {.name = "zoom_off_raw_8",
     .file = kS104Soc,
     .setup = {kRaw8, {"ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2", 1}},
     .reg = "ZOOM_DECIMATE",
     .newValue = 0x0000,
     .flags = FC,
     .calls = {},
     .imageType = ZI_BAYER_8,
     .zoom = 1,
     .zoomBefore = 2,
     .imageTypeBefore = ZI_BAYER_8_ZOOM2},
    // Two decimation bits: decimation by 4, 2 x floor(648 / 8) by 2 x floor(488 / 8).
    {.name = "decimate_2_and_4_raw",
     .file = kS104Soc,
     .setup = {kRaw10},
     .reg = "ZOOM_DECIMATE",
     .newValue = 0x0003,
     .flags = FC | WV,
     .calls = {{162, 122, 0, 0}}},
    {.name = "decimate_processed",
     .file = kS104Soc,
     .setup = {},
     .reg = "ZOOM_DECIMATE",
     .newValue = 0x0001,
     .flags = WC,
     .calls = {}},
    {.name = "decimate_8_leaves_no_column",
     .file = kS104Soc,
     .setup = {kRaw10, {"COL_WINDOW_SIZE_REG", "", 5}},
     .reg = "ZOOM_DECIMATE",
     .newValue = 0x0004,
     .flags = FC | WC,
     .calls = {{0, 60, 0, 0}}},
    // --- read mode ---
    {.name = "column_skip_processed",
     .file = kS104Soc,
     .setup = {},
     .reg = "READ_MODE_REG",
     .newValue = 0x0001,
     .flags = WC,
     .calls = {}},
    {.name = "column_skip_cleared_processed",
     .file = kS104Soc,
     .setup = {{"READ_MODE_REG", "COLUMN_SKIP", 1}},
     .reg = "READ_MODE_REG",
     .newValue = 0x0000,
     .flags = 0,
     .calls = {}},
    // The row-skip step takes the dark rows before the write, the dark-row step after it.
    {.name = "row_skip_on_dark_rows_off_raw",
     .file = kS104Soc,
     .setup = {kRaw10, {"READ_MODE_REG", "DARK_ROWS", 1}},
     .reg = "READ_MODE_REG",
     .newValue = 0x0002,
     .flags = FC,
     .calls = {{0, 248, 0, 0}, {0, 244, 0, 0}}},
    {.name = "dark_rows_raw",
     .file = kS104Soc,
     .setup = {kRaw10},
     .reg = "READ_MODE_REG",
     .newValue = 0x0004,
     .flags = FC,
     .calls = {{0, 492, 0, 0}}},
    {.name = "dark_rows_processed",
     .file = kS104Soc,
     .setup = {},
     .reg = "READ_MODE_REG",
     .newValue = 0x0004,
     .flags = 0,
     .calls = {}},
    // --- pages ---
    {.name = "both_pages",
     .file = kS104Soc,
     .setup = {},
     .reg = "ADDR_SPACE_SEL",
     .newValue = 0x0005,
     .flags = WV,
     .calls = {}},
    {.name = "ip_page",
     .file = kS104Soc,
     .setup = {},
     .reg = "ADDR_SPACE_SEL",
     .newValue = 0x0001,
     .flags = 0,
     .calls = {}},
    {.name = "both_pages_from_the_ip_page",
     .file = kS104Soc,
     .setup = {},
     .reg = "ADDR_SPACE_SEL_IP",
     .newValue = 0x0005,
     .flags = WV,
     .calls = {}},
    // --- the scaler ---
    {.name = "horiz_size_0",
     .file = kS104Soc,
     .setup = {},
     .reg = "HORIZ_SIZE_DECIMATION",
     .newValue = 0,
     .flags = FC | WC,
     .calls = {{0, 480, 0, 0}}},
    {.name = "horiz_zoom_below_the_size",
     .file = kS104Soc,
     .setup = {},
     .reg = "HORIZ_ZOOM_DECIMATION",
     .newValue = 600,
     .flags = FC | WC,
     .calls = {{640, 480, 0, 0}}},
    {.name = "horiz_size_320",
     .file = kS104Soc,
     .setup = {},
     .reg = "HORIZ_SIZE_DECIMATION",
     .newValue = 320,
     .flags = FC,
     .calls = {{320, 480, 0, 0}}},
    {.name = "vert_size_240",
     .file = kS104Soc,
     .setup = {},
     .reg = "VERT_SIZE_DECIMATION",
     .newValue = 240,
     .flags = FC,
     .calls = {{640, 240, 0, 0}}},
    {.name = "horiz_size_frozen",
     .file = kS104Soc,
     .setup = {},
     .reg = "HORIZ_SIZE_DECIMATION",
     .newValue = 0x8000 | 320,
     .flags = 0,
     .calls = {}},
    // Clearing FREEZE puts the held size in force though the field does not change.
    {.name = "horiz_size_released",
     .file = kS104Soc,
     .setup = {kFrozenWidth},
     .reg = "HORIZ_SIZE_DECIMATION",
     .newValue = 320,
     .flags = FC,
     .calls = {{320, 480, 0, 0}}},
    // Another scaler register: the frozen width stays what it is.
    {.name = "horiz_pan_with_the_width_frozen",
     .file = kS104Soc,
     .setup = {kFrozenWidth},
     .reg = "HORIZ_PAN_DECIMATION",
     .newValue = 4,
     .flags = FC,
     .calls = {{0, 480, 0, 0}}},
    {.name = "horiz_size_in_raw_output",
     .file = kS104Soc,
     .setup = {kRaw10},
     .reg = "HORIZ_SIZE_DECIMATION",
     .newValue = 320,
     .flags = 0,
     .calls = {}},
    {.name = "unwatched_register",
     .file = kS104Soc,
     .setup = {},
     .reg = "APERTURE_GAIN",
     .newValue = 3,
     .flags = 0,
     .calls = {}},
};

// An empty fixture: the rows share no state through it, so their order in the table does not
// matter.
class S104SocRules : public ::testing::TestWithParam<RuleCase> {};

// The body only hands its row to the runner shared with the other families, so a new rule for this
// family needs a row in the table and no new test code.
TEST_P(S104SocRules, FlagsAndFrameSizeUpdates) {
    ruletest::RunRuleCase(GetParam());
}

// The row's name becomes the test's name. GoogleTest needs these names to be unique within the
// suite and made of letters, digits and underscores, so a copied row must be renamed.
INSTANTIATE_TEST_SUITE_P(Family10, S104SocRules, ::testing::ValuesIn(kS104SocCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A magnitude m is held as m x 2^(scale + 4) in eight bits, the scale as large as fits.
TEST(S104Soc, BaseMatrixCodes) {
    // Infinity and NaN have no integer value, and converting them to an integer is undefined in
    // C++, so the encoder has to catch them before it scales. The rows below expect magnitude 0
    // for them, unlike a large finite value, which saturates at 255.
    const float inf = std::numeric_limits<float>::infinity();
    // The scale stops at 4 and the product is cut, not rounded. 1.0 x 2^7 = 128 takes scale 3,
    // since 2^8 = 256 no longer fits; 0.01 x 2^8 = 2.56 gives 2 at scale 4; 15.9 x 2^4 = 254.4
    // gives 254 at scale 0. 1000 is too large even at scale 0 and is held at 255. Negative zero
    // must lose its sign, while negative infinity keeps it.
    const struct {
        float k;
        uint16_t sign, scale, magnitude;
    } cases[] = {
        {1.0f, 0, 3, 128},  {0.5f, 0, 4, 128},    {-2.0f, 1, 2, 128}, {0.01f, 0, 4, 2},
        {15.9f, 0, 0, 254}, {1000.0f, 0, 0, 255}, {0.0f, 0, 0, 0},    {-0.0f, 0, 0, 0},
        {NAN, 0, 0, 0},     {inf, 0, 0, 0},       {-inf, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // The checks below do not stop the loop when they fail, so the trace is what tells which
        // coefficient a failure belongs to.
        SCOPED_TRACE(c.k);
        const S104SOC_MatrixCode code = S104SOC_EncodeMatrixCoefficient(c.k);
        EXPECT_EQ(code.sign, c.sign);
        EXPECT_EQ(code.scale, c.scale);
        EXPECT_EQ(code.magnitude, c.magnitude);
    }
}

// Checks the encoder's codes as they are spread over the packed registers: one for the signs, two
// for the scales and one for each of the nine magnitudes.
TEST(S104Soc, BaseMatrixQueuesSignsScalesAndCoefficients) {
    FileCamera soc(kS104Soc);
    // K1 to K9 in order, with a zero and a NaN among them to show that neither disturbs its
    // neighbours. 1.5 becomes 1.5 x 128 = 192 at scale 3, and 0.75 becomes 0.75 x 256 = 192 at
    // scale 4: the same magnitude, told apart by the scale alone.
    const float matrix[9] = {1.0f, -0.5f, 0.25f, -2.0f, 1.5f, 0.0f, NAN, -0.125f, 0.75f};
    // make_unique value-initialises the list, so it starts with a count of zero and the queue
    // functions append from its first entry.
    auto list = std::make_unique<zi_regList_t>();
    EXPECT_TRUE(SensorSetBaseMatrix(soc.cam(), matrix, list.get()));
    // All signs come first, then all scales, then the magnitudes. The diagonal coefficients K1, K5
    // and K9 have no sign entry, so only six signs are queued for nine coefficients.
    const std::vector<Queued> expected = {
        {"BASE_MATRIX_SIGNS", "BASE_MATRIX_SIGN_K2", 1},
        {"BASE_MATRIX_SIGNS", "BASE_MATRIX_SIGN_K3", 0},
        {"BASE_MATRIX_SIGNS", "BASE_MATRIX_SIGN_K4", 1},
        {"BASE_MATRIX_SIGNS", "BASE_MATRIX_SIGN_K6", 0},
        {"BASE_MATRIX_SIGNS", "BASE_MATRIX_SIGN_K7", 0},
        {"BASE_MATRIX_SIGNS", "BASE_MATRIX_SIGN_K8", 1},
        {"BASE_MATRIX_SCALE_K1_K5", "BASE_MATRIX_SCALE_K1", 3},
        {"BASE_MATRIX_SCALE_K1_K5", "BASE_MATRIX_SCALE_K2", 4},
        {"BASE_MATRIX_SCALE_K1_K5", "BASE_MATRIX_SCALE_K3", 4},
        {"BASE_MATRIX_SCALE_K1_K5", "BASE_MATRIX_SCALE_K4", 2},
        {"BASE_MATRIX_SCALE_K1_K5", "BASE_MATRIX_SCALE_K5", 3},
        {"BASE_MATRIX_SCALE_K6_K9", "BASE_MATRIX_SCALE_K6", 0},
        {"BASE_MATRIX_SCALE_K6_K9", "BASE_MATRIX_SCALE_K7", 0},
        {"BASE_MATRIX_SCALE_K6_K9", "BASE_MATRIX_SCALE_K8", 4},
        {"BASE_MATRIX_SCALE_K6_K9", "BASE_MATRIX_SCALE_K9", 4},
        {"BASE_MATRIX_COEF_K1", "", 128},
        {"BASE_MATRIX_COEF_K2", "", 128},
        {"BASE_MATRIX_COEF_K3", "", 64},
        {"BASE_MATRIX_COEF_K4", "", 128},
        {"BASE_MATRIX_COEF_K5", "", 192},
        {"BASE_MATRIX_COEF_K6", "", 0},
        {"BASE_MATRIX_COEF_K7", "", 0},
        {"BASE_MATRIX_COEF_K8", "", 32},
        {"BASE_MATRIX_COEF_K9", "", 192},
    };
    // Compares length, order, names and values at once, so an extra or misplaced entry fails as
    // well as a wrong value.
    EXPECT_EQ(queued(*list), expected);
}

TEST(S104Soc, FlashWhiteBalance) {
    FileCamera soc(kS104Soc);
    auto list = std::make_unique<zi_regList_t>();
    // Two calls that succeed without queuing anything: switching on with lamp 0, and switching off
    // with lamp 1. The true result therefore does not tell a caller that there is something to
    // write.
    EXPECT_TRUE(SensorSetFlashWhiteBalance(soc.cam(), 1, 0, 2.0f, 3.0f, list.get()));
    EXPECT_TRUE(SensorSetFlashWhiteBalance(soc.cam(), 0, 1, 2.0f, 3.0f, list.get()));
    EXPECT_EQ(list->count, 0);
    // Gain group 3 codes: 2.0 -> 160, the minimum 1.0 -> 32, 3.0 -> 176.
    const std::vector<Queued> common = {
        {"MODE_CONTROL", "AUTO_EXPOSURE", 0},        {"MODE_CONTROL", "AUTO_WHITE_BALANCE", 0},
        {"MODE_CONTROL", "MANUAL_WHITE_BALANCE", 1}, {"MODE_CONTROL", "AWB_MATRIX_CONTROL", 1},
        {"R_B_GAIN_MANUAL_WB", "", 0x8080},          {"AWB_SPEED_SATURATION", "AWB_SPEED_AUTO", 0}};
    // These follow the common entries, once the automatics are switched off. Red and blue carry
    // the two gains passed in, 2.0 and 3.0, while both greens stay at the minimum gain as the
    // reference.
    const std::vector<Queued> gains = {
        {"RED_GAIN_REG", "", 160},  {"GREEN1_GAIN_REG", "", 32},   {"GREEN2_GAIN_REG", "", 32},
        {"BLUE_GAIN_REG", "", 176}, {"VREG_DACS_REG", "", 0x1A0C}, {"AE_DIG_GAIN_REG", "", 0x10}};
    // The two lamps differ in one entry: lamp 1 also fixes the shutter, lamp 2 leaves
    // INTEG_TIME_REG as it is.
    for (uint32_t lamp : {1u, 2u}) {
        SCOPED_TRACE(lamp);
        // The list is used again for the second lamp. Without the reset its entries would follow
        // those of the first and the comparison would fail.
        list->count = 0;
        EXPECT_TRUE(SensorSetFlashWhiteBalance(soc.cam(), 1, lamp, 2.0f, 3.0f, list.get()));
        // A copy for each lamp, so that the shutter entry added for lamp 1 does not appear in what
        // lamp 2 is expected to queue.
        std::vector<Queued> expected = common;
        // The place matters as well as the value: the shutter entry comes after AUTO_EXPOSURE is
        // cleared and before the gains. 0x01EC is the value INTEG_TIME_REG has in the description.
        if (lamp == 1)
            expected.push_back({"INTEG_TIME_REG", "", 0x01EC});
        expected.insert(expected.end(), gains.begin(), gains.end());
        EXPECT_EQ(queued(*list), expected);
    }
    // The operation only fills the list; until the caller flushes it the sensor keeps its old
    // exposure and white balance.
    EXPECT_TRUE(soc.camera->writes.empty());
}

// Covers each flash mode from 0 to 3, switched on and off, since the two directions are not mirror
// images of each other.
TEST(S104Soc, FlashBits) {
    // Mode 1 sets the strobe duration and clears continuous firing before it arms the flash, so
    // the flash is not armed with old settings. Switching it off clears FIRE_CONTINUOUSLY and
    // queues no ARM_FLASH entry. Mode 2 drives the lamp through INVERT_PIN, which must be cleared
    // again on the way out. Mode 3 queues nothing when switched on, yet clears FIRE_CONTINUOUSLY
    // when switched off.
    const struct {
        bool on;
        uint32_t mode;
        // An empty vector means that the call must still return true but leave the list empty.
        std::vector<Queued> expected;
    } cases[] = {
        {true,
         1,
         {{"FLASH_REG", "STROBE_DURATION", 255},
          {"FLASH_REG", "FIRE_CONTINUOUSLY", 0},
          {"FLASH_REG", "ARM_FLASH", 1}}},
        {true, 2, {{"FLASH_REG", "FIRE_CONTINUOUSLY", 0}, {"FLASH_REG", "INVERT_PIN", 1}}},
        {true, 3, {}},
        {false, 1, {{"FLASH_REG", "FIRE_CONTINUOUSLY", 0}}},
        {false, 3, {{"FLASH_REG", "FIRE_CONTINUOUSLY", 0}}},
        {false, 2, {{"FLASH_REG", "FIRE_CONTINUOUSLY", 0}, {"FLASH_REG", "INVERT_PIN", 0}}},
        {true, 0, {}},
        {false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " mode " << c.mode);
        // A new camera and list for each case, so that no flash bit or queued entry carries over
        // from the mode before.
        FileCamera soc(kS104Soc);
        auto list = std::make_unique<zi_regList_t>();
        EXPECT_TRUE(SensorSetFlash(soc.cam(), c.on, c.mode, list.get()));
        EXPECT_EQ(queued(*list), c.expected);
    }
}

// Follows the state through a whole round: read from the registers, kept in the returned object,
// and queued again as whole-register values.
TEST(S104Soc, SavedStateRestoresInItsOwnOrder) {
    FileCamera soc(kS104Soc);
    // With 0 as the last argument there is nothing to save and the result is null, the same result
    // as for a failed read at the end of this test. A caller must test the pointer before it
    // restores.
    EXPECT_EQ(SensorSaveAutoState(soc.cam(), 0), nullptr);
    // INTEG_TIME_REG is moved off its default of 0x01EC, so a save that took the description's
    // default instead of the live register would be noticed.
    soc.camera->set("INTEG_TIME_REG", 0x0123);
    soc.camera->set("MODE_CONTROL", 0x2002);
    std::unique_ptr<sensorctl::SavedAutoState> saved = SensorSaveAutoState(soc.cam(), 1);
    // Stops the test here on null, because the restore below dereferences the pointer.
    ASSERT_TRUE(saved);
    auto list = std::make_unique<zi_regList_t>();
    EXPECT_TRUE(SensorRestoreAutoState(soc.cam(), *saved, list.get()));
    const std::vector<Queued> entries = queued(*list);
    // MODE_CONTROL comes last because it holds the auto-exposure and auto-white-balance bits: the
    // automatics can resume only after the matrix, gains and shutter they work from are back in
    // place.
    const std::vector<std::string> order = {
        "BASE_MATRIX_SIGNS",   "BASE_MATRIX_SCALE_K1_K5", "BASE_MATRIX_SCALE_K6_K9",
        "BASE_MATRIX_COEF_K1", "BASE_MATRIX_COEF_K2",     "BASE_MATRIX_COEF_K3",
        "BASE_MATRIX_COEF_K4", "BASE_MATRIX_COEF_K5",     "BASE_MATRIX_COEF_K6",
        "BASE_MATRIX_COEF_K7", "BASE_MATRIX_COEF_K8",     "BASE_MATRIX_COEF_K9",
        "VREG_DACS_REG",       "AE_DIG_GAIN_REG",         "RED_GAIN_REG",
        "GREEN1_GAIN_REG",     "GREEN2_GAIN_REG",         "BLUE_GAIN_REG",
        "R_B_GAIN_MANUAL_WB",  "AWB_SPEED_SATURATION",    "INTEG_TIME_REG",
        "MODE_CONTROL"};
    // Must stop the test on a mismatch, since the loop indexes both vectors by the length of one.
    ASSERT_EQ(entries.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(entries[i].reg, order[i]);
        EXPECT_EQ(entries[i].field, "");
        // The camera still holds the values that were saved, as the restore has only queued them,
        // so its registers can serve as the expected values.
        EXPECT_EQ(entries[i].value, soc.camera->get(order[i])) << order[i];
    }
    // Left to the end because it makes every later read on this camera fail. A save that cannot
    // read its registers must give null and not a state with gaps, which a restore would write
    // back.
    soc.camera->failReads = true;
    EXPECT_EQ(SensorSaveAutoState(soc.cam(), 1), nullptr);
}

// Count 2 with every grab failing: 11 tries, the last error; each try of the measured flash
// grabs five frames when the sensor measures nothing.
TEST(S104Soc, StillTriesWhenEveryGrabFails) {
    // The 11 tries are the same in each mode; the modes differ in the frames one try takes. Mode 1
    // takes three, so 11 x 3 = 33, and mode 2 takes five, so 11 x 5 = 55. Modes 0 and 3 take one.
    const struct {
        uint8_t flashMode;
        int grabs;
    } cases[] = {{0, 11}, {1, 33}, {2, 55}, {3, 11}};
    for (const auto& c : cases) {
        // The plus sign promotes the uint8_t to int; without it the stream would print a control
        // character and not the number.
        SCOPED_TRACE(+c.flashMode);
        FileCamera soc(kS104Soc);
        // Room for the two stills asked for, at four bytes a frame.
        std::vector<uint8_t> buffer(2 * 4);
        // Starts at a value the call cannot leave by chance, so the check for 0 proves that the
        // count is written even when the grab fails.
        uint8_t good = 9;
        EXPECT_EQ(SensorGrabStillFrames(soc.cam(), buffer.data(), 4, c.flashMode, 2, &good),
                  ZI_GRAB_READ_ERROR);
        EXPECT_EQ(good, 0);
        // Counts the grabs asked of the camera, failed ones included, so it shows that the tries
        // end and do not go on for as long as the camera fails.
        EXPECT_EQ(soc.camera->grabs, c.grabs);
    }
}

// The measured flash: the shutter scaled so that the luma reads 50 (within 1..4095, kept when
// the luma reads 0), the white balance from the three measurements when none reads 0.
TEST(S104Soc, MeasuredFlash) {
    // The other rows work out as follows. Luma 1 asks for 492 x 50 = 24600 and is held at 4095;
    // luma 5000 asks for 20 x 50 / 5000 = 0.2 and is raised to 1. In the last row red is 128 x 60
    // / 255 = 30, raised to 64, and blue is 128 x 60 / 10 = 768, held at 255. The red limit of 192
    // in the first row is thus lower than the blue one.
    const struct {
        uint16_t luma, shutter, red, lumaAwb, blue;
        // No value means that the register must not be written at all, which is stricter than
        // expecting its old value to be written again.
        std::optional<uint16_t> newShutter;
        // Red is in the high byte and blue in the low byte, which is why the rows are written as
        // red x 256 + blue.
        std::optional<uint16_t> balance;
        // A new white balance costs one more frame, 6 in place of 5. A new shutter does not change
        // the count: the second row keeps its shutter and still takes 6, the third changes it and
        // takes 5.
        int grabs;
    } cases[] = {
        // 492 x 50 / 100; red 128 x 128 / 64 = 256 -> 192, blue 128 x 128 / 200 = 81.
        {100, 492, 64, 128, 200, 246, 192 * 256 + 81, 6},
        {0, 492, 64, 128, 200, std::nullopt, 192 * 256 + 81, 6},
        {1, 492, 0, 128, 200, 4095, std::nullopt, 5},
        {5000, 20, 255, 60, 10, 1, 64 * 256 + 255, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "luma " << c.luma);
        FileCamera soc(kS104Soc);
        // The measurements are fixed before the grab and do not react to the new shutter or
        // balance, so each result can be worked out from these five registers alone.
        soc.camera->set("LUM_SUM_MEASUREMENT", c.luma);
        soc.camera->set("INTEG_TIME_REG", c.shutter);
        soc.camera->set("RED_AWB_MEASUREMENT", c.red);
        soc.camera->set("LUMA_AWB_MEASUREMENT", c.lumaAwb);
        soc.camera->set("BLUE_AWB_MEASUREMENT", c.blue);
        // Scripts just as many good frames as the case should use, so that a grab too many does
        // not pass as another good frame.
        soc.camera->grabResults.assign(static_cast<size_t>(c.grabs), 0);
        std::vector<uint8_t> buffer(4);
        uint8_t good = 0;
        // Flash mode 2 with one still: the frames taken for measuring are not counted in good,
        // which ends at 1 however many grabs were needed.
        EXPECT_EQ(SensorGrabStillFrames(soc.cam(), buffer.data(), 4, 2, 1, &good), 0);
        EXPECT_EQ(good, 1);
        EXPECT_EQ(soc.camera->grabs, c.grabs);
        EXPECT_EQ(buffer[0], c.grabs); // the still is the last frame
        // The fake records writes by address and page, so the names are turned into addresses
        // through the same description the code under test uses.
        const uint8_t shutter = FindSensorRegister(soc.cam(), "INTEG_TIME_REG")->reg_addr;
        const uint8_t balance = FindSensorRegister(soc.cam(), "R_B_GAIN_MANUAL_WB")->reg_addr;
        const uint8_t flash = FindSensorRegister(soc.cam(), "FLASH_REG")->reg_addr;
        std::vector<uint16_t> shutterWrites, balanceWrites, flashWrites;
        // Sorts the recorded writes by register and keeps their order. Other writes, such as those
        // for page changes or the automatics, are passed over, so this test does not fix their
        // number.
        for (const fake::RegisterWrite& w : soc.camera->writes) {
            // The page is checked along with the address, because the same address on another page
            // is a different register. The shutter is on page 4, the white balance and the flash
            // on page 1.
            if (w.addr == shutter && w.page == 4)
                shutterWrites.push_back(w.value);
            if (w.addr == balance && w.page == 1)
                balanceWrites.push_back(w.value);
            if (w.addr == flash && w.page == 1)
                flashWrites.push_back(w.value);
        }
        // The whole vector is compared, so the shutter must be written exactly once when it
        // changes and not at all when the luma reads 0, where the scaling would divide by zero.
        EXPECT_EQ(shutterWrites,
                  c.newShutter ? std::vector<uint16_t>{*c.newShutter} : std::vector<uint16_t>{});
        // With red at 0 in the third row the division has no result, so the balance must stay
        // unwritten even though luma and blue were measured.
        EXPECT_EQ(balanceWrites,
                  c.balance ? std::vector<uint16_t>{*c.balance} : std::vector<uint16_t>{});
        // On with the pin inverted, off again.
        EXPECT_EQ(flashWrites, (std::vector<uint16_t>{0x0000, 0x0400, 0x0400, 0x0000}));
    }
}

} // namespace
