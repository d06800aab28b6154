// Family 15: the skip helpers, the register-change handler (per rule and pass: flags and the
// exact frame-size updates) and the feature operations.
#include "fake_camera.h"
#include "s110_registers.h"

#include <sensorctl/family_s110.h>
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Skipping keeps pairs: with a factor the size becomes 2 * (size / (2 * factor)), then extra is
// added, and 8 more when border is 1. So 1280 by 4 with 20 extra and a border gives 320 + 20 + 8 =
// 348, and 1283 by 4 gives 2 * (1283 / 8) = 320. Factor 0 leaves the size alone, odd or not.
TEST(SkipHelpers, SkippedSize) {
    const struct {
        uint16_t size, factor, extra, border;
        // Wider than the inputs because the last row expects 65535 + 28 = 65563, which 16 bits
        // cannot hold.
        int32_t expected;
    } cases[] = {
        {1280, 2, 0, 0, 640},
        {1280, 4, 20, 1, 348},
        {1281, 0, 0, 0, 1281},
        {1283, 4, 0, 0, 320},
        {0, 0, 0, 0, 0},
        {1, 2, 0, 0, 0},
        {0, 2, 4, 1, 12},
        // No 16-bit wrap: the caller sees the real size and refuses it.
        {0xFFFF, 0, 20, 1, 0xFFFF + 28},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkippedSize(c.size, c.factor, c.extra, c.border), c.expected)
            << c.size << " " << c.factor << " " << c.extra << " " << c.border;
}

class S110 : public ::testing::Test {
protected:
    // Members are initialised in declaration order: camera is built from desc and cam is taken
    // from camera, so these three lines must stay in this order.
    fake::SensorDescription desc{ZI_S110, s110Registers(), 1280, 1024};
    fake::Camera camera{desc.sensor()};
    _zi_camera_t* cam = camera.cam();
};

// Context 0 takes the 2x bits from READ_MODE_A (0x0001 column, 0x0002 row), context 1 from
// READ_MODE_B. The 4x bits (0x0008 column, 0x0010 row) come from READ_MODE_B even in context 0,
// and count only where the 2x bit is clear. A result of 0 means no skipping.
TEST_F(S110, ReadModeSkipFactors) {
    const struct {
        uint16_t readModeA, readModeB, context;
        uint16_t row, col;
    } cases[] = {
        {0x0000, 0x0010, 0, 4, 0}, // A.ROW_SKIP clear, B.ROW_SKIP_4X set: 4
        {0x0003, 0x0018, 0, 2, 2}, // skip by 2 wins over 4x
        {0x0000, 0x0008, 0, 0, 4}, {0x0003, 0x0000, 1, 0, 0}, // context B ignores READ_MODE_A
        {0x0000, 0x0003, 1, 2, 2}, {0x0000, 0x0000, 0, 0, 0},
    };
    for (const auto& c : cases) {
        camera.set("READ_MODE_A", c.readModeA);
        camera.set("READ_MODE_B", c.readModeB);
        // 99 is not an expected result, so a helper that leaves an output untouched fails even in
        // the rows that expect 0.
        uint16_t row = 99;
        uint16_t col = 99;
        ReadModeSkipFactors(cam, &row, &col, c.context);
        EXPECT_EQ(row, c.row) << c.readModeA << " " << c.readModeB << " " << c.context;
        EXPECT_EQ(col, c.col) << c.readModeA << " " << c.readModeB << " " << c.context;
    }
    // 0x0100 by itself adds no columns; with 0x0200 set as well the frame grows by 20.
    camera.set("DARK_ROWS_COLS_REG", 0x0100);
    EXPECT_EQ(DarkColumnCount(cam), 0);
    camera.set("DARK_ROWS_COLS_REG", 0x0300);
    EXPECT_EQ(DarkColumnCount(cam), 20);
}

// One register change and what the handler must answer in each pass. The table fills the fields by
// position, so reordering them silently changes rows whose types still convert. The last two have
// defaults, so rows without a zoom check can stop early.
struct RuleCase {
    // Also becomes the test name, so it must be unique and use only letters, digits and
    // underscores, as GoogleTest requires.
    const char* name;
    std::function<void(fake::Camera&)> setup;
    const char* reg;
    // A window or reset change whose bits are missing from writable is ignored: mask 0x03FE hides
    // bit 0, so releasing reset gives flags 0. The snapshot bit is reported even when the mask
    // leaves it out.
    uint32_t oldValue, newValue, writable;
    uint16_t checkFlags;
    uint16_t applyFlags;
    // Each entry starts with width and height, and 0 marks a dimension the change does not touch.
    // An empty list means no call at all, which differs from {0, 0, 0, 0}, the one call a zoom
    // change makes.
    std::vector<fake::FrameSizeCall> applyCalls;
    // When this is 0, imageTypeAfter is not checked either.
    int32_t zoomAfter = 0; // 0: not checked
    int32_t imageTypeAfter = 0;
};

