/*
 * Checks the register layer under the sensor pages: first the pure mask arithmetic, then a
 * SensorControlCore driven through the callback record of a fake sensor. Calls that reach the fake
 * are logged in its `trace`. Many tests clear that log, act, and compare it as one joined string,
 * which checks the order of calls as well as their values. Registers are added and finished before
 * the context is taken, and Init must accept that context before the core is used.
 */
#include "pages/bitfield_math.h"
#include "pages/sensor_control_core.h"

#include "fake_sensor.h"

#include "sensorctl/reg_list.h"
#include "shell/register_watch_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace zi::pages;
using pagestest::FakeSensor;

// An empty list gives an empty text, which is how the tests below state that nothing reached the
// sensor.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : "; ") + item;
    return text;
}

// A value too large for its field becomes the field's maximum instead of losing its high bits.
// With mask 0x0300, 0xA5C3 & 0x0300 is 0x0100, which shifted by 8 reads 1; inserting 5 gives 3, so
// 0x1234 becomes 0x1334. An empty mask reports shift 16, one past the last bit.
TEST(Bitfield, ShiftExtractAndClippedInsert) {
    struct Case {
        uint16_t mask;
        unsigned shift;
        uint16_t extracted; // from 0xA5C3
        uint32_t insert;    // into 0x1234
        uint16_t expected;
        bool clipped;
    };
    const Case cases[] = {
        {0x0001, 0, 0x1, 1, 0x1235, false},
        {0x0001, 0, 0x1, 2, 0x1235, true},  // 2 does not fit one bit: 1, bit 1 untouched
        {0x0300, 8, 0x1, 2, 0x1234, false}, // field already 2
        {0x0300, 8, 0x1, 5, 0x1334, true},  // 5 would reach bit 10: limited to 3
        {0x8000, 15, 0x1, 1, 0x9234, false},
        {0x8000, 15, 0x1, 0x10, 0x9234, true}, // 16 << 15 would vanish: limited to 1
        {0x0000, 16, 0x0, 1, 0x1234, true},    // no field: nothing changes
    };
    for (const Case& c : cases) {
        // std::hex stays in force along the stream, so the inserted value is printed in hex too.
        SCOPED_TRACE(testing::Message() << "mask " << std::hex << c.mask << " value " << c.insert);
        EXPECT_EQ(BitfieldShift(c.mask), c.shift);
        EXPECT_EQ(ExtractBitfield(0xA5C3, c.mask), c.extracted);
        const BitfieldInsert insert = InsertBitfield(0x1234, c.mask, c.insert);
        EXPECT_EQ(insert.registerValue, c.expected);
        EXPECT_EQ(insert.clipped, c.clipped);
    }
}

// The base class for tests that need a ready core. The family defaults to ZI_S110, whose sync hold
// goes through RESET_REG, and the write traces below depend on that.
class CoreFixture : public testing::Test {
protected:
    explicit CoreFixture(int family = ZI_S110) : sensor(family) {}
    void SetUp() override {
        // The two fields share bit 9. With 0x1234 in the register SKIP reads 2, and a write to
        // SKIP can also change MIRROR_ROWS.
        sensor.addRegister("READ_MODE_B", 0x1234, {{"MIRROR_ROWS", 0x0200}, {"SKIP", 0x0300}});
        sensor.addRegister("CHIP_ENABLE_REG", 0x0002, {{"SYNC", 0x0002}});
        sensor.addRegister("CONTROL_MODE_REG", 0x0000, {{"SYNC", 0x8000}});
        sensor.addRegister("RESET_REG", 0x0008, {{"SYNC_CHANGES", 0x0080}});
        sensor.addRegister("GAIN_REG", 0x0020);
        sensor.finish();
        context = sensor.context();
        // A fatal failure here keeps the test body from running on a core that was not
        // initialised.
        ASSERT_TRUE(core.Init(&context));
    }
    // Members are destroyed in reverse order, so the core goes first, while the context and the
    // sensor it was given still exist. Keep this order.
    FakeSensor sensor;
    zi::shell::SensorControlContext context;
    SensorControlCore core;
};

