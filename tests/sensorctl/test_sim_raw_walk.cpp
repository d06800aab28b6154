// Families 9, 7, 11, 4, 3, 17, 13, 2 and 1 against their simulated boards through the driver
// layer: a seeded random walk over the fields that set size and
// format, each write either flagged for confirmation or followed by host and board agreeing.
#include "raw_board_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

namespace {

using namespace raw_board;
using zi::sim::StreamLayout;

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
    std::mt19937 random(seed);
    int refused = 0;
    std::set<std::pair<uint32_t, uint32_t>> sizes;
    const int steps = f.walk.size() > 1 ? 160 : 20;
    for (int step = 0; step < steps; ++step) {
        const WalkField& w = f.walk[random() % f.walk.size()];
        const uint16_t value = static_cast<uint16_t>(w.low + random() % (w.high - w.low + 1u));
        SCOPED_TRACE(testing::Message()
                     << "step " << step << ": " << w.reg << "." << w.field << " = " << value);
        const zi_sensor_t before = *cam->sensor;
        const StreamLayout layout = board->streamLayout();
        const uint16_t flags =
            *w.field == '\0' ? write(w.reg, value, true) : writeField(w.reg, w.field, value, true);
        if (flags & zi::testsupport::kConfirmations) {
            ++refused;
            EXPECT_EQ(std::memcmp(&before, cam->sensor, sizeof before), 0);
            expectSameLayout(layout, board->streamLayout());
            continue;
        }
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
        sizes.emplace(cam->sensor->width, cam->sensor->height);
    }
    // The walk went through many sizes (family 1 has two).
    EXPECT_GE(sizes.size(), f.walk.size() > 1 ? 15u : 2u);
    if (f.walkAsks) {
        EXPECT_GT(refused, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(NineFiles, SimRaw, ::testing::ValuesIn(kFiles), FileTestName);

} // namespace