void setFields(fake::Camera& c, const char* reg, std::initializer_list<const char*> fields) {
    for (const char* f : fields)
        c.setField(reg, f, 1);
}

// Flags are sums and are the same for both passes in every row. 16 joins 1 when a window comes out
// empty or the frame is too large, giving 17. An empty window makes no frame-size call, while the
// oversized frame is still passed on. Switching zoom on gives 33, switching it off only 1.
// Releasing reset gives 69 = 64 + 4 + 1, and releasing it into standby adds 2 for 71.
const RuleCase kRuleCases[] = {
    {"row_window", {}, "ROW_WINDOW_SIZE_REG", 1024, 600, 0x07FF, 1, 1, {{0, 600, 0, 0}}},
    {"row_window_zero", {}, "ROW_WINDOW_SIZE_REG", 1024, 0, 0x07FF, 17, 17, {}},
    {"row_window_outside_mask", {}, "ROW_WINDOW_SIZE_REG", 1024, 1024 | 0x800, 0xFFFF, 0, 0, {}},
    {"row_window_not_writable", {}, "ROW_WINDOW_SIZE_REG", 1024, 600, 0, 0, 0, {}},
    {"row_window_skip_dark_border",
     [](fake::Camera& c) {
         // Factor 2 turns 600 rows into 2 * (600 / 4) = 300; 4 dark rows and 8 border rows make
         // 312.
         c.setField("READ_MODE_A", "ROW_SKIP", 1);
         c.set("DARK_ROWS_COLS_REG", 0x0033); // rows shown and enabled, 3 + 1 rows
         setFields(c, "READ_MODE_B", {"OVER_SIZED", "SHOW_BORDER"});
     },
     "ROW_WINDOW_SIZE_REG",
     1024,
     600,
     0x07FF,
     1,
     1,
     {{0, 2 * (600 / 4) + 4 + 8, 0, 0}}},
    {"row_window_context_b_4x",
     [](fake::Camera& c) {
         // In context B only the 4x bit applies, so 600 rows become 2 * (600 / 8) = 150. Reading
         // context A's bit by mistake would give 300.
         c.setField("CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1);
         c.setField("READ_MODE_A", "ROW_SKIP", 1); // context A's bit does not count
         c.setField("READ_MODE_B", "ROW_SKIP_4X", 1);
     },
     "ROW_WINDOW_SIZE_REG",
     1024,
     600,
     0x07FF,
     1,
     1,
     {{0, 2 * (600 / 8), 0, 0}}},
    // A column window that yields no column is asked about, as a row window is.
    {"col_window_zero", {}, "COL_WINDOW_SIZE_REG", 1280, 0, 0x07FF, 17, 17, {}},
    {"col_window_skipped_to_nothing",
     [](fake::Camera& c) { c.setField("READ_MODE_A", "COLUMN_SKIP", 1); },
     "COL_WINDOW_SIZE_REG",
     1280,
     3,
     0x07FF,
     17,
     17,
     {}},
    {"col_window_skip_dark",
     [](fake::Camera& c) {
         // 640 columns at factor 2 give 320, plus 20 dark columns makes 340. The height stays 0
         // because only the column window changes.
         c.setField("READ_MODE_A", "COLUMN_SKIP", 1);
         c.set("DARK_ROWS_COLS_REG", 0x0300);
     },
     "COL_WINDOW_SIZE_REG",
     1280,
     640,
     0x07FF,
     1,
     1,
     {{2 * (640 / 4) + 20, 0, 0, 0}}},
    {"reset_released",
     [](fake::Camera& c) {
         // Starting zoomed makes the expected factor 1 and ZI_BAYER_8 show that the apply pass
         // itself puts both back.
         c.cam()->sensor->zoomFactor = 2;
         c.cam()->sensor->imageType = ZI_BAYER_8_ZOOM2;
     },
     "RESET_REG",
     0x0009,
     0x0008,
     0x03FF,
     69,
     69,
     {{1280, 1024, 0, 0}},
     1,
     ZI_BAYER_8},
    {"reset_asserted_chip_disabled", {}, "RESET_REG", 0x0008, 0x0001, 0x03FF, 2, 2, {}},
    {"reset_released_into_standby",
     {},
     "RESET_REG",
     0x0009,
     0x000C,
     0x03FF,
     71,
     71,
     {{1280, 1024, 0, 0}}},
    {"standby_cleared", {}, "RESET_REG", 0x000C, 0x0008, 0x03FF, 4, 4, {}},
    {"output_disabled", {}, "RESET_REG", 0x0008, 0x0018, 0x03FF, 2, 2, {}},
    {"chip_enabled", {}, "RESET_REG", 0x0000, 0x0008, 0x03FF, 4, 4, {}},
    {"chip_disabled", {}, "RESET_REG", 0x0008, 0x0000, 0x03FF, 2, 2, {}},
    {"reset_not_writable", {}, "RESET_REG", 0x0009, 0x0008, 0x03FE, 0, 0, {}},
    {"read_mode_a_column_skip", {}, "READ_MODE_A", 0, 0x0001, 0x073F, 1, 1, {{640, 0, 0, 0}}},
    {"read_mode_a_in_context_b",
     [](fake::Camera& c) { c.setField("CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1); },
     "READ_MODE_A",
     0,
     0x0003,
     0x073F,
     0,
     0,
     {}},
    {"read_mode_a_row_skip_off_4x",
     [](fake::Camera& c) { c.setField("READ_MODE_B", "ROW_SKIP_4X", 1); },
     "READ_MODE_A",
     0x0002,
     0,
     0x073F,
     1,
     1,
     {{0, 2 * (1024 / 8), 0, 0}}},
    {"snapshot_on", {}, "READ_MODE_A", 0, 0x0008, 0x073F, 2, 2, {}},
    {"snapshot_off", {}, "READ_MODE_A", 0x0008, 0, 0x073F, 4, 4, {}},
    {"snapshot_outside_writable_mask", {}, "READ_MODE_A", 0, 0x0008, 0x0737, 2, 2, {}},
    {"read_mode_b_column_4x_in_context_a",
     {},
     "READ_MODE_B",
     0,
     0x0008,
     0x3FFF,
     1,
     1,
     {{2 * (1280 / 8), 0, 0, 0}}},
    {"read_mode_b_column_skip_in_context_a", {}, "READ_MODE_B", 0, 0x0001, 0x3FFF, 0, 0, {}},
    {"read_mode_b_row_skip_in_context_b",
     [](fake::Camera& c) { c.setField("CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1); },
     "READ_MODE_B",
     0,
     0x0002,
     0x3FFF,
     1,
     1,
     {{0, 512, 0, 0}}},
    {"border_on", {}, "READ_MODE_B", 0, 0x0180, 0x3FFF, 1, 1, {{1288, 1032, 0, 0}}},
    {"zoom_2_to_4",
     {},
     "READ_MODE_B",
     0x0020,
     0x0040,
     0x3FFF,
     33,
     33,
     {{0, 0, 0, 0}},
     4,
     ZI_BAYER_8_ZOOM4},
    {"zoom_both_bits",
     {},
     "READ_MODE_B",
     0,
     0x0060,
     0x3FFF,
     33,
     33,
     {{0, 0, 0, 0}},
     2,
     ZI_BAYER_8_ZOOM2},
    {"zoom_off",
     [](fake::Camera& c) {
         // Clearing the zoom bit must undo both fields, so they start in the zoomed state that
         // matches the old value 0x0020.
         c.cam()->sensor->zoomFactor = 2;
         c.cam()->sensor->imageType = ZI_BAYER_8_ZOOM2;
     },
     "READ_MODE_B",
     0x0020,
     0,
     0x3FFF,
     1,
     1,
     {{0, 0, 0, 0}},
     1,
     ZI_BAYER_8},
    {"dark_rows_shown", {}, "DARK_ROWS_COLS_REG", 0, 0x0033, 0x07FF, 1, 1, {{1280, 1028, 0, 0}}},
    {"dark_rows_count_while_hidden", {}, "DARK_ROWS_COLS_REG", 0x0003, 0x0005, 0x07FF, 0, 0, {}},
    {"dark_rows_count_while_shown",
     {},
     "DARK_ROWS_COLS_REG",
     0x0033,
     0x0035,
     0x07FF,
     1,
     1,
     {{1280, 1030, 0, 0}}},
    // 2067 x 2047 pixels fit the 6,720,000-byte transfer at one byte per pixel...
    {"dark_cols_large_frame_8bit",
     [](fake::Camera& c) {
         // The 20 dark columns widen 2047 to 2067, and 2067 * 2047 = 4,231,149 bytes stays under
         // the limit.
         c.set("COL_WINDOW_SIZE_REG", 2047);
         c.set("ROW_WINDOW_SIZE_REG", 2047);
     },
     "DARK_ROWS_COLS_REG",
     0,
     0x0300,
     0x07FF,
     1,
     1,
     {{2067, 2047, 0, 0}}},
    // ...but not at two bytes per pixel: the limit is in bytes.
    {"dark_cols_large_frame_16bit",
     [](fake::Camera& c) {
         c.set("COL_WINDOW_SIZE_REG", 2047);
         c.set("ROW_WINDOW_SIZE_REG", 2047);
         // Two bytes per pixel double the same frame to 8,462,298 bytes, which is over the limit
         // and adds 16 to the flags.
         c.cam()->sensor->pixelBytes = 2;
     },
     "DARK_ROWS_COLS_REG",
     0,
     0x0300,
     0x07FF,
     17,
     17,
     {{2067, 2047, 0, 0}}},
    {"context_to_b",
     [](fake::Camera& c) { c.setField("READ_MODE_B", "COLUMN_SKIP", 1); },
     "CONTEXT_CONTROL",
     0,
     0x0008,
     0x000B,
     1,
     1,
     {{640, 1024, 0, 0}}},
    {"context_other_bits", {}, "CONTEXT_CONTROL", 0, 0x0003, 0x000B, 0, 0, {}},
    {"unwatched_register", {}, "RESTART_REG", 0, 1, 0x0007, 0, 0, {}},
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside
// RuleCase; failures then show the row name instead of raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class S110Rules : public ::testing::TestWithParam<RuleCase> {};

// Runs both passes on one camera, check first, so that anything the check pass changed would be
// seen before the apply pass makes its own changes. The new value reaches the handler only as an
// argument and is not stored in the fake camera, so the expected sizes must be computed from that
// argument.
TEST_P(S110Rules, FlagsAndFrameSizeUpdates) {
    const RuleCase& c = GetParam();
    fake::SensorDescription desc(ZI_S110, s110Registers(), 1280, 1024);
    fake::Camera camera(desc.sensor());
    // Rows with {} hold an empty std::function, and calling one throws.
    if (c.setup)
        c.setup(camera);
    _zi_camera_t* cam = camera.cam();
    const zi_reg_t* reg = FindSensorRegister(cam, c.reg);
    // A mistyped register name in the table stops the test here, before the handler gets a null
    // pointer.
    ASSERT_NE(reg, nullptr);

    // Copied after setup, so the row's own preparation does not count as a change.
    const zi_sensor_t before = *cam->sensor;
    EXPECT_EQ(OnRegisterChanged(cam, reg, c.oldValue, c.newValue, c.writable, REGCHG_PASS_CHECK),
              c.checkFlags);
    // The check pass only computes.
    EXPECT_TRUE(camera.frameSizeCalls.empty());
    EXPECT_TRUE(camera.writes.empty());
    // Comparing the whole struct catches a change to any sensor field, not just zoom and image
    // type.
    EXPECT_EQ(std::memcmp(&before, cam->sensor, sizeof before), 0);

    EXPECT_EQ(OnRegisterChanged(cam, reg, c.oldValue, c.newValue, c.writable, REGCHG_PASS_APPLY),
              c.applyFlags);
    // Compares the full list, so an extra, missing or reordered call fails as well as a wrong
    // size.
    EXPECT_EQ(camera.frameSizeCalls, c.applyCalls);
    // Even when applying, the handler updates only the host's state and leaves the sensor
    // registers alone.
    EXPECT_TRUE(camera.writes.empty());
    if (c.zoomAfter != 0) {
        EXPECT_EQ(cam->sensor->zoomFactor, c.zoomAfter);
        EXPECT_EQ(cam->sensor->imageType, c.imageTypeAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(AllRules, S110Rules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(S110, ReducedReadoutAndFlashWhiteBalance) {
    EXPECT_TRUE(S110_IsReducedReadout(cam));
    // The generic entry point must reach the same answer as the family's own function.
    EXPECT_TRUE(SensorIsReducedReadout(cam));

    auto list = std::make_unique<zi_regList_t>();
    // With a list, the switch to context B is recorded as a single bitfield entry for the caller.
    EXPECT_TRUE(SensorSetFlashWhiteBalance(cam, 1, 0, 1.0f, 1.0f, list.get()));
    ASSERT_EQ(list->count, 1);
    EXPECT_STREQ(list->regName[0], "CONTEXT_CONTROL");
    EXPECT_STREQ(list->bitfieldName[0], "READ_MODE_CONTEXT");
    EXPECT_EQ(list->value[0], 1);

    // Puts the camera in context B directly, since the call above was only asked to fill the list.
    camera.setField("CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1);
    EXPECT_FALSE(S110_IsReducedReadout(cam));
    // Drops the earlier entry so that a count of 0 below proves nothing new was added.
    list->count = 0;
    EXPECT_TRUE(SensorSetFlashWhiteBalance(cam, 1, 2, 1.0f, 1.0f, list.get()));
    EXPECT_EQ(list->count, 0); // already in context B

    // Without a list the return to context A is written at once.
    EXPECT_TRUE(SensorSetFlashWhiteBalance(cam, 0, 0, 1.0f, 1.0f, nullptr));
    // The register held only the context bit set above, so 0 shows that it was cleared.
    EXPECT_EQ(camera.get("CONTEXT_CONTROL"), 0);
}

} // namespace
