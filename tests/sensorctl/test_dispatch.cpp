// The feature dispatchers: neutral results for families without the feature, the default still
// grab, the synchronised-change hold and the saved automatic state.
#include "fake_camera.h"

#include <sensorctl/feature_dispatch.h>
#include <sensorctl/grab_stop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Each row gives name, address, mask, starting value and bitfields. All families in these tests
// get the same four registers, so a result that differs between families comes from the dispatcher
// and not from a register that is absent. The starting 0x0008 of RESET_REG lets a test see whether
// a field write keeps the other bits.
std::vector<fake::Register> holdRegisters() {
    return {
        {"CHIP_ENABLE_REG", 0x0D, 0x00FF, 0x0002, {{"SYNC", 0x0001}, {"CHIP_ENABLE", 0x0002}}},
        {"CONTROL_MODE_REG", 0x07, 0x00FF, 0x0000, {{"SYNC", 0x0004}}},
        {"RESET_REG", 0x0E, 0x03FF, 0x0008, {{"SYNC_CHANGES", 0x0080}}},
        {"CONTEXT_CONTROL", 0xC8, 0x000B, 0, {{"READ_MODE_CONTEXT", 8}}},
    };
}

// The camera is built from the description's sensor, so desc has to stay declared before camera:
// members are initialised in declaration order, whatever the initialiser list says.
struct Fixture {
    fake::SensorDescription desc;
    fake::Camera camera;
    explicit Fixture(int32_t family) : desc(family, holdRegisters()), camera(desc.sensor()) {}
};

// Two frames are asked for and none succeeds, so the series ends after 5 * 2 = 10 grabs. Only the
// tenth result is 5, which tells the last error apart from the 3s and 4s before it. The 99 in good
// shows that the count is overwritten even when nothing arrives.
TEST(GrabFrames, TriesFiveTimesTheCountAndReturnsTheLastError) {
    Fixture f(ZI_S101);
    f.camera.grabResults = {3, 4, 3, 4, 3, 4, 3, 4, 3, 5};
    std::vector<uint8_t> buffer(2 * 16);
    uint8_t good = 99;
    EXPECT_EQ(SensorGrabStillFrames(f.camera.cam(), buffer.data(), 16, 0, 2, &good), 5);
    EXPECT_EQ(f.camera.grabs, 10);
    EXPECT_EQ(good, 0);
}

// The first grab fails and takes up no room in the buffer: grab 2 lands at offset 0, grab 3 at 16
// and grab 4 at 32. The buffer is one byte longer than the three frames, and that byte at index 48
// keeps its 0xEE unless a grab writes too far.
TEST(GrabFrames, GoodFramesLieOneAfterAnother) {
    Fixture f(ZI_S110);
    f.camera.grabResults = {3, 0, 0, 0};
    std::vector<uint8_t> buffer(3 * 16 + 1, 0xEE);
    uint8_t good = 0;
    EXPECT_EQ(SensorGrabStillFrames(f.camera.cam(), buffer.data(), 16, 1, 3, &good), 0);
    EXPECT_EQ(f.camera.grabs, 4);
    EXPECT_EQ(good, 3);
    // Each good grab fills its frame with the grab's number: grabs 2, 3 and 4.
    for (int frame = 0; frame < 3; ++frame)
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(buffer[frame * 16 + i], frame + 2) << frame << " " << i;
    EXPECT_EQ(buffer[48], 0xEE); // nothing past the third frame
}

// A grab whose failure comes with the stream being stopped (as the window stops it while a still
// grab keeps failing): the still grabs of every family end before their next attempt, so the one
// who stops waits for the grab in progress only, not for every try of the series.
std::atomic<bool> streamRunning{true};
// Counts the calls of the replacement grab below, which bypasses the fake camera's own counter. It
// must go back to 0 before each series, because the stop is tied to the count being exactly 2.
int grabsMade = 0;
// Stands in for the camera's grabFrame pointer, so it is a plain function and keeps its state at
// namespace level. It fails on every call, so only the stop or the limit on tries can end a
// series.
uint16_t failAndStopOnTheSecondGrab(_zi_camera_t*, uint8_t*, uint32_t) {
    if (++grabsMade == 2)
        streamRunning = false;
    return ZI_GRAB_CHECK_ERROR;
}

