// Families 9 and 7 on their simulated boards: still frames in every flash mode, the flash state
// entered and left with every saved register back as before, and reduced read-out for each
// pair of skip bits.
#include "sim_board_session.h"
#include <sensorctl/family_s109.h>
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>

#include "sim/output_model.h"
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class SimStills : public ::testing::TestWithParam<const char*>,
                  protected zi::testsupport::SimBoardSession {
protected:
    void SetUp() override {
        open(GetParam());
        // Small frames: the stills are read whole each time.
        write("COL_WINDOW_SIZE_REG", 319);
        write("ROW_WINDOW_SIZE_REG", 239);
    }
    void TearDown() override { close(); }
};

// Flash modes 1 and 2 take one snapshot per try: a discarded frame, the flash on, the restart
// that triggers the snapshot, the still, the flash off. Mode 0 discards one frame, then grabs.
TEST_P(SimStills, StillsInEachFlashMode) {
    const uint32_t frameBytes = cam->sensor->bufferSize;
    std::vector<uint8_t> stills(3 * static_cast<size_t>(frameBytes));
    const struct {
        uint8_t mode, count;
        uint64_t frames; // frames the board sent
        unsigned lit;    // frames the strobe lit
    } cases[] = {
        {0, 1, 2, 0},
        {0, 3, 4, 0},
        {1, 2, 4, 2}, // a discarded frame and a snapshot per still
        {2, 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flash mode " << int{c.mode} << ", " << int{c.count});
        const uint64_t sentBefore = board->framesSent();
        const unsigned litBefore = strobe().litFrames;
        uint8_t good = 0;
        EXPECT_EQ(SensorGrabStillFrames(cam, stills.data(), frameBytes, c.mode, c.count, &good), 0);
        EXPECT_EQ(good, c.count);
        EXPECT_EQ(board->framesSent() - sentBefore, c.frames);
        EXPECT_EQ(strobe().litFrames - litBefore, c.lit);
        // The flash is off again and the sensor streams freely.
        EXPECT_FALSE(strobe().forcedOn);
        EXPECT_EQ(board->sensorRegister("READ_MODE_1") & 0x0900, 0); // snapshot, override
        EXPECT_EQ(board->sensorRegister("RESTART_REG"), 0);          // the restart clears itself
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
    }
}

// In snapshot mode the sensor sends a frame only after a restart.
TEST_P(SimStills, SnapshotFramesOnlyAfterTheRestart) {
    ASSERT_TRUE(SensorSetFlash(cam, true, 1, nullptr));
    EXPECT_EQ(board->sensorRegister("READ_MODE_1") & 0x0F00, 0x0300); // snapshot, strobe enable
    expectNoFrames();
    SetBitfieldByName(cam, "RESTART_REG", "", 1);
    std::vector<uint8_t> frame;
    EXPECT_EQ(grab(frame), 0);
    EXPECT_EQ(strobe().litFrames, 1u);
    expectNoFrames();
    ASSERT_TRUE(SensorSetFlash(cam, false, 1, nullptr));
    ASSERT_TRUE(grabTwoFrames());
    EXPECT_EQ(strobe().litFrames, 1u);
}

TEST_P(SimStills, EveryGrabFailing) {
    // A trailer shorter than a packet ends each frame with a short packet, so a frame that comes
    // short costs its own try and no more (with a trailer that fills its packet the stream is
    // out of step after it, and the next grab drops a frame to find the boundary again).
    close();
    zi::sim::BoardConfig config;
    config.frameFormat.trailerSize = 32;
    open(GetParam(), config);
    write("COL_WINDOW_SIZE_REG", 319);
    write("ROW_WINDOW_SIZE_REG", 239);
    const uint32_t frameBytes = cam->sensor->bufferSize;
    std::vector<uint8_t> stills(2 * static_cast<size_t>(frameBytes));
    board->injectShortFrames(-1);
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int{mode});
        const uint64_t sentBefore = board->framesSent();
        uint8_t good = 9;
        const int32_t result =
            SensorGrabStillFrames(cam, stills.data(), frameBytes, mode, 2, &good);
        EXPECT_EQ(result, ZI_GRAB_SHORT_FRAME);
        EXPECT_EQ(good, 0);
        // 5 x 2 + 1 tries: a discarded frame and a still in each with a flash, one discarded
        // frame in all without.
        EXPECT_EQ(board->framesSent() - sentBefore, mode == 0 ? 12u : 22u);
    }
    board->injectShortFrames(0);
    // An unknown flash mode is refused before any grab.
    const uint64_t sentBefore = board->framesSent();
    uint8_t good = 9;
    EXPECT_EQ(SensorGrabStillFrames(cam, stills.data(), frameBytes, 3, 1, &good), ZI_CAMERA_ERROR);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(board->framesSent(), sentBefore);
}

