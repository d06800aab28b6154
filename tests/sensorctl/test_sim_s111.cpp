// Family 12 (ZI-S111) against its simulated board through the driver layer: every window, skip,
// binning and dark-pixel write made the way the document makes it leaves the host's geometry
// equal to what the board streams; stills with the strobe, the saved state and the board
// fix-ups on the board.
#include "sim_board_session.h"

#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using zi::testsupport::BoardStep;
using zi::testsupport::WalkField;

constexpr const char* kS111 = "ZI-S111.sdat";
constexpr uint16_t FC = REGCHG_FORMAT_CHANGE;
constexpr uint16_t WC = REGCHG_WARN_UNSUPPORTED_COMBINATION;
constexpr uint16_t WV = REGCHG_WARN_UNSUPPORTED_VALUE;
constexpr uint16_t NO = REGCHG_NO_OUTPUT;
constexpr uint16_t AFTER = REGCHG_APPLY_AFTER_WRITE;

class SimS111 : public ::testing::Test, protected zi::testsupport::SimBoardSession {
protected:
    void SetUp() override { open(kS111); }
    void TearDown() override { close(); }

    // Small frames for the tests that grab many.
    void smallWindow() {
        write("COL_WINDOW_SIZE_REG", 319);
        write("ROW_WINDOW_SIZE_REG", 239);
    }

    std::map<std::string, uint16_t> boardRegisters(const std::vector<std::string>& names) const {
        std::map<std::string, uint16_t> values;
        for (const std::string& name : names)
            values[name] = board->sensorRegister(name);
        return values;
    }
};

// Sizes worked out by hand: ceil((window + 1) / (2 (skip + 1))) x 2, plus 36, 20 or 12 dark
// columns by the column binning, plus blanking + 1 dark rows, at most 16.
const BoardStep kSteps[] = {
    {"COL_WINDOW_SIZE_REG", "", 1279, FC, 1280, 1536, ZI_BAYER_12},
    {"ROW_WINDOW_SIZE_REG", "", 999, FC, 1280, 1000},
    {"COL_MODE", "COL_SKIP", 1, FC, 640, 1000},
    {"ROW_MODE", "ROW_SKIP", 2, FC, 640, 334},
    {"READ_MODE_1", "SHOW_DARK_COLS", 1, FC, 676, 334},
    {"COL_MODE", "COL_BIN", 2, FC, 652, 334},
    {"READ_MODE_2", "SHOW_DARK_ROWS", 1, FC, 652, 350},
    {"VERT_BLANK_REG", "", 3, FC, 652, 338},
    {"ROW_MODE", "", 0x0010, FC, 652, 1004},
    {"ROW_MODE", "ROW_BIN", 3, 0, 652, 1004},
    {"READ_MODE_1", "SHOW_DARK_COLS", 0, FC, 640, 1004},
    {"READ_MODE_2", "SHOW_DARK_ROWS", 0, FC, 640, 1000},
    {"COL_MODE", "COL_SKIP", 0, FC, 1280, 1000},
    // 1280 x 4096 pixels of two bytes exceed one transfer; a zero shutter is no exposure.
    {.reg = "ROW_WINDOW_SIZE_REG",
     .field = "",
     .value = 4095,
     .flags = FC | WC,
     .width = 1280,
     .height = 1000,
     .refuse = true},
    {.reg = "INTEG_TIME_REG",
     .field = "",
     .value = 0,
     .flags = WV,
     .width = 1280,
     .height = 1000,
     .refuse = true},
    {"CONTROL_MODE_REG", "CHIP_ENABLE", 0, NO, 0, 0},
    {"CONTROL_MODE_REG", "CHIP_ENABLE", 1, AFTER, 1280, 1000},
    {"READ_MODE_1", "SNAPSHOT_MODE", 1, NO, 0, 0},
    {"READ_MODE_1", "SNAPSHOT_MODE", 0, AFTER, 1280, 1000},
    {"RESET_REG", "RESET", 1, NO, 0, 0},
    {"RESET_REG", "RESET", 0, 69, 2048, 1536, ZI_BAYER_12},
};

