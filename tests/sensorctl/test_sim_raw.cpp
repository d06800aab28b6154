// Families 9, 7, 11, 4, 3, 17, 13, 2 and 1 against their simulated boards through the driver
// layer: every register write of a table made the way the
// document makes it leaves the host's geometry equal to what the board streams, and whole frames
// arrive with the error check on.
#include "raw_board_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

namespace {

using namespace raw_board;
using zi::sim::StreamLayout;

TEST_P(SimRaw, TableOfWritesKeepsHostAndBoardTogether) {
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());
    const BoardFile& f = GetParam();
    int index = 0;
    for (const Step& step : f.steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++ << ": " << step.reg << " = 0x"
                                        << std::hex << step.value);
        const Expected& e = f.second ? step.second : step.first;
        EXPECT_EQ(write(step.reg, step.value), e.flags);
        if (e.width == 0) {
            expectNoFrames();
            continue;
        }
        EXPECT_EQ(cam->sensor->width, e.width);
        EXPECT_EQ(cam->sensor->height, e.height);
        if (step.imageType != 0) {
            EXPECT_EQ(cam->sensor->imageType, step.imageType);
            EXPECT_EQ(cam->sensor->zoomFactor, step.zoom);
        }
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
    }
    // The reset at the end left every register at its default.
    for (const char* reg : {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "READ_MODE_REG",
                            "READ_MODE_1", "READ_MODE_2", "READ_MODE_B", "OUTPUT_CTRL"}) {
        if (SensorHasRegister(cam, reg)) {
            EXPECT_EQ(board->sensorRegister(reg), GetRegisterDefault(cam, reg)) << reg;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NineFiles, SimRaw, ::testing::ValuesIn(kFiles), FileTestName);

} // namespace
