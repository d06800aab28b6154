// Family 12 (ZI-S111) on the fake camera with the shipped description: the register rules per
// pass, worked out by hand, and the feature operations.
#include "fake_camera.h"
#include "rule_cases.h"

#include <sensorctl/family_s111.h>
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ruletest::FileCamera;
using ruletest::Queued;
using ruletest::queued;
using ruletest::RuleCase;

// Defaults: COL_WINDOW_SIZE_REG 2047, ROW_WINDOW_SIZE_REG 1535 (2048 x 1536), VERT_BLANK_REG 25,
// no skip, no binning, no dark pixels shown (READ_MODE_1 0x4006, READ_MODE_2 0x0040), shutter
// 0x0619 with SHUTTER_WIDTH_HI 0; the fake camera is a KOTA1A (transfers of 6,720,000 bytes),
// two bytes a pixel.
constexpr const char* kS111 = "ZI-S111.sdat";
// The values are bit flags, so a row can join them with |, as FC | WC does below, and a row with 0
// expects that the write raises no flag.
constexpr uint16_t FC = REGCHG_FORMAT_CHANGE;
constexpr uint16_t WC = REGCHG_WARN_UNSUPPORTED_COMBINATION;
constexpr uint16_t WV = REGCHG_WARN_UNSUPPORTED_VALUE;