TEST_F(SimS111, TableOfWritesKeepsHostAndBoardTogether) {
    EXPECT_EQ(cam->sensor->width, 2048u);
    EXPECT_EQ(cam->sensor->height, 1536u);
    runSteps(kSteps);
    // The reset left every register at its default.
    EXPECT_EQ(board->sensorRegister("COL_MODE"), 0);
    EXPECT_EQ(board->sensorRegister("READ_MODE_1"), GetRegisterDefault(cam, "READ_MODE_1"));
}

const WalkField kWalkFields[] = {
    {"COL_WINDOW_SIZE_REG", "", 63, 799},    {"ROW_WINDOW_SIZE_REG", "", 63, 599},
    {"COL_MODE", "COL_SKIP", 0, 7},          {"COL_MODE", "COL_BIN", 0, 3},
    {"ROW_MODE", "ROW_SKIP", 0, 7},          {"ROW_MODE", "ROW_BIN", 0, 3},
    {"READ_MODE_1", "SHOW_DARK_COLS", 0, 1}, {"READ_MODE_2", "SHOW_DARK_ROWS", 0, 1},
    {"VERT_BLANK_REG", "", 0, 40},           {"INTEG_TIME_REG", "", 0, 2},
};

TEST_F(SimS111, SeededRandomWalkKeepsHostAndBoardTogether) {
    write("COL_WINDOW_SIZE_REG", 799);
    write("ROW_WINDOW_SIZE_REG", 599);
    const zi::testsupport::WalkResult walked = walk(kWalkFields, 12, 300);
    // The walk went through both kinds of writes.
    EXPECT_GT(walked.refused, 0);
    EXPECT_LT(walked.refused, 300 / 2);
    EXPECT_GE(walked.sizes.size(), 30u);
}

// A still with the strobe: full readout for the flash, one snapshot frame per attempt with the
// strobe fired, and the saved state restored as it was.
TEST_F(SimS111, FlashStillAndRestoredState) {
    const std::vector<std::string> saved = {"INTEG_TIME_REG",  "SHUTTER_WIDTH_HI", "RED_GAIN_REG",
                                            "GREEN1_GAIN_REG", "GREEN2_GAIN_REG",  "BLUE_GAIN_REG",
                                            "ROW_MODE",        "COL_MODE",         "READ_MODE_1"};
    for (uint32_t lamp : {1u, 2u}) {
        SCOPED_TRACE(lamp);
        write("COL_MODE", 0x0001);
        write("ROW_MODE", 0x0001);
        write("RED_GAIN_REG", 0x0010);
        ASSERT_TRUE(SensorIsReducedReadout(cam));
        EXPECT_EQ(cam->sensor->width, 1024u);
        EXPECT_EQ(cam->sensor->height, 768u);
        const std::map<std::string, uint16_t> before = boardRegisters(saved);

        std::unique_ptr<sensorctl::SavedAutoState> state = SensorSaveAutoState(cam, 1);
        ASSERT_TRUE(state);
        auto list = std::make_unique<zi_regList_t>();
        ASSERT_TRUE(SensorSetFlashWhiteBalance(cam, 1, lamp, 1.0f, 1.0f, list.get()));
        applyList(*list);
        EXPECT_EQ(cam->sensor->width, 2048u);
        EXPECT_EQ(cam->sensor->height, 1536u);
        EXPECT_EQ(board->sensorRegister("INTEG_TIME_REG"), 25 + 1536 + 1);
        ASSERT_TRUE(hostAndBoardAgree());

        const unsigned flashesBefore = strobe().litFrames;
        const uint32_t frameBytes = cam->sensor->bufferSize;
        std::vector<uint8_t> stills(2 * static_cast<size_t>(frameBytes));
        uint8_t good = 0;
        EXPECT_EQ(SensorGrabStillFrames(cam, stills.data(), frameBytes, static_cast<uint8_t>(lamp),
                                        2, &good),
                  0);
        EXPECT_EQ(good, 2);
        EXPECT_EQ(strobe().litFrames - flashesBefore, 2u);
        EXPECT_EQ(GetBitfieldValue(cam, "READ_MODE_1", "SNAPSHOT_MODE", false), 0);
        EXPECT_EQ(GetBitfieldValue(cam, "READ_MODE_1", "STROBE_OVERRIDE", false), 0);
        EXPECT_EQ(board->sensorRegister("RESTART_REG"), 0);
        ASSERT_TRUE(grabTwoFrames()); // video again

        ASSERT_TRUE(SensorRestoreAutoState(cam, *state, list.get()));
        applyList(*list);
        for (const auto& [name, value] : boardRegisters(saved)) {
            // The strobe bits the still set are part of READ_MODE_1 and go back with it.
            EXPECT_EQ(value, before.at(name)) << name;
        }
        EXPECT_EQ(cam->sensor->width, 1024u);
        EXPECT_EQ(cam->sensor->height, 768u);
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
    }
}

