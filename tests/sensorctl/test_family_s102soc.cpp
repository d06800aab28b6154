// Families 6 (ZI-S102SOC) and 5 (ZI-S101SOC) on the fake camera with the shipped descriptions:
// the decimated and fixed sizes, and the register rules per pass, worked out by hand.
#include "fake_camera.h"
#include "rule_cases.h"

#include <sensorctl/family_s102soc.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using ruletest::RuleCase;
using ruletest::Setting;

// A rule case must name the right description, since the two families treat the same register
// differently: MODE_CONTROL written with 0x6006 gives 644 x 482 here and 356 x 290 with the
// ZI-S101SOC file, where a new ROW_WINDOW_SIZE_REG value changes nothing at all.
constexpr const char* kS102Soc = "ZI-S102SOC.sdat";
constexpr const char* kS101Soc = "ZI-S101SOC.sdat";
// Says that a rule touched the size or type, not that the result differs: dark rows in processed
// output raise it although the height sent is still 480.
constexpr uint16_t FC = REGCHG_FORMAT_CHANGE;
// Raised for values that are valid alone but clash, such as zoom with skip, or for a window that
// leaves no columns. It does not stop the update in the zoom cases: a column skip while zoomed
// still sends 316.
constexpr uint16_t WC = REGCHG_WARN_UNSUPPORTED_COMBINATION;
// Raised for an unknown decimation code, which still sends the undecimated size, and for more than
// one page bit at once: 0x0003 on ADDR_SPACE_SEL warns in family 5, 0x0002 alone does not.
constexpr uint16_t WV = REGCHG_WARN_UNSUPPORTED_VALUE;

TEST(S102Soc, DecimatedSizes) {
    // The register holds the size less one, so 651 means n = 652. Processed output then loses 8
    // columns, or 4 with the border, before decimation: 644 or 648. Skip halves n first, so 652
    // becomes 326 and then 318. Raw output keeps n without the margin and ignores decimation. A
    // window of 3 gives n = 4, less than the margin, and the result stops at 0 instead of going
    // negative.
    const struct {
        uint16_t window;
        bool skip, raw, border;
        // Codes 1 to 4 scale the width by 1/2, 11/20, 11/40 and 1/4, dropping the fraction: 644 x
        // 11 / 20 = 354.2 gives 354. Code 0 and the unknown code 7 leave it as it is.
        uint16_t decimation;
        int32_t width;
    } widths[] = {
        // n = 652, x = 644 without the border.
        {651, false, false, false, 1, 322},
        {651, false, false, false, 2, 354},
        {651, false, false, false, 3, 177},
        {651, false, false, false, 4, 161},
        {651, false, false, false, 0, 644},
        {651, false, false, false, 7, 644},
        {651, false, false, true, 0, 648},
        {651, true, false, false, 0, 318},
        {651, false, true, false, 2, 652},
        {651, true, true, false, 0, 326},
        // Too small a window: no pixel.
        {3, false, false, false, 0, 0},
    };
    for (const auto& c : widths) {
        SCOPED_TRACE(testing::Message() << c.window << " skip " << c.skip << " raw " << c.raw
                                        << " border " << c.border << " d " << c.decimation);
        // skip, raw and border are neighbouring bools, so swapped arguments would still compile;
        // the rows that set just one of them are what tells them apart.
        EXPECT_EQ(S102SOC_Width(c.window, c.skip, c.raw, c.border, c.decimation), c.width);
    }
    // Heights differ from widths in two ways. The border leaves a margin of 6 rows, not 4, and
    // codes 2 and 3 scale by 3/5 and 3/10: 490 gives 294 and 147. Code 4 does not drop the
    // fraction, as 490 / 4 = 122.5 gives 123. Skipped rows come down to an even count: 482 halves
    // to 241 and is taken as 240.
    const struct {
        uint16_t window;
        bool skip, raw, border;
        uint16_t decimation;
        // Dark rows add 7 in raw output only. In processed output they change nothing: 482 less
        // the margin of 8 is 474 with them on.
        bool dark;
        int32_t height;
    } heights[] = {
        // n = 496, x = 490 with the border.
        {495, false, false, true, 0, false, 490},
        {495, false, false, true, 1, false, 245},
        {495, false, false, true, 2, false, 294},
        {495, false, false, true, 3, false, 147},
        {495, false, false, true, 4, false, 123},
        {495, false, false, false, 1, false, 244},
        // Raw with skip and dark rows: n = 240, plus 7.
        {481, true, true, false, 0, true, 247},
        {481, false, true, false, 3, false, 482},
        {481, false, false, false, 0, true, 474},
        {5, false, false, true, 0, false, 0},
    };
    for (const auto& c : heights) {
        SCOPED_TRACE(testing::Message() << c.window << " skip " << c.skip << " raw " << c.raw
                                        << " border " << c.border << " d " << c.decimation);
        EXPECT_EQ(S102SOC_Height(c.window, c.skip, c.raw, c.border, c.decimation, c.dark),
                  c.height);
    }
}

