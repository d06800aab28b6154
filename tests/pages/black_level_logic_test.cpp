// The black level page's arithmetic: the calibration codec, the black window of each family and
// the seek fed with measurements.
#include "pages/black_level_logic.h"

#include "zidlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zi::pages {
namespace {

TEST(BlackOffsetCodec, EncodesNineBitTwosComplementAndClampsToTheOfferedRange) {
    struct Case {
        int offset;
        uint16_t encoded;
    };
    const Case cases[] = {{0, 0x000},    {1, 0x001},   {127, 0x07F},  {-1, 0x1FF},
                          {-127, 0x181}, {300, 0x07F}, {-300, 0x181}, {-128, 0x181}};
    for (const Case& c : cases)
        EXPECT_EQ(EncodeBlackOffset(c.offset), c.encoded) << c.offset;
    EXPECT_EQ(DecodeBlackOffset(0x181), -127);
    EXPECT_EQ(DecodeBlackOffset(0x1FF), -1);
    EXPECT_EQ(DecodeBlackOffset(0x07F), 127);
    // 300 written unclamped would read back as -212.
    EXPECT_EQ(DecodeBlackOffset(EncodeBlackOffset(300)), 127);
    EXPECT_EQ(ClampBlackFrames(-5), 0);
    EXPECT_EQ(ClampBlackFrames(1000), 256);
    EXPECT_EQ(ClampBlackFrames(7), 7);
}

TEST(BlackOffsetCodec, AveragesAreNamedByChannel) {
    // Lower-row even, upper-row odd, lower-row odd, upper-row even.
    const BlackAverages a = BlackAveragesFromPipe(11, 22, 33, 44);
    EXPECT_EQ(a.Of(BlackChannel::G1), 11);
    EXPECT_EQ(a.Of(BlackChannel::G2), 22);
    EXPECT_EQ(a.Of(BlackChannel::R), 33);
    EXPECT_EQ(a.Of(BlackChannel::B), 44);
    EXPECT_EQ(a.Mean(), (11 + 22 + 33 + 44) / 4);
}

std::vector<std::string> writesOf(const BlackWindowPlan& plan) {
    std::vector<std::string> out;
    for (const BlackWindowWrite& w : plan.window)
        out.push_back(std::string(w.reg) + "=" + std::to_string(w.value));
    for (const RegisterBitfield& f : plan.skipFields)
        out.push_back(std::string(f.reg) + "." + f.bitfield + "=0");
    return out;
}

TEST(BlackWindowPlan, EachFamilyWritesItsWindowThenClearsItsSkips) {
    const auto s107 = PlanBlackWindow(ZI_S107, 0x04FF, 0x03FF);
    ASSERT_TRUE(s107);
    EXPECT_EQ(writesOf(*s107),
              (std::vector<std::string>{
                  "COL_WINDOW_SIZE_REG=1311", "ROW_WINDOW_SIZE_REG=1053", "ROW_WINDOW_START_REG=0",
                  "COL_WINDOW_START_REG=0", "READ_MODE_2.ROW_SKIP=0", "READ_MODE_2.COLUMN_SKIP=0",
                  "READ_MODE_1.ROW_SKIP_4=0", "READ_MODE_1.COLUMN_SKIP_4=0",
                  "READ_MODE_1.ROW_SKIP_8=0", "READ_MODE_1.COLUMN_SKIP_8=0"}));
    EXPECT_EQ(writesOf(*PlanBlackWindow(ZI_S109, 100, 100))[6], "READ_MODE_1.ROW_SKIP_4=0");

    const auto s108 = PlanBlackWindow(ZI_S108, 0x0500, 0x0400);
    ASSERT_TRUE(s108);
    EXPECT_EQ(writesOf(*s108),
              (std::vector<std::string>{
                  "COL_WINDOW_SIZE_REG=1312", "ROW_WINDOW_SIZE_REG=1054", "ROW_WINDOW_START_REG=0",
                  "COL_WINDOW_START_REG=0", "READ_MODE_A.ROW_SKIP=0", "READ_MODE_A.COLUMN_SKIP=0",
                  "READ_MODE_B.ROW_SKIP=0", "READ_MODE_B.COLUMN_SKIP=0",
                  "READ_MODE_B.ROW_SKIP_4X=0", "READ_MODE_B.COLUMN_SKIP_4X=0"}));

    // Family 3 adds 22 columns and 19 rows and has no skips to clear.
    const auto s104 = PlanBlackWindow(ZI_S104, 639, 479);
    ASSERT_TRUE(s104);
    EXPECT_EQ(writesOf(*s104),
              (std::vector<std::string>{"COL_WINDOW_SIZE_REG=662", "ROW_WINDOW_SIZE_REG=497",
                                        "ROW_WINDOW_START_REG=0", "COL_WINDOW_START_REG=0"}));
    EXPECT_FALSE(PlanBlackWindow(ZI_S110, 100, 100));
    EXPECT_FALSE(PlanBlackWindow(ZI_S111, 100, 100));
}

using Result = BlackLevelSeek::Result;

// A sensor whose dark level answers the offset linearly, clipped at 0, and a CAL_G1 that may
// keep a value of its own.
struct LinearDark {
    int black = 10;
    std::optional<int> stuckCalG1;
    int offset = 0;
    int level() const { return std::max(0, black + offset); }
};

// Runs the seek against the sensor, every measurement taken after the writes before it, up to
// `frames` measurements; returns the result and the number of measurements it took.
std::pair<Result, int> runSeek(BlackLevelSeek& seek, LinearDark& dark, int target,
                               int frames = 256) {
    seek.Start(target);
    for (int i = 1; i <= frames; ++i) {
        std::optional<int> readBack;
        if (seek.NeedsReadBack())
            readBack = dark.stuckCalG1.value_or(dark.offset);
        const BlackLevelSeek::Step step = seek.OnMeasurement(dark.level(), readBack);
        if (step.writeAll)
            dark.offset = *step.writeAll;
        if (step.result != Result::None)
            return {step.result, i};
    }
    return {Result::None, frames};
}

TEST(BlackLevelSeek, FindsTheTargetOrSaysWhyNot) {
    struct Case {
        const char* name;
        int black;
        std::optional<int> stuckCalG1;
        int target;
        Result result;
    };
    const Case cases[] = {
        {.name = "reachable", .black = 10, .stuckCalG1 = {}, .target = 40, .result = Result::Found},
        {.name = "above the +127 level",
         .black = 10,
         .stuckCalG1 = {},
         .target = 200,
         .result = Result::TooBig},
        {.name = "below the -127 level",
         .black = 150,
         .stuckCalG1 = {},
         .target = 5,
         .result = Result::TooSmall},
        {.name = "CAL_G1 keeps its value",
         .black = 10,
         .stuckCalG1 = 0,
         .target = 40,
         .result = Result::Error1},
        {.name = "CAL_G1 stops at +127",
         .black = 10,
         .stuckCalG1 = 127,
         .target = 40,
         .result = Result::Error2},
    };
    for (const Case& c : cases) {
        BlackLevelSeek seek;
        LinearDark dark{.black = c.black, .stuckCalG1 = c.stuckCalG1};
        const auto [result, frames] = runSeek(seek, dark, c.target);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_FALSE(seek.Running()) << c.name;
        if (c.result == Result::Found) {
            EXPECT_LE(std::abs(dark.level() - c.target), 1) << c.name;
            EXPECT_EQ(seek.Offset(), dark.offset);
        }
    }
}

TEST(BlackLevelSeek, JudgesOnlyFramesMeasuredAfterItsLastWrite) {
    BlackLevelSeek seek;
    seek.Start(40);
    const BlackLevelSeek::Step first = seek.OnMeasurement(10, std::nullopt);
    ASSERT_EQ(first.writeAll, std::optional<int>(127));
    // Frames already on their way show the old level: they are not taken for +127.
    for (int i = 0; i < BlackLevelSeek::kSettleMeasurements; ++i) {
        EXPECT_FALSE(seek.NeedsReadBack());
        const BlackLevelSeek::Step step = seek.OnMeasurement(10, std::nullopt);
        EXPECT_FALSE(step.writeAll);
        EXPECT_EQ(step.result, Result::None);
    }
    ASSERT_TRUE(seek.NeedsReadBack());
    EXPECT_EQ(seek.OnMeasurement(137, 127).writeAll, std::optional<int>(-127));
    EXPECT_EQ(seek.LevelAtPlus(), 137);
    // A level at -127 no lower than at +127: the offsets do not move the level.
    for (int i = 0; i < BlackLevelSeek::kSettleMeasurements; ++i)
        seek.OnMeasurement(0, std::nullopt);
    EXPECT_EQ(seek.OnMeasurement(137, -127).result, Result::Stable);
}

TEST(BlackLevelSeek, StepsPastTheRangeEndNotFound) {
    // A level that only ever rises with the offset but whose slope misleads the estimate.
    BlackLevelSeek seek;
    seek.Start(100);
    std::optional<int> offset;
    Result result = Result::None;
    int level = 0;
    int writes = 0;
    for (int i = 0; i < 2000 && result == Result::None; ++i) {
        std::optional<int> readBack;
        if (seek.NeedsReadBack())
            readBack = offset;
        const auto step = seek.OnMeasurement(level, readBack);
        if (step.writeAll) {
            offset = step.writeAll;
            // The first +127 gives 120 and -127 gives 0; from then on the level stays at 50.
            ++writes;
            level = writes == 1 ? 120 : writes == 2 ? 0 : 50;
        }
        result = step.result;
    }
    EXPECT_EQ(result, Result::NotFound);
    EXPECT_EQ(seek.Offset(), 0);
}

} // namespace
} // namespace zi::pages