// Count 2 with every grab failing: 11 attempts, each restarting one snapshot frame and leaving
// snapshot mode again (two RESTART_REG writes), result 1; afterwards the video runs.
TEST_F(SimS111, StillAttemptsWhenEveryGrabFails) {
    smallWindow();
    board->injectBadSignatures(-1);
    board->startRequestLog();
    const uint32_t frameBytes = cam->sensor->bufferSize;
    std::vector<uint8_t> stills(2 * static_cast<size_t>(frameBytes));
    uint8_t good = 9;
    EXPECT_EQ(SensorGrabStillFrames(cam, stills.data(), frameBytes, 1, 2, &good), 1);
    EXPECT_EQ(good, 0);
    const uint8_t restart = FindSensorRegister(cam, "RESTART_REG")->reg_addr;
    int restarts = 0;
    for (const zi::sim::LoggedRequest& r : board->takeRequestLog()) {
        const bool write = r.request == 0xFB || r.request == 0xF1;
        if (write && (r.value & 0xFF) == restart)
            ++restarts;
    }
    EXPECT_EQ(restarts, 22);
    board->injectBadSignatures(0);
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());
}

// File > Default on a KOTA2 board: the defaults, then the board's fix-ups through the document.
TEST_F(SimS111, Kota2FixupsTakeTheLastRowsOff) {
    write("ROW_WINDOW_SIZE_REG", 1535);
    auto list = std::make_unique<zi_regList_t>();
    ASSERT_TRUE(SensorBoardFixups(cam, list.get()));
    ASSERT_EQ(list->count, 2);
    applyList(*list);
    EXPECT_EQ(board->sensorRegister("ROW_WINDOW_SIZE_REG"), 1533);
    EXPECT_NE(board->sensorRegister("PIXEL_CLOCK_CONTROL") & 0x8000, 0);
    EXPECT_EQ(cam->sensor->width, 2048u);
    EXPECT_EQ(cam->sensor->height, 1534u);
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());
}

class SimS111Tundra : public ::testing::Test, protected zi::testsupport::SimBoardSession {
protected:
    void SetUp() override {
        zi::sim::BoardConfig tundra;
        tundra.productId = zi::sim::kProductTundra;
        open(kS111, tundra);
    }
    void TearDown() override { close(); }
};

TEST_F(SimS111Tundra, NoFixupsOnOtherBoards) {
    auto list = std::make_unique<zi_regList_t>();
    ASSERT_TRUE(SensorBoardFixups(cam, list.get()));
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(board->sensorRegister("ROW_WINDOW_SIZE_REG"), 1535);
    EXPECT_EQ(board->sensorRegister("PIXEL_CLOCK_CONTROL"), 0);
    EXPECT_EQ(cam->sensor->height, 1536u);
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());
}

} // namespace