// setup is the register state before the write, and an empty field name there means the whole
// register. In calls the first number is a new width and the second a new height, with 0 for the
// one left alone. Window registers hold the size minus one. Dark lines are added after skipping
// and are not scaled by it: skip 1 and bin 1 on 2048 columns give 1024 + 20 = 1044, and blanking 4
// gives 1536 + 5 = 1541 rows.
const RuleCase kS111Cases[] = {
    // ceil(1280 / 2) x 2.
    {.name = "col_window_1279",
     .file = kS111,
     .setup = {},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 1279,
     .flags = FC,
     .calls = {{1280, 0, 0, 0}}},
    // ceil(1280 / 4) x 2.
    {.name = "col_window_1279_skip_1",
     .file = kS111,
     .setup = {{"COL_MODE", "COL_SKIP", 1}},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 1279,
     .flags = FC,
     .calls = {{640, 0, 0, 0}}},
    // ceil(1001 / 6) x 2 = 167 x 2: a part pair counts whole.
    {.name = "row_window_1000_skip_2_rounds_up",
     .file = kS111,
     .setup = {{"ROW_MODE", "ROW_SKIP", 2}},
     .reg = "ROW_WINDOW_SIZE_REG",
     .newValue = 1000,
     .flags = FC,
     .calls = {{0, 334, 0, 0}}},
    // 4096 x 1536 pixels of two bytes exceed the transfer; the size is still passed on.
    {.name = "col_window_beyond_the_transfer",
     .file = kS111,
     .setup = {},
     .reg = "COL_WINDOW_SIZE_REG",
     .newValue = 4095,
     .flags = FC | WC,
     .calls = {{4096, 0, 0, 0}}},
    {.name = "row_window_unchanged",
     .file = kS111,
     .setup = {},
     .reg = "ROW_WINDOW_SIZE_REG",
     .newValue = 1535,
     .flags = 0,
     .calls = {}},
    // 36 dark columns with COL_BIN 0.
    {.name = "dark_columns_shown_bin_0",
     .file = kS111,
     .setup = {},
     .reg = "READ_MODE_1",
     .newValue = 0x5006,
     .flags = FC,
     .calls = {{2084, 0, 0, 0}}},
    {.name = "dark_columns_shown_bin_1",
     .file = kS111,
     .setup = {{"COL_MODE", "COL_BIN", 1}},
     .reg = "READ_MODE_1",
     .newValue = 0x5006,
     .flags = FC,
     .calls = {{2068, 0, 0, 0}}},
    // Binning 3 while the dark columns show: 12 of them.
    {.name = "col_bin_3_with_dark_columns",
     .file = kS111,
     .setup = {{"READ_MODE_1", "SHOW_DARK_COLS", 1}},
     .reg = "COL_MODE",
     .newValue = 0x0030,
     .flags = FC,
     .calls = {{2060, 0, 0, 0}}},
    {.name = "col_bin_without_dark_columns",
     .file = kS111,
     .setup = {},
     .reg = "COL_MODE",
     .newValue = 0x0030,
     .flags = 0,
     .calls = {}},
    {.name = "col_skip_and_bin_together",
     .file = kS111,
     .setup = {{"READ_MODE_1", "SHOW_DARK_COLS", 1}},
     .reg = "COL_MODE",
     .newValue = 0x0011,
     .flags = FC,
     .calls = {{1044, 0, 0, 0}}},
    // VERT_BLANK_REG 40 with dark rows shown adds 16 rows, not 41.
    {.name = "vert_blank_40_dark_rows",
     .file = kS111,
     .setup = {{"READ_MODE_2", "SHOW_DARK_ROWS", 1}},
     .reg = "VERT_BLANK_REG",
     .newValue = 40,
     .flags = FC,
     .calls = {{0, 1552, 0, 0}}},
    {.name = "vert_blank_4_dark_rows",
     .file = kS111,
     .setup = {{"READ_MODE_2", "SHOW_DARK_ROWS", 1}},
     .reg = "VERT_BLANK_REG",
     .newValue = 4,
     .flags = FC,
     .calls = {{0, 1541, 0, 0}}},
    {.name = "vert_blank_without_dark_rows",
     .file = kS111,
     .setup = {},
     .reg = "VERT_BLANK_REG",
     .newValue = 40,
     .flags = 0,
     .calls = {}},
    // Blanking 25: at most 16 dark rows.
    {.name = "dark_rows_shown",
     .file = kS111,
     .setup = {},
     .reg = "READ_MODE_2",
     .newValue = 0x1040,
     .flags = FC,
     .calls = {{0, 1552, 0, 0}}},
    {.name = "read_mode_2_mirror_only",
     .file = kS111,
     .setup = {},
     .reg = "READ_MODE_2",
     .newValue = 0x8040,
     .flags = 0,
     .calls = {}},
    // ceil(1536 / 4) x 2.
    {.name = "row_skip_1",
     .file = kS111,
     .setup = {},
     .reg = "ROW_MODE",
     .newValue = 0x0001,
     .flags = FC,
     .calls = {{0, 768, 0, 0}}},
    {.name = "row_bin_only",
     .file = kS111,
     .setup = {},
     .reg = "ROW_MODE",
     .newValue = 0x0010,
     .flags = 0,
     .calls = {}},
    {.name = "snapshot_mode_on",
     .file = kS111,
     .setup = {},
     .reg = "READ_MODE_1",
     .newValue = 0x4106,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "snapshot_mode_off_with_dark_columns",
     .file = kS111,
     .setup = {{"READ_MODE_1", "SNAPSHOT_MODE", 1}},
     .reg = "READ_MODE_1",
     .newValue = 0x5006,
     .flags = FC | REGCHG_APPLY_AFTER_WRITE,
     .calls = {{2084, 0, 0, 0}}},
    {.name = "shutter_high_zero_with_zero_shutter",
     .file = kS111,
     .setup = {{"INTEG_TIME_REG", "", 0}, {"SHUTTER_WIDTH_HI", "", 1}},
     .reg = "SHUTTER_WIDTH_HI",
     .newValue = 0,
     .flags = WC,
     .calls = {}},
    {.name = "shutter_high_zero_with_a_shutter",
     .file = kS111,
     .setup = {{"SHUTTER_WIDTH_HI", "", 1}},
     .reg = "SHUTTER_WIDTH_HI",
     .newValue = 0,
     .flags = 0,
     .calls = {}},
    {.name = "shutter_high_nonzero",
     .file = kS111,
     .setup = {{"INTEG_TIME_REG", "", 0}},
     .reg = "SHUTTER_WIDTH_HI",
     .newValue = 2,
     .flags = 0,
     .calls = {}},
    {.name = "shutter_zero_with_zero_high",
     .file = kS111,
     .setup = {},
     .reg = "INTEG_TIME_REG",
     .newValue = 0,
     .flags = WV,
     .calls = {}},
    {.name = "shutter_nonzero",
     .file = kS111,
     .setup = {},
     .reg = "INTEG_TIME_REG",
     .newValue = 5,
     .flags = 0,
     .calls = {}},
    {.name = "reset_held",
     .file = kS111,
     .setup = {},
     .reg = "RESET_REG",
     .newValue = 0x0001,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    // Released: the geometry is read again, here with a skip left in ROW_MODE.
    {.name = "reset_released",
     .file = kS111,
     .setup = {{"RESET_REG", "", 0x0001}, {"ROW_MODE", "ROW_SKIP", 1}},
     .reg = "RESET_REG",
     .newValue = 0x0000,
     .flags = 69,
     .calls = {{2048, 768, 0, 0}}},
    {.name = "chip_disabled",
     .file = kS111,
     .setup = {},
     .reg = "CONTROL_MODE_REG",
     .newValue = 0x0000,
     .flags = REGCHG_NO_OUTPUT,
     .calls = {}},
    {.name = "unwatched_register",
     .file = kS111,
     .setup = {},
     .reg = "HORZ_BLANK_REG",
     .newValue = 100,
     .flags = 0,
     .calls = {}},
};

// The fixture holds no state of its own: the parameter carries the whole case, so a new rule needs
// a new row in the table and no new code here.
class S111Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(S111Rules, FlagsAndFrameSizeUpdates) {
    ruletest::RunRuleCase(GetParam());
}

// The row's name becomes the last part of the test name, as in
// Family12/S111Rules.FlagsAndFrameSizeUpdates/row_skip_1. GoogleTest therefore needs the names to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Family12, S111Rules, ::testing::ValuesIn(kS111Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The arguments are the window register value, the skip and the dark lines to add. The result is
// ceil((value + 1) / (2 x (skip + 1))) x 2 + dark, so 1279 with skip 1 gives 1280 / 4 x 2 = 640.
TEST(S111, OutputSizes) {
    EXPECT_EQ(S111_OutputSize(1279, 0, 0), 1280);
    EXPECT_EQ(S111_OutputSize(1279, 1, 0), 640);
    // A window of one pixel is the lower edge: with skip 7 the pitch is 16, and ceil(1 / 16) x 2
    // still yields one whole pair.
    EXPECT_EQ(S111_OutputSize(0, 7, 0), 2);
    // The two pitches give 4 pixels, and the 16 dark ones are added on top unreduced.
    EXPECT_EQ(S111_OutputSize(16, 7, 16), 20); // 17 pixels span two pitches of 16
    // More column binning means fewer dark columns: 36 without binning, 12 with bin 3. The flag
    // decides first, so hidden columns count 0 whatever the binning is.
    EXPECT_EQ(S111_DarkColumns(true, 0), 36);
    EXPECT_EQ(S111_DarkColumns(true, 3), 12);
    EXPECT_EQ(S111_DarkColumns(false, 0), 0);
    // The dark rows are the blanking value plus one, capped at 16: 40 would give 41 and is cut to
    // 16, while 0 still gives one row.
    EXPECT_EQ(S111_DarkRows(true, 40), 16);
    EXPECT_EQ(S111_DarkRows(true, 0), 1);
    EXPECT_EQ(S111_DarkRows(false, 40), 0);
}

// The expected entries are compared in queue order. A window register that already holds 1533 gets
// no entry of its own, while the clock inversion is queued in both Kota 2 cases.
TEST(S111, BoardFixupsOnKota2Only) {
    const struct {
        uint16_t product;
        uint16_t rows;
        std::vector<Queued> expected;
    } cases[] = {
        {ZI_KOTA_2,
         1535,
         {{"ROW_WINDOW_SIZE_REG", "", 1533}, {"PIXEL_CLOCK_CONTROL", "INVERT", 1}}},
        {ZI_KOTA_2, 1533, {{"PIXEL_CLOCK_CONTROL", "INVERT", 1}}},
        {ZI_TUNDRA, 1535, {}},
        {ZI_KOTA_1A, 1535, {}},
    };
    for (const auto& c : cases) {
        // The product ID is printed in hex, and std::dec switches the stream back so that the row
        // count reads as decimal.
        SCOPED_TRACE(testing::Message() << std::hex << c.product << std::dec << " rows " << c.rows);
        FileCamera s111(kS111);
        // The fake camera starts as a KOTA1A, so the product has to be replaced before the fixups
        // look at it.
        s111.cam()->productID = c.product;
        s111.camera->set("ROW_WINDOW_SIZE_REG", c.rows);
        auto list = std::make_unique<zi_regList_t>();
        // A board without fixups also returns true: the result reports success, and the list alone
        // tells whether there is something to write.
        EXPECT_TRUE(SensorBoardFixups(s111.cam(), list.get()));
        EXPECT_EQ(queued(*list), c.expected);
        // The fixups are handed over as list entries; nothing may reach the camera during the call
        // itself.
        EXPECT_TRUE(s111.camera->writes.empty());
    }
}

TEST(S111, ReducedReadoutNeedsBothSkips) {
    FileCamera s111(kS111);
    EXPECT_FALSE(SensorIsReducedReadout(s111.cam()));
    s111.camera->setField("COL_MODE", "COL_SKIP", 1);
    EXPECT_FALSE(SensorIsReducedReadout(s111.cam()));
    // The row skip differs from the column skip on purpose: both must be nonzero, but they need
    // not be equal.
    s111.camera->setField("ROW_MODE", "ROW_SKIP", 3);
    EXPECT_TRUE(SensorIsReducedReadout(s111.cam()));
}

// Saved in the chip's order, restored in the reverse one.
TEST(S111, SavedStateRestoresInReverse) {
    FileCamera s111(kS111);
    // The array is in save order. The loop below gives the register at index i the value i + 1, so
    // a restored value shows which position it was saved from, and a swapped pair cannot pass
    // unnoticed.
    const char* names[] = {"INTEG_TIME_REG",  "SHUTTER_WIDTH_HI", "RED_GAIN_REG",
                           "GREEN1_GAIN_REG", "GREEN2_GAIN_REG",  "BLUE_GAIN_REG",
                           "ROW_MODE",        "COL_MODE",         "READ_MODE_1"};
    // The bound has to match the length of names; a register added there needs the bound and the
    // expected lists changed too.
    for (uint16_t i = 0; i < 9; ++i)
        s111.camera->set(names[i], static_cast<uint16_t>(i + 1));
    // A full save covers the nine registers. The short one leaves out the four gains and
    // READ_MODE_1, and keeps the shutter and the two skip and bin registers.
    for (int32_t full : {1, 0}) {
        SCOPED_TRACE(full);
        std::unique_ptr<sensorctl::SavedAutoState> saved = SensorSaveAutoState(s111.cam(), full);
        // The state is dereferenced two lines down, so a null result must end the test here.
        ASSERT_TRUE(saved);
        auto list = std::make_unique<zi_regList_t>();
        EXPECT_TRUE(SensorRestoreAutoState(s111.cam(), *saved, list.get()));
        const std::vector<Queued> expected =
            full != 0 ? std::vector<Queued>{{"READ_MODE_1", "", 9},     {"COL_MODE", "", 8},
                                            {"ROW_MODE", "", 7},        {"BLUE_GAIN_REG", "", 6},
                                            {"GREEN2_GAIN_REG", "", 5}, {"GREEN1_GAIN_REG", "", 4},
                                            {"RED_GAIN_REG", "", 3},    {"SHUTTER_WIDTH_HI", "", 2},
                                            {"INTEG_TIME_REG", "", 1}}
                      : std::vector<Queued>{{"COL_MODE", "", 8},
                                            {"ROW_MODE", "", 7},
                                            {"SHUTTER_WIDTH_HI", "", 2},
                                            {"INTEG_TIME_REG", "", 1}};
        EXPECT_EQ(queued(*list), expected);
    }
    // A register that cannot be read saves nothing rather than a value nobody read.
    s111.camera->failReads = true;
    // This check has to stay last, because nothing in the test turns failReads off again.
    EXPECT_EQ(SensorSaveAutoState(s111.cam(), 1), nullptr);
}

TEST(S111, FlashWhiteBalance) {
    FileCamera s111(kS111);
    auto list = std::make_unique<zi_regList_t>();
    // Full readout already: nothing to do.
    EXPECT_TRUE(SensorSetFlashWhiteBalance(s111.cam(), 1, 1, 2.0f, 3.0f, list.get()));
    // Having nothing to do counts as success with an empty list, not as a failure.
    EXPECT_EQ(list->count, 0);

    // 0x0011 sets skip 1 and bin 1 in both directions, so the readout is no longer full and the
    // calls below have something to undo.
    s111.camera->set("COL_MODE", 0x0011);
    s111.camera->set("ROW_MODE", 0x0011);
    // With 0 as the second argument the call leaves the reduced readout as it is and queues
    // nothing.
    EXPECT_TRUE(SensorSetFlashWhiteBalance(s111.cam(), 0, 1, 2.0f, 3.0f, list.get()));
    EXPECT_EQ(list->count, 0);

    // Lamp 1: one frame's shutter (blanking 25 + 1536 + 1) and gains of minimum 1.5 x 2, 1.5 and
    // 1.5 x 3, in gain group 2's codes: 24 (3.0), 12 (1.5), 0x40 | 18 (2 x 18 x 0.125 = 4.5).
    EXPECT_TRUE(SensorSetFlashWhiteBalance(s111.cam(), 1, 1, 2.0f, 3.0f, list.get()));
    // The readout fields come first, then the shutter, then the gains. The high shutter word is
    // queued as 0 together with the low one, so a value left there cannot lengthen the exposure
    // beyond 1562 rows. Both greens stay at the minimum gain of 1.5, because the two ratios passed
    // in apply to red and blue.
    const std::vector<Queued> lamp = {
        {"COL_MODE", "COL_SKIP", 0},     {"COL_MODE", "COL_BIN", 0},   {"ROW_MODE", "ROW_SKIP", 0},
        {"ROW_MODE", "ROW_BIN", 0},      {"INTEG_TIME_REG", "", 1562}, {"SHUTTER_WIDTH_HI", "", 0},
        {"RED_GAIN_REG", "", 24},        {"GREEN1_GAIN_REG", "", 12},  {"GREEN2_GAIN_REG", "", 12},
        {"BLUE_GAIN_REG", "", 0x40 | 18}};
    EXPECT_EQ(queued(*list), lamp);

    // Lamp 0: the shutter rescaled to the longer rows of the full readout, then the readout.
    list->count = 0;
    // 2048 columns with skip 1 leave 1024, so the sensor record now agrees with the reduced
    // readout from which the shutter is rescaled.
    s111.cam()->sensor->width = 1024;
    EXPECT_TRUE(SensorSetFlashWhiteBalance(s111.cam(), 1, 0, 2.0f, 3.0f, list.get()));
    const std::vector<Queued> entries = queued(*list);
    // The checks below index up to entry 6, so a shorter list has to stop the test before they
    // run.
    ASSERT_EQ(entries.size(), 7u);
    // Longer rows need fewer of them for the same exposure, so the new value must lie below the
    // old 0x0619 and above zero. The exact number is left open.
    EXPECT_EQ(entries[0].reg, "INTEG_TIME_REG");
    EXPECT_LT(entries[0].value, 0x0619);
    EXPECT_GT(entries[0].value, 0);
    EXPECT_EQ(entries[1], (Queued{"SHUTTER_WIDTH_HI", "", 0}));
    // The position of the delay register is checked here, not its value.
    EXPECT_EQ(entries[2].reg, "SHUTTER_DELAY_REG");
    EXPECT_EQ(entries[3], (Queued{"COL_MODE", "COL_SKIP", 0}));
    EXPECT_EQ(entries[6], (Queued{"ROW_MODE", "ROW_BIN", 0}));
    // The registers set up through set() do not count as writes, so an empty list shows that the
    // calls above did nothing but queue.
    EXPECT_TRUE(s111.camera->writes.empty());
}

TEST(S111, FlashBits) {
    // Order is part of the expectation. Switching on sets the strobe fields before SNAPSHOT_MODE,
    // and switching off clears SNAPSHOT_MODE before the restart. Lamp 3 is not symmetric:
    // switching it on queues nothing, but switching it off queues the same entries as lamp 1.
    const struct {
        bool on;
        uint32_t lamp;
        std::vector<Queued> expected;
    } cases[] = {
        {true,
         1,
         {{"READ_MODE_1", "STROBE_ENABLE", 1},
          {"READ_MODE_1", "STROBE_WIDTH", 0},
          {"READ_MODE_1", "STROBE_OVERRIDE", 0},
          {"READ_MODE_1", "SNAPSHOT_MODE", 1}}},
        {true,
         2,
         {{"READ_MODE_1", "STROBE_ENABLE", 0},
          {"READ_MODE_1", "STROBE_OVERRIDE", 1},
          {"READ_MODE_1", "SNAPSHOT_MODE", 1}}},
        {false,
         1,
         {{"READ_MODE_1", "SNAPSHOT_MODE", 0},
          {"READ_MODE_1", "STROBE_OVERRIDE", 0},
          {"RESTART_REG", "", 1}}},
        {false,
         3,
         {{"READ_MODE_1", "SNAPSHOT_MODE", 0},
          {"READ_MODE_1", "STROBE_OVERRIDE", 0},
          {"RESTART_REG", "", 1}}},
        {true, 0, {}},
        {false, 0, {}},
        {true, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " lamp " << c.lamp);
        FileCamera s111(kS111);
        auto list = std::make_unique<zi_regList_t>();
        // Lamp values that queue nothing still return true.
        EXPECT_TRUE(SensorSetFlash(s111.cam(), c.on, c.lamp, list.get()));
        EXPECT_EQ(queued(*list), c.expected);
    }
}

TEST(S111, StillGrabAttempts) {
    // The fake camera fills a good frame with the number of the grab, counted from 1. In the
    // fourth case grab 1 is dropped and grab 2 fails, so grabs 3 and 4 land in the buffer. In the
    // fifth the flash frame of the first pair fails and that of the second succeeds although grab
    // 3 failed, which leaves 4 and 6.
    const struct {
        uint8_t flashMode;
        std::vector<uint16_t> grabs;
        int32_t result;
        uint8_t good;
        int grabsMade;
        uint8_t first, second; // the bytes of the two frames in the buffer
    } cases[] = {
        // Count 2 with every grab failing: 11 attempts (and the dropped first frame), result 1.
        {0, {}, 1, 0, 12, 0, 0},
        {1, {}, 1, 0, 22, 0, 0},
        {2, {}, 1, 0, 22, 0, 0},
        // The first frame is dropped; a failed attempt keeps the position.
        {0, {0, ZI_GRAB_READ_ERROR, 0, 0}, 0, 2, 4, 3, 4},
        // Each flash attempt grabs a frame, then the flash frame, which counts.
        {1, {0, ZI_GRAB_READ_ERROR, ZI_GRAB_READ_ERROR, 0, 0, 0}, 0, 2, 6, 4, 6},
        // One good frame of two is enough for success.
        {0, {0, 0}, 0, 1, 12, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flash " << +c.flashMode << " grabs " << c.grabs.size());
        FileCamera s111(kS111);
        // When the scripted results run out, further grabs fail, so an empty script means that no
        // grab succeeds.
        s111.camera->grabResults.assign(c.grabs.begin(), c.grabs.end());
        // Two frames of four bytes, zeroed so that a position no grab filled reads 0.
        std::vector<uint8_t> buffer(2 * 4, 0);
        // Starts at a count no case expects, so a call that leaves it untouched is noticed.
        uint8_t good = 9;
        EXPECT_EQ(SensorGrabStillFrames(s111.cam(), buffer.data(), 4, c.flashMode, 2, &good),
                  c.result);
        EXPECT_EQ(good, c.good);
        EXPECT_EQ(s111.camera->grabs, c.grabsMade);
        EXPECT_EQ(buffer[0], c.first);
        EXPECT_EQ(buffer[4], c.second);
    }
}

// Each flash attempt arms the strobe in snapshot mode, restarts one frame and leaves snapshot
// mode again.
TEST(S111, FlashAttemptWritesAroundTheSnapshotFrame) {
    FileCamera s111(kS111);
    // One attempt takes two grabs, the ordinary frame and then the flash frame.
    s111.camera->grabResults = {0, 0};
    std::vector<uint8_t> buffer(4);
    uint8_t good = 0;
    EXPECT_EQ(SensorGrabStillFrames(s111.cam(), buffer.data(), 4, 1, 1, &good), 0);
    EXPECT_EQ(good, 1);
    const uint8_t readMode1 = FindSensorRegister(s111.cam(), "READ_MODE_1")->reg_addr;
    const uint8_t restart = FindSensorRegister(s111.cam(), "RESTART_REG")->reg_addr;
    std::vector<std::pair<uint8_t, uint16_t>> writes;
    for (const fake::RegisterWrite& w : s111.camera->writes)
        writes.emplace_back(w.addr, w.value);
    // A field write sends the whole register, even when the field already has its value. From
    // 0x4006, STROBE_ENABLE gives 0x4206, clearing the width and the override changes nothing, and
    // SNAPSHOT_MODE gives 0x4306. After the restart, leaving snapshot mode returns to 0x4206: the
    // strobe enable bit stays set.
    const std::vector<std::pair<uint8_t, uint16_t>> expected = {
        {readMode1, 0x4206}, {readMode1, 0x4206}, {readMode1, 0x4206}, {readMode1, 0x4306},
        {restart, 1},        {readMode1, 0x4206}, {readMode1, 0x4206}, {restart, 1}};
    EXPECT_EQ(writes, expected);
}

} // namespace