TEST_F(CoreFixture, BitfieldsAreFoundIgnoringCaseAndClippedToTheirField) {
    EXPECT_TRUE(core.HasBitfield("read_mode_b", "mirror_rows"));
    EXPECT_TRUE(core.HasBitfield("READ_MODE_B", "Skip"));
    // Asking for a missing name is a plain query: it answers false and records no failure, as the
    // last check of this test confirms.
    EXPECT_FALSE(core.HasBitfield("READ_MODE_B", "NO_SUCH"));
    EXPECT_FALSE(core.HasBitfield("NO_REG", "SKIP"));
    EXPECT_EQ(core.ReadBitfield("read_mode_b", "skip", true), 2);

    // Two bits hold at most 3, so 7 is written as 3: 0x1234 becomes 0x1334. The caller learns of
    // this from the return value, and clipping does not count as a failure.
    EXPECT_EQ(core.WriteBitfield("read_mode_b", "skip", 7), BitfieldWrite::Clipped);
    EXPECT_EQ(sensor.values["READ_MODE_B"], 0x1334); // the neighbour bit 10 stays clear
    EXPECT_EQ(core.WriteBitfield("READ_MODE_B", "SKIP", 1), BitfieldWrite::Written);
    EXPECT_EQ(sensor.values["READ_MODE_B"], 0x1134);
    EXPECT_FALSE(core.HasFailures());
}

// Each of the five calls fails for a reason of its own, tells the listener once and leaves one
// message. TakeFailures hands the messages over and empties the store.
TEST_F(CoreFixture, MissingNamesAndFailedReadsAreCollectedNotReturnedAsValues) {
    int told = 0;
    core.SetFailureListener([&told] { ++told; });
    sensor.failingReads.insert("GAIN_REG");
    sensor.trace.clear();

    EXPECT_EQ(core.ReadRegister("NO_SUCH_REG", true), std::nullopt);
    EXPECT_EQ(core.ReadBitfield("READ_MODE_B", "NO_FIELD", true), std::nullopt);
    EXPECT_EQ(core.ReadRegister("GAIN_REG", false), std::nullopt);
    EXPECT_FALSE(core.WriteRegister("NO_SUCH_REG", 1));
    EXPECT_EQ(core.WriteBitfield("GAIN_REG_X", "F", 1), BitfieldWrite::NoBitfield);
    EXPECT_EQ(told, 5);
    const std::vector<std::string> failures = core.TakeFailures();
    ASSERT_EQ(failures.size(), 5u);
    EXPECT_NE(failures[0].find("NO_SUCH_REG"), std::string::npos);
    // Messages keep the order of the calls: index 2 belongs to the third one, the read that the
    // sensor itself failed.
    EXPECT_NE(failures[2].find("GAIN_REG"), std::string::npos);
    EXPECT_FALSE(core.HasFailures());
    // Nothing reached the sensor.
    for (const std::string& item : sensor.trace)
        EXPECT_EQ(item.rfind("write", 0), std::string::npos) << item;
}

// Unknown names are dropped before the callback. Known ones are passed on as typed, so the trace
// shows "gain_reg" although the register was added in capitals.
TEST_F(CoreFixture, TrackingSkipsWhatTheSensorLacks) {
    sensor.trace.clear();
    core.TrackRegister("gain_reg");
    core.TrackRegister("NO_SUCH_REG");
    core.TrackBitfield("READ_MODE_B", "mirror_rows");
    core.TrackBitfield("READ_MODE_B", "NO_FIELD");
    EXPECT_EQ(joined(sensor.trace), "track gain_reg; track READ_MODE_B.mirror_rows");
}

// Only the outermost begin may remember the earlier state. The inner begin finds the sensor
// already paused, and restoring from that would leave a running sensor paused.
TEST_F(CoreFixture, NestedPauseRestoresTheStateFoundAtTheFirstBegin) {
    for (const bool pausedBefore : {false, true}) {
        SCOPED_TRACE(pausedBefore);
        sensor.paused = pausedBefore;
        sensor.trace.clear();
        {
            PauseGuard outer(core);
            PauseGuard inner(core);
            EXPECT_TRUE(sensor.paused);
        }
        EXPECT_EQ(sensor.paused, pausedBefore);
        EXPECT_EQ(core.PauseDepth(), 0);
        // Two begins and two ends make four calls. The inner end asks for pause again, and just
        // the last call carries the remembered state, 0 or 1.
        EXPECT_EQ(joined(sensor.trace), pausedBefore
                                            ? "video 0,1; video 0,1; video 0,1; video 0,1"
                                            : "video 0,1; video 0,1; video 0,1; video 0,0");
    }
}