TEST(GrabFrames, AStopOfTheStreamEndsTheSeriesAfterTheGrabInProgress) {
    for (int32_t family : {ZI_S101, ZI_S104_SOC, ZI_S107, ZI_S111}) {
        SCOPED_TRACE(family);
        Fixture f(family);
        f.camera.cam()->grabFrame = failAndStopOnTheSecondGrab;
        streamRunning = true;
        grabsMade = 0;
        std::vector<uint8_t> buffer(2 * 16);
        uint8_t good = 99;
        {
            // The scope ties the still grabs to this flag only until the closing brace. The block
            // is needed so that the second series below runs with no stop in force.
            const sensorctl::ScopedGrabStop stop(streamRunning);
            EXPECT_NE(SensorGrabStillFrames(f.camera.cam(), buffer.data(), 16, 0, 2, &good), 0);
        }
        EXPECT_EQ(grabsMade, 2);
        EXPECT_EQ(good, 0);
        // Without the scope a stopped stream is no reason to end: the series runs its tries.
        grabsMade = 0;
        // streamRunning is still false here, left so by the first series. Two frames at five tries
        // each give at least 10 grabs; the lower bound leaves room for families that try more
        // often.
        EXPECT_NE(SensorGrabStillFrames(f.camera.cam(), buffer.data(), 16, 0, 2, &good), 0);
        EXPECT_GE(grabsMade, 10);
    }
}

TEST(GrabFrames, CountZeroIsRefusedBeforeAnyGrab) {
    Fixture f(ZI_S110);
    // Both prepared results are successes, so a grab made by mistake would not be hidden behind a
    // failure.
    f.camera.grabResults = {0, 0};
    uint8_t byte = 0;
    uint8_t good = 7;
    EXPECT_EQ(SensorGrabStillFrames(f.camera.cam(), &byte, 1, 0, 0, &good), ZI_CAMERA_ERROR);
    EXPECT_EQ(SensorGrabFrames(f.camera.cam(), &byte, 1, 0, &good), ZI_CAMERA_ERROR);
    // A missing buffer is refused in the same way even though the count is valid.
    EXPECT_EQ(SensorGrabFrames(f.camera.cam(), nullptr, 1, 1, &good), ZI_CAMERA_ERROR);
    EXPECT_EQ(f.camera.grabs, 0);
    EXPECT_EQ(good, 0);
}