// The window plays no part in family 5. In raw output only the format bit counts, 360 x 296
// against 352 x 288; in processed output only the border counts, 356 x 290 against 352 x 288. The
// rows with the other input set prove that it is ignored.
TEST(S101Soc, FixedSizes) {
    const struct {
        bool raw, format, border;
        int32_t width, height;
    } cases[] = {
        {true, true, false, 360, 296},  {true, true, true, 360, 296},
        {true, false, true, 352, 288},  {false, true, true, 356, 290},
        {false, false, true, 356, 290}, {false, true, false, 352, 288},
    };
    for (const auto& c : cases) {
        const S101SOC_Size size = S101SOC_FrameSize(c.raw, c.format, c.border);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

// Puts a case into raw output before the write under test. A case that then writes FORMAT_CONTROL
// replaces this bit as well: 0x0040 leaves raw output for RGB565, while 0x0400 is the value that
// turns it on.
const Setting kRaw = {"FORMAT_CONTROL", "BYPASS_IP", 1};
// Zoom changes the zoom factor, and in raw output the image type, but never the size sent: raw
// output stays 648 x 488 when zoomed.
const Setting kZoom = {"DIGITAL_ZOOM", "", 1};

// Family 6 defaults: window registers 647 x 487 (648 x 488), no border, no decimation, YCbCr:
// 640 x 480. Family 5 defaults: processed YCbCr, neither border: 352 x 288.
const RuleCase kCases[] = {
    // --- family 6 ---
    {.name = "decimation_5",
     .file = kS102Soc,
     .setup = {},
     .reg = "DECIMATION_CONTROL",
     .newValue = 5,
     .flags = FC | WV,
     .calls = {{640, 480, 0, 0}}},
    // The decimated size goes to the camera: its buffer follows the frame.
    {.name = "decimation_1",
     .file = kS102Soc,
     .setup = {},
     .reg = "DECIMATION_CONTROL",
     .newValue = 1,
     .flags = FC,
     .calls = {{320, 240, 0, 0}}},
    // Border: 644 x 482; 644 x 11 / 40 = 177.1, 482 x 3 / 10 = 144.6.
    {.name = "decimation_3_with_border",
     .file = kS102Soc,
     .setup = {{"MODE_CONTROL", "OUTPUT_CONTROL", 1}},
     .reg = "DECIMATION_CONTROL",
     .newValue = 3,
     .flags = FC,
     .calls = {{177, 144, 0, 0}}},
    {.name = "decimation_in_raw_output",
     .file = kS102Soc,
     .setup = {kRaw},
     .reg = "DECIMATION_CONTROL",
     .newValue = 2,
     .flags = FC,
     .calls = {{648, 488, 0, 0}}},
    {.name = "decimation_of_a_window_without_columns",
     .file = kS102Soc,
     .setup = {{"COL_WINDOW_SIZE_REG", "", 3}},
     .reg = "DECIMATION_CONTROL",
     .newValue = 1,
     .flags = FC | WC,
     .calls = {{0, 240, 0, 0}}},
    {.name = "row_window_481_skip_dark_rows_raw",
     .file = kS102Soc,
     .setup = {kRaw, {"READ_MODE_REG", "", 0x0006}},
     .reg = "ROW_WINDOW_SIZE_REG",
     .newValue = 481,
     .flags = FC,
     .calls = {{0, 247, 0, 0}}},
    {.name = "col_window_651",
     .file = kS102Soc,
     .setup = {},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 651,
     .flags = FC,
     .calls = {{644, 0, 0, 0}}},
    {.name = "col_window_without_columns",
     .file = kS102Soc,
     .setup = {},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 3,
     .flags = FC | WC,
     .calls = {}},
    {.name = "reset_held",
     .file = kS102Soc,
     .setup = {},
     .reg = "RESET_REG",
     .newValue = 0x0001,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "reset_released",
     .file = kS102Soc,
     .setup = {{"RESET_REG", "", 0x0001}},
     .reg = "RESET_REG",
     .newValue = 0x0000,
     .flags = 69,
     .calls = {{640, 480, 0, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1,
     .zoomBefore = 2},
    {.name = "soft_reset_released_into_zoomed_raw",
     .file = kS102Soc,
     .setup = {kRaw, kZoom, {"SOFT_RESET", "", 1}},
     .reg = "SOFT_RESET",
     .newValue = 0x0000,
     .flags = 69,
     .calls = {{648, 488, 0, 1}},
     .imageType = ZI_BAYER_8_ZOOM2,
     .zoom = 2,
     .zoomBefore = 2},
    {.name = "zoom_on_raw",
     .file = kS102Soc,
     .setup = {kRaw},
     .reg = "DIGITAL_ZOOM",
     .newValue = 1,
     .flags = FC,
     .calls = {},
     .imageType = ZI_BAYER_8_ZOOM2,
     .zoom = 2,
     .imageTypeBefore = ZI_BAYER_8},
    {.name = "zoom_on_with_skip",
     .file = kS102Soc,
     .setup = {{"READ_MODE_REG", "COLUMN_SKIP", 1}},
     .reg = "DIGITAL_ZOOM",
     .newValue = 1,
     .flags = FC | WC,
     .calls = {},
     .imageType = ZI_YCBCR,
     .zoom = 2},
    {.name = "zoom_off_raw",
     .file = kS102Soc,
     .setup = {kRaw, kZoom},
     .reg = "DIGITAL_ZOOM",
     .newValue = 0,
     .flags = FC,
     .calls = {},
     .imageType = ZI_BAYER_8,
     .zoom = 1,
     .zoomBefore = 2,
     .imageTypeBefore = ZI_BAYER_8_ZOOM2},
    // n = 324, x = 316.
    {.name = "column_skip_while_zoomed",
     .file = kS102Soc,
     .setup = {kZoom},
     .reg = "READ_MODE_REG",
     .newValue = 0x0001,
     .flags = FC | WC,
     .calls = {{316, 0, 0, 0}}},
    {.name = "row_skip_on_dark_rows_off_raw",
     .file = kS102Soc,
     .setup = {kRaw, {"READ_MODE_REG", "DARK_ROWS", 1}},
     .reg = "READ_MODE_REG",
     .newValue = 0x0002,
     .flags = FC,
     .calls = {{0, 251, 0, 0}, {0, 244, 0, 0}}},
    {.name = "dark_rows_processed",
     .file = kS102Soc,
     .setup = {},
     .reg = "READ_MODE_REG",
     .newValue = 0x0004,
     .flags = FC,
     .calls = {{0, 480, 0, 0}}},
    {.name = "border_on",
     .file = kS102Soc,
     .setup = {},
     .reg = "MODE_CONTROL",
     .newValue = 0x6006,
     .flags = FC,
     .calls = {{644, 482, 0, 0}}},
    {.name = "mode_control_other_bits",
     .file = kS102Soc,
     .setup = {},
     .reg = "MODE_CONTROL",
     .newValue = 0x6000,
     .flags = 0,
     .calls = {}},
    {.name = "output_mode_rgb565",
     .file = kS102Soc,
     .setup = {},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0040,
     .flags = FC,
     .calls = {},
     .imageType = ZI_RGB565,
     .zoom = 1},
    {.name = "raw_on",
     .file = kS102Soc,
     .setup = {},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0400,
     .flags = FC,
     .calls = {{648, 488, 0, 1}},
     .imageType = ZI_BAYER_8,
     .zoom = 1},
    {.name = "raw_on_zoomed",
     .file = kS102Soc,
     .setup = {kZoom},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0400,
     .flags = FC,
     .calls = {{648, 488, 0, 1}},
     .imageType = ZI_BAYER_8_ZOOM2,
     .zoom = 2,
     .zoomBefore = 2},
    {.name = "raw_off_to_rgb565",
     .file = kS102Soc,
     .setup = {kRaw},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0040,
     .flags = FC,
     .calls = {{640, 480, 0, 2}},
     .imageType = ZI_RGB565,
     .zoom = 1,
     .imageTypeBefore = ZI_BAYER_8},
    {.name = "both_pages",
     .file = kS102Soc,
     .setup = {},
     .reg = "ADDR_SPACE_SEL",
     .newValue = 0x0005,
     .flags = WV,
     .calls = {}},
    {.name = "chip_disabled",
     .file = kS102Soc,
     .setup = {},
     .reg = "CONTROL_MODE_REG",
     .newValue = 0x0000,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    // --- family 5 ---
    {.name = "border_format_set",
     .file = kS101Soc,
     .setup = {},
     .reg = "OUTPUT_CTRL",
     .newValue = 1,
     .flags = FC,
     .calls = {{352, 288, 0, 0}}},
    {.name = "border_format_cleared_processed",
     .file = kS101Soc,
     .setup = {{"OUTPUT_CTRL", "", 1}},
     .reg = "OUTPUT_CTRL",
     .newValue = 0,
     .flags = FC | WC,
     .calls = {{352, 288, 0, 0}}},
    {.name = "border_format_set_raw",
     .file = kS101Soc,
     .setup = {kRaw},
     .reg = "OUTPUT_CTRL",
     .newValue = 1,
     .flags = FC,
     .calls = {{360, 296, 0, 0}}},
    {.name = "raw_with_the_border_format",
     .file = kS101Soc,
     .setup = {{"OUTPUT_CTRL", "", 1}},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0400,
     .flags = FC,
     .calls = {{360, 296, 0, 1}},
     .imageType = ZI_BAYER_8,
     .zoom = 1},
    {.name = "processed_with_the_border",
     .file = kS101Soc,
     .setup = {kRaw, {"MODE_CONTROL", "OUTPUT_CONTROL", 1}},
     .reg = "FORMAT_CONTROL",
     .newValue = 0x0000,
     .flags = FC,
     .calls = {{356, 290, 0, 2}},
     .imageType = ZI_YCBCR,
     .zoom = 1},
    {.name = "processed_border_on",
     .file = kS101Soc,
     .setup = {},
     .reg = "MODE_CONTROL",
     .newValue = 0x6006,
     .flags = FC,
     .calls = {{356, 290, 0, 0}}},
    {.name = "border_in_raw_output",
     .file = kS101Soc,
     .setup = {kRaw},
     .reg = "MODE_CONTROL",
     .newValue = 0x6006,
     .flags = FC,
     .calls = {{352, 288, 0, 0}}},
    // The format comes back with the size: the type and clocks of what the registers say.
    {.name = "reset_released_brings_the_format_back",
     .file = kS101Soc,
     .setup = {kRaw, {"RESET_REG", "", 1}},
     .reg = "RESET_REG",
     .newValue = 0,
     .flags = 69,
     .calls = {{352, 288, 0, 1}},
     .imageType = ZI_BAYER_8,
     .zoom = 1,
     .imageTypeBefore = ZI_YCBCR},
    {.name = "soft_reset_held",
     .file = kS101Soc,
     .setup = {},
     .reg = "SOFT_RESET",
     .newValue = 1,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "ip_and_gamma_pages",
     .file = kS101Soc,
     .setup = {},
     .reg = "ADDR_SPACE_SEL",
     .newValue = 0x0003,
     .flags = WV,
     .calls = {}},
    {.name = "all_three_pages",
     .file = kS101Soc,
     .setup = {},
     .reg = "ADDR_SPACE_SEL_GAMMA",
     .newValue = 0x0007,
     .flags = WV,
     .calls = {}},
    {.name = "gamma_page",
     .file = kS101Soc,
     .setup = {},
     .reg = "ADDR_SPACE_SEL",
     .newValue = 0x0002,
     .flags = 0,
     .calls = {}},
    {.name = "chip_disabled_5",
     .file = kS101Soc,
     .setup = {},
     .reg = "CHIP_ENABLE_REG",
     .newValue = 0x0001,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "window_not_followed",
     .file = kS101Soc,
     .setup = {},
     .reg = "ROW_WINDOW_SIZE_REG",
     .newValue = 200,
     .flags = 0,
     .calls = {}},
};

// Three patterns in the table are easy to break. A held reset sends no size, and its release sends
// width, height and format together in one call. When one write changes both row skip and dark
// rows, the skip step still counts the old dark rows: 244 + 7 = 251 is sent first, then 244. A
// column window without columns sends nothing, yet changing the decimation on such a window sends
// a width of 0 with the height.
class CifSocRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CifSocRules, FlagsAndFrameSizeUpdates) {
    // The expected calls are ordered, so a rule that updates in two steps needs both entries.
    // Window and skip rules send one dimension and leave the other 0. The fourth number is 0 when
    // only the size changes; with a format it is 2 for ZI_YCBCR and ZI_RGB565 and 1 for the 8-bit
    // Bayer types.
    ruletest::RunRuleCase(GetParam());
}

// Both families share one table and the case name becomes the test name, which GoogleTest requires
// to be unique and made of letters, digits and underscores. That is why family 5 has
// chip_disabled_5 beside chip_disabled of family 6.
INSTANTIATE_TEST_SUITE_P(Families6And5, CifSocRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