TEST_F(CoreFixture, VideoStopOnlyActsOnARunningStream) {
    sensor.running = false;
    sensor.trace.clear();
    { VideoStopGuard stop(core); }
    // A stream found stopped is neither stopped nor started, so the guard does not start one that
    // was idle before.
    EXPECT_EQ(joined(sensor.trace), "");

    // A stream that runs is stopped once and started again only when the outer bracket ends,
    // although the inner begin found it stopped.
    sensor.running = true;
    {
        VideoStopGuard outer(core);
        EXPECT_FALSE(sensor.running);
        { VideoStopGuard inner(core); }
        EXPECT_FALSE(sensor.running);
    }
    EXPECT_TRUE(sensor.running);
    // Command 2 stops the stream and command 1 starts it. The inner bracket adds no entry.
    EXPECT_EQ(joined(sensor.trace), "video 2,0; video 1,0");
    EXPECT_EQ(core.VideoStopDepth(), 0);
}

// The guards end in reverse order of declaration: the hold is released while the video is still
// paused, then the pause is lifted, and updating ends last.
TEST_F(CoreFixture, WritesInsideTheBracketsComeInHandlerOrder) {
    sensor.trace.clear();
    {
        UpdatingGuard updating(core);
        PauseGuard pause(core);
        SyncHoldGuard hold(core);
        EXPECT_TRUE(core.IsUpdating());
        core.WriteRegister("GAIN_REG", 0x0040);
    }
    EXPECT_FALSE(core.IsUpdating());
    // Each register write brings a pause bracket of its own, nested in the outer one, so it ends
    // with "video 0,1" rather than resuming. The updating bracket leaves no entry.
    EXPECT_EQ(joined(sensor.trace),
              "video 0,1; "                                    // pause
              "video 0,1; write RESET_REG=0x0088; video 0,1; " // hold: field set
              "video 0,1; write GAIN_REG=0x0040; video 0,1; "
              "video 0,1; write RESET_REG=0x0008; video 0,1; " // release
              "video 0,0");
}