TEST(SyncHold, OneEntryPerFamily) {
    const struct {
        int32_t family;
        const char* reg;
        const char* field;
        // The value that starts the hold; releasing it writes the opposite. CHIP_ENABLE_REG works
        // inverted: 0 holds and 1 releases, while the other registers hold with 1.
        uint16_t holdValue;
    } cases[] = {
        {ZI_S101, "CHIP_ENABLE_REG", "SYNC", 0},
        {ZI_S101_SOC, "CHIP_ENABLE_REG", "SYNC", 0},
        {ZI_S102, "CONTROL_MODE_REG", "SYNC", 1},
        {ZI_S104, "CONTROL_MODE_REG", "SYNC", 1},
        {ZI_S102_SOC, "CONTROL_MODE_REG", "SYNC", 1},
        {ZI_S107, "CONTROL_MODE_REG", "SYNC", 1},
        {ZI_S109, "CONTROL_MODE_REG", "SYNC", 1},
        {ZI_S104_SOC, "CONTROL_MODE_REG", "SYNC", 1},
        {ZI_S111, "CONTROL_MODE_REG", "SYNC", 1},
        {ZI_S106, "CONTROL_MODE_REG", "SYNC", 1},
        {ZI_S105, "RESET_REG", "SYNC_CHANGES", 1},
        {ZI_S108_SOC, "RESET_REG", "SYNC_CHANGES", 1},
        {ZI_S108, "RESET_REG", "SYNC_CHANGES", 1},
        {ZI_S105_SOC, "RESET_REG", "SYNC_CHANGES", 1},
        {ZI_S110, "RESET_REG", "SYNC_CHANGES", 1},
        {ZI_UNKNOWN_SENSOR, nullptr, nullptr, 0},
        {ZI_S103, nullptr, nullptr, 0},
        {ZI_S110_SOC, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        Fixture f(c.family);
        // make_unique value-initialises the list, and the counts checked below rely on it starting
        // empty.
        auto list = std::make_unique<zi_regList_t>();
        // Hold and release go into the same list, so entry 0 is the hold and entry 1 the release.
        // Both calls succeed even for a family that has no entry.
        EXPECT_TRUE(SensorSyncHold(f.camera.cam(), true, list.get()));
        EXPECT_TRUE(SensorSyncHold(f.camera.cam(), false, list.get()));
        if (c.reg == nullptr) {
            EXPECT_EQ(list->count, 0);
            continue;
        }
        ASSERT_EQ(list->count, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_STREQ(list->regName[i], c.reg);
            EXPECT_STREQ(list->bitfieldName[i], c.field);
            EXPECT_EQ(list->addrSpace[i], 0u);
        }
        EXPECT_EQ(list->value[0], c.holdValue);
        // The exclusive or flips the single bit: a hold value of 0 is released with 1, and 1 with
        // 0.
        EXPECT_EQ(list->value[1], c.holdValue ^ 1);
        EXPECT_TRUE(f.camera.writes.empty()); // queued only
    }
}

TEST(SyncHold, WithoutListWritesAtOnce) {
    Fixture f(ZI_S110);
    EXPECT_TRUE(SensorSyncHold(f.camera.cam(), true, nullptr));
    // The starting 0x0008 with SYNC_CHANGES (0x0080) set gives 0x0088, so the other bits of the
    // register survive the field write.
    EXPECT_EQ(f.camera.get("RESET_REG"), 0x0088);
    Fixture none(ZI_S103);
    EXPECT_TRUE(SensorSyncHold(none.camera.cam(), true, nullptr));
    EXPECT_TRUE(none.camera.writes.empty());
}

// Families without the feature: a given list stays untouched, no list writes nothing, and the
// queries give their neutral answers.
TEST(Dispatchers, NeutralForFamiliesWithoutTheFeature) {
    for (int32_t family :
         {ZI_UNKNOWN_SENSOR, ZI_S101, ZI_S101_SOC, ZI_S102_SOC, ZI_S110, ZI_S110_SOC}) {
        SCOPED_TRACE(family);
        Fixture f(family);
        _zi_camera_t* cam = f.camera.cam();
        auto list = std::make_unique<zi_regList_t>();
        const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        EXPECT_TRUE(SensorSetFlash(cam, true, 1, list.get()));
        EXPECT_TRUE(SensorSetBaseMatrix(cam, matrix, list.get()));
        EXPECT_TRUE(SensorBoardFixups(cam, list.get()));
        EXPECT_EQ(list->count, 0);
        EXPECT_TRUE(SensorSetFlash(cam, true, 1, nullptr));
        EXPECT_TRUE(SensorSetBaseMatrix(cam, matrix, nullptr));
        EXPECT_TRUE(SensorBoardFixups(cam, nullptr));
        // ZI_S110 is left out of these two checks, but it has to give the neutral answer in all
        // the others.
        if (family != ZI_S110) {
            EXPECT_TRUE(SensorSetFlashWhiteBalance(cam, 1, 1, 1.0f, 1.0f, nullptr));
            EXPECT_FALSE(SensorIsReducedReadout(cam));
        }
        // Covers every call above for this family, both those given a list and those given none.
        EXPECT_TRUE(f.camera.writes.empty());

        // The neutral answers come in two kinds: the zone size is filled in with 32 by 32, while
        // the skip flags and the defect count keep whatever the caller put there. The odd starting
        // values 5, 6 and 9 make an unwanted write visible.
        uint8_t w = 0, h = 0;
        SensorGetAwbZoneSize(cam, &w, &h);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 32);
        uint16_t rowSkip = 5, colSkip = 6;
        SensorGetSkipFlags(cam, &rowSkip, &colSkip);
        EXPECT_EQ(rowSkip, 5);
        EXPECT_EQ(colSkip, 6);
        uint16_t count = 9;
        SensorReadDefectBuffer(cam, &count, nullptr, nullptr, nullptr);
        EXPECT_EQ(count, 9);
        EXPECT_EQ(SensorSaveAutoState(cam, 1), nullptr);
    }
}

TEST(Dispatchers, RestoreQueuesTheSavedWritesOfItsOwnFamily) {
    Fixture f(ZI_S110);
    sensorctl::SavedAutoState saved;
    saved.sensorType = ZI_S110;
    // An empty field name stands for the whole register, so the second entry writes 8 to all of
    // CONTEXT_CONTROL.
    saved.entries = {{"RESET_REG", "SYNC_CHANGES", 1}, {"CONTEXT_CONTROL", "", 8}};
    auto list = std::make_unique<zi_regList_t>();
    EXPECT_TRUE(SensorRestoreAutoState(f.camera.cam(), saved, list.get()));
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(list->regName[0], "RESET_REG");
    EXPECT_STREQ(list->bitfieldName[0], "SYNC_CHANGES");
    EXPECT_STREQ(list->regName[1], "CONTEXT_CONTROL");
    EXPECT_EQ(list->value[1], 8);

    // Without a list the state is written at once and stays the caller's.
    EXPECT_TRUE(SensorRestoreAutoState(f.camera.cam(), saved, nullptr));
    EXPECT_EQ(f.camera.get("CONTEXT_CONTROL"), 8);
    EXPECT_EQ(f.camera.get("RESET_REG"), 0x0088);
    EXPECT_EQ(saved.entries.size(), 2u);

    // A state saved on another family is not applied.
    Fixture other(ZI_S101);
    // The other camera has the same registers, so the refusal rests on the saved sensorType
    // differing from the camera's family.
    EXPECT_FALSE(SensorRestoreAutoState(other.camera.cam(), saved, nullptr));
    EXPECT_TRUE(other.camera.writes.empty());
}

} // namespace
