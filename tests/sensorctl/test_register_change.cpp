// The hook's dispatch, the shared chip-enable rule and what a caller does with the flags.
#include "fake_camera.h"
#include "s110_registers.h"

#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

namespace {

// A window change that the families with a module following the window registers flag as a
// format change (the frame sizes of families 1 and 5 are fixed); every family without a module
// answers 0, and a camera without a sensor answers 0 for every family code.
TEST(Hook, DispatchOverEveryFamilyCode) {
    for (int32_t family = 0; family <= 17; ++family) {
        for (int32_t version : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " version " << version);
            fake::SensorDescription desc(family, s110Registers(), 1280, 1024);
            desc.sensor()->sensorVersion = version;
            fake::Camera camera(desc.sensor());
            const zi_reg_t* reg = FindSensorRegister(camera.cam(), "ROW_WINDOW_SIZE_REG");
            const bool hasModule =
                family == ZI_S110 || family == ZI_S108_SOC || family == ZI_S105_SOC ||
                family == ZI_S111 || family == ZI_S104_SOC || family == ZI_S102_SOC ||
                family == ZI_S109 || family == ZI_S107 || family == ZI_S108 || family == ZI_S105 ||
                family == ZI_S104 || family == ZI_S106 || family == ZI_S103 || family == ZI_S102;
            for (uint32_t pass : {REGCHG_PASS_CHECK, REGCHG_PASS_APPLY}) {
                const uint16_t flags =
                    OnRegisterChanged(camera.cam(), reg, 1024, 512, 0xFFFF, pass);
                if (hasModule)
                    EXPECT_TRUE(flags & REGCHG_FORMAT_CHANGE) << flags;
                else
                    EXPECT_EQ(flags, 0);
            }

            // The same camera opened without sensor data.
            camera.cam()->sensor = nullptr;
            for (uint32_t pass : {REGCHG_PASS_CHECK, REGCHG_PASS_APPLY})
                EXPECT_EQ(OnRegisterChanged(camera.cam(), reg, 1024, 512, 0xFFFF, pass), 0);
            camera.cam()->sensor = desc.sensor();
            EXPECT_EQ(OnRegisterChanged(camera.cam(), nullptr, 1024, 512, 0xFFFF, 0), 0);
        }
    }
    EXPECT_EQ(OnRegisterChanged(nullptr, nullptr, 0, 1, 0xFFFF, REGCHG_PASS_APPLY), 0);
}

TEST(Hook, AnyPassOtherThanApplyOnlyComputes) {
    fake::SensorDescription desc(ZI_S110, s110Registers(), 1280, 1024);
    fake::Camera camera(desc.sensor());
    const zi_reg_t* reg = FindSensorRegister(camera.cam(), "ROW_WINDOW_SIZE_REG");
    EXPECT_EQ(OnRegisterChanged(camera.cam(), reg, 1024, 512, 0xFFFF, 7), REGCHG_FORMAT_CHANGE);
    EXPECT_TRUE(camera.frameSizeCalls.empty());
}

TEST(Hook, ChipEnableRule) {
    const zi_bitfield_t fields[] = {{"CHIP_ENABLE", 0x0002, 1, "", ""},
                                    {"SYNC", 0x0001, 1, "", ""}};
    zi_reg_t reg{};
    reg.bitmask = 0x00FF;
    reg.num_bitfields = 2;
    reg.bitfield = const_cast<zi_bitfield_t*>(fields);
    const struct {
        uint32_t oldValue, newValue, writable, expected;
    } cases[] = {
        {0x0000, 0x0002, 0x00FF, REGCHG_APPLY_AFTER_WRITE},
        {0x0002, 0x0000, 0x00FF, REGCHG_NO_OUTPUT},
        {0x0002, 0x0002, 0x00FF, 0},
        {0x0002, 0x0003, 0x00FF, 0}, // only another field changes
        {0x0000, 0x0002, 0x00FD, 0}, // the enable bit is not writable
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnChipEnableChanged(nullptr, &reg, c.oldValue, c.newValue, c.writable, 1),
                  c.expected)
            << c.oldValue << " -> " << c.newValue << " mask " << c.writable;
}

TEST(Hook, WritePlan) {
    const struct {
        uint16_t flags;
        bool pause, before, after, stop, restart;
    } cases[] = {
        {0, false, false, false, false, false},
        {REGCHG_FORMAT_CHANGE, true, true, false, false, false},
        {REGCHG_NO_OUTPUT, false, false, false, true, false},
        {REGCHG_APPLY_AFTER_WRITE, false, false, false, false, true},
        {69, true, false, true, false, true},
        // Reset released into standby: the apply pass still follows the write, but streaming
        // must not restart into a sensor that outputs nothing.
        {71, true, false, true, true, false},
        {REGCHG_NO_OUTPUT | REGCHG_APPLY_AFTER_WRITE, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        const RegisterWritePlan plan = PlanRegisterWrite(c.flags);
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(plan.pauseDisplay, c.pause);
        EXPECT_EQ(plan.applyBeforeWrite, c.before);
        EXPECT_EQ(plan.applyAfterWrite, c.after);
        EXPECT_EQ(plan.stopPlaying, c.stop);
        EXPECT_EQ(plan.restartPlaying, c.restart);
    }
    const RegisterWritePlan warn = PlanRegisterWrite(8 | 16 | 32);
    EXPECT_TRUE(warn.askUnsupportedReg && warn.askUnsupportedCombination &&
                warn.askUnsupportedValue);
    EXPECT_FALSE(PlanRegisterWrite(16).askUnsupportedValue);
}

} // namespace