// Entering the flash state from a reduced read-out and restoring the state saved before puts
// back every register the flash white balance wrote, the amplifiers' bias included.
TEST_P(SimStills, FlashStateRoundTrip) {
    write("READ_MODE_2", 0x0018); // reduced read-out: both 2x skips
    ASSERT_TRUE(SensorIsReducedReadout(cam));
    ASSERT_TRUE(hostAndBoardAgree());
    const std::vector<std::string> saved = {
        "READ_MODE_1",   "READ_MODE_2",     "INTEG_TIME_REG",  "RED_GAIN_REG",
        "BLUE_GAIN_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG", "DAC_CONTROL_2_REG"};
    std::map<std::string, uint16_t> before;
    for (const std::string& reg : saved)
        before[reg] = board->sensorRegister(reg);
    const uint32_t width = cam->sensor->width;
    const uint32_t height = cam->sensor->height;

    for (uint32_t lamp : {0u, 1u}) {
        SCOPED_TRACE(lamp);
        std::unique_ptr<sensorctl::SavedAutoState> state = SensorSaveAutoState(cam, 1);
        ASSERT_TRUE(state);
        auto list = std::make_unique<zi_regList_t>();
        ASSERT_TRUE(SensorSetFlashWhiteBalance(cam, 1, lamp, 1.5f, 0.75f, list.get()));
        applyList(*list);
        // Full read-out of the 320 x 240 window.
        EXPECT_EQ(cam->sensor->width, 320u);
        EXPECT_EQ(cam->sensor->height, 240u);
        EXPECT_FALSE(SensorIsReducedReadout(cam));
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
        // The first family 7 sensors (description version 0) need the bias at 0.
        const bool family7 = cam->sensor->sensorType == ZI_S107;
        EXPECT_EQ(board->sensorRegister("DAC_CONTROL_2_REG"),
                  family7 ? 0 : before["DAC_CONTROL_2_REG"]);
        if (lamp != 0) {
            EXPECT_NE(board->sensorRegister("INTEG_TIME_REG"), before["INTEG_TIME_REG"]);
            EXPECT_NE(board->sensorRegister("RED_GAIN_REG"),
                      board->sensorRegister("BLUE_GAIN_REG"));
        }

        ASSERT_TRUE(SensorRestoreAutoState(cam, *state, list.get()));
        applyList(*list);
        for (const std::string& reg : saved)
            EXPECT_EQ(board->sensorRegister(reg), before[reg]) << reg;
        EXPECT_EQ(cam->sensor->width, width);
        EXPECT_EQ(cam->sensor->height, height);
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
    }
}

TEST_P(SimStills, ReducedReadoutForEachSkipPair) {
    const struct {
        uint16_t readMode1, readMode2;
        bool reduced;
    } cases[] = {
        {0x0000, 0x0018, true},  {0x000C, 0x0000, true},  {0x0030, 0x0000, true},
        {0x0000, 0x0010, false}, {0x0004, 0x0008, false}, {0x0014, 0x0000, false},
        {0x0024, 0x0000, false}, {0x0000, 0x0000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.readMode1 << " " << c.readMode2);
        write("READ_MODE_1", c.readMode1);
        write("READ_MODE_2", c.readMode2);
        EXPECT_EQ(SensorIsReducedReadout(cam), c.reduced);
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
    }
}

INSTANTIATE_TEST_SUITE_P(Families9And7, SimStills,
                         ::testing::Values("ZI-S109.sdat", "ZI-S107.sdat"),
                         [](const auto& info) { return std::string(info.param).substr(3, 4); });

} // namespace
