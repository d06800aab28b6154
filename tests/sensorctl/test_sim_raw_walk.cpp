// Families 9, 7, 11, 4, 3, 17, 13, 2 and 1 against their simulated boards through the driver
// layer: a seeded random walk over the fields that set size and
// format, each write either flagged for confirmation or followed by host and board agreeing.
#include "raw_board_files.h"

#include <gtest/gtest.h>

namespace {

using namespace raw_board;

// After every write either the check asked for a confirmation (refused here, as a user who
// says no) or host and board agree and two frames arrive whole.
TEST_P(SimRaw, SeededRandomWalkKeepsHostAndBoardTogether) {
    const BoardFile& f = GetParam();
    for (const auto& [reg, value] : f.walkStart)
        write(reg, value);
    ASSERT_TRUE(hostAndBoardAgree());

    unsigned seed = 28;
    for (const char* c = f.file; *c != '\0'; ++c)
        seed = seed * 31 + static_cast<unsigned char>(*c);
    const zi::testsupport::WalkResult walked = walk(f.walk, seed, f.walk.size() > 1 ? 160 : 20);
    // The walk went through many sizes (family 1 has two).
    EXPECT_GE(walked.sizes.size(), f.walk.size() > 1 ? 15u : 2u);
    if (f.walkAsks) {
        EXPECT_GT(walked.refused, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(NineFiles, SimRaw, ::testing::ValuesIn(kFiles), FileTestName);

} // namespace