// Some families hold by clearing a bit and others by setting one: CHIP_ENABLE_REG goes from 0x0002
// to 0, while RESET_REG goes from 0x0008 to 0x0088. Release restores the starting value. Families
// without a hold entry write nothing, yet their depth still returns to 0.
TEST(SyncHold, EachFamilyHoldsWithItsOwnEntry) {
    struct Case {
        int family;
        const char* onHold;
        const char* onRelease;
    };
    const Case cases[] = {
        {ZI_S101, "write CHIP_ENABLE_REG=0x0000", "write CHIP_ENABLE_REG=0x0002"},
        {ZI_S101_SOC, "write CHIP_ENABLE_REG=0x0000", "write CHIP_ENABLE_REG=0x0002"},
        {ZI_S102, "write CONTROL_MODE_REG=0x8000", "write CONTROL_MODE_REG=0x0000"},
        {ZI_S111, "write CONTROL_MODE_REG=0x8000", "write CONTROL_MODE_REG=0x0000"},
        {ZI_S106, "write CONTROL_MODE_REG=0x8000", "write CONTROL_MODE_REG=0x0000"},
        {ZI_S105, "write RESET_REG=0x0088", "write RESET_REG=0x0008"},
        {ZI_S108_SOC, "write RESET_REG=0x0088", "write RESET_REG=0x0008"},
        {ZI_S110, "write RESET_REG=0x0088", "write RESET_REG=0x0008"},
        {0, "", ""},
        {ZI_S103, "", ""},
        {16, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        FakeSensor sensor(c.family);
        // All three candidate registers exist for every row, so the family alone decides which one
        // is written.
        sensor.addRegister("CHIP_ENABLE_REG", 0x0002, {{"SYNC", 0x0002}});
        sensor.addRegister("CONTROL_MODE_REG", 0x0000, {{"SYNC", 0x8000}});
        sensor.addRegister("RESET_REG", 0x0008, {{"SYNC_CHANGES", 0x0080}});
        sensor.finish();
        zi::shell::SensorControlContext context = sensor.context();
        context.pfnSetVideoState = nullptr; // no pause traffic in the trace
        SensorControlCore core;
        ASSERT_TRUE(core.Init(&context));
        core.BeginEndSyncHold(true);
        EXPECT_EQ(joined(sensor.trace), c.onHold);
        sensor.trace.clear();
        core.BeginEndSyncHold(false);
        EXPECT_EQ(joined(sensor.trace), c.onRelease);
        EXPECT_EQ(core.SyncHoldDepth(), 0);
    }
}

// The last argument of RegListAdd is the entry's address space. Replay compares it with the space
// in force and switches only on a difference.
TEST_F(CoreFixture, ReplaySwitchesAddressSpacesOnlyWhereNeededAndRestoresThem) {
    context.pfnSetVideoState = nullptr;
    ASSERT_TRUE(core.Init(&context));
    auto list = std::make_unique<zi_regList_t>();
    list->count = 0;
    RegListAdd(list.get(), "GAIN_REG", "", 0x11, 0);
    // This entry names a bitfield, so replay merges it into the register: SKIP = 1 turns 0x1234
    // into 0x1134.
    RegListAdd(list.get(), "READ_MODE_B", "SKIP", 1, 0);
    sensor.writeSyncMode = 0;
    sensor.trace.clear();
    core.ReplayRegisterList(list.get());
    EXPECT_EQ(joined(sensor.trace), "write GAIN_REG=0x0011; write READ_MODE_B=0x1134");

    list->count = 0;
    RegListAdd(list.get(), "GAIN_REG", "", 0x22, 2);
    RegListAdd(list.get(), "GAIN_REG", "", 0x33, 2);
    RegListAdd(list.get(), "GAIN_REG", "", 0x44, 0);
    sensor.writeSyncMode = 1;
    sensor.trace.clear();
    core.ReplayRegisterList(list.get());
    // Starting from space 1, the two entries for space 2 share one switch, the third needs space
    // 0, and the end returns to 1.
    EXPECT_EQ(joined(sensor.trace), "space 2; write GAIN_REG=0x0022; write GAIN_REG=0x0033; "
                                    "space 0; write GAIN_REG=0x0044; space 1");
    EXPECT_EQ(sensor.writeSyncMode, 1);
}

// Accepts every message and drops it, since the watch list needs a sink but this test looks only
// at the list.
class NullSink : public zi::shell::MessageSink {
public:
    bool postMessage(zi::shell::WindowHandle, uint32_t, uintptr_t, intptr_t) override {
        return true;
    }
};

TEST(Watchers, MissingRegistersAreRefusedAndWatchersLeaveWithThePage) {
    FakeSensor sensor(ZI_S110);
    sensor.addRegister("RED_GAIN_REG", 0x20);
    sensor.finish();
    NullSink sink;
    zi::shell::RegisterWatchList watchList(sink);
    zi::shell::SensorControlContext context = sensor.context();
    context.watchList = &watchList;
    {
        SensorControlCore core;
        ASSERT_TRUE(core.Init(&context));
        // The window is set before the watcher is added, and the new entry carries it.
        core.SetWatchWindow(42);
        EXPECT_TRUE(core.AddWatcher("red_gain_reg", 0));
        EXPECT_FALSE(core.AddWatcher("COL_WINDOW_SIZE_REG", 8));
        EXPECT_EQ(core.TakeFailures().size(), 1u);
        ASSERT_EQ(watchList.watchers().size(), 1u);
        EXPECT_EQ(watchList.watchers()[0].lastValue, 0x20);
        EXPECT_EQ(watchList.watchers()[0].window, 42u);
    }
    // Destroying the core removed its watcher. The list is declared outside the block and outlives
    // the core.
    EXPECT_TRUE(watchList.watchers().empty());
}

TEST(ContextRecord, NoContextIsRefusedAndMissingCallbacksDoNothing) {
    SensorControlCore core;
    EXPECT_FALSE(core.Init(nullptr));
    FakeSensor sensor(ZI_S110);
    sensor.addRegister("GAIN_REG", 0x20);
    sensor.finish();
    zi::shell::SensorControlContext context;
    context.camera = &sensor.cam;
    ASSERT_TRUE(core.Init(&context));
    {
        PauseGuard pause(core);
        VideoStopGuard stop(core);
    }
    EXPECT_EQ(core.ReadRegister("GAIN_REG", true), std::nullopt);
    EXPECT_FALSE(core.WriteRegister("GAIN_REG", 1));
    // One failure comes from the read and one from the write, so the two guards recorded none for
    // their missing callbacks.
    EXPECT_EQ(core.TakeFailures().size(), 2u);

    // The hold count pairs up even when no hold entry can be written.
    SensorControlCore detached;
    zi::shell::SensorControlContext noCamera;
    // Init refuses a null context, but accepts one whose camera was never set.
    ASSERT_TRUE(detached.Init(&noCamera));
    detached.BeginEndSyncHold(true);
    detached.BeginEndSyncHold(true);
    EXPECT_EQ(detached.SyncHoldDepth(), 2);
    detached.BeginEndSyncHold(false);
    detached.BeginEndSyncHold(false);
    EXPECT_EQ(detached.SyncHoldDepth(), 0);
}

} // namespace
