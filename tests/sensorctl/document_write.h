// A register write made the way the document makes it: read the old value, run the check pass,
// ask for confirmations, run the apply pass before or after the write as the flags say.
#pragma once

#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

#include <functional>

namespace zi::testsupport {

constexpr uint16_t kConfirmations = REGCHG_WARN_UNSUPPORTED_REG |
                                    REGCHG_WARN_UNSUPPORTED_COMBINATION |
                                    REGCHG_WARN_UNSUPPORTED_VALUE;

struct DocumentWriteOptions {
    // A user who answers no to every confirmation: a write the check pass flags is not made.
    bool refuseConfirmations = false;
    // Runs right after the check pass, before anything else happens.
    std::function<void()> afterCheck;
};

// Returns the flags of the check pass.
inline uint16_t DocumentWrite(_zi_camera_t* cam, const char* name, uint16_t value,
                              const DocumentWriteOptions& options = {}) {
    const zi_reg_t* reg = FindSensorRegister(cam, name);
    EXPECT_NE(reg, nullptr) << name;
    if (reg == nullptr)
        return 0;
    uint16_t old = 0;
    EXPECT_EQ(cam->readSensorRegisters(cam, reg->reg_space, reg->reg_addr, 1, &old), 0);
    const uint16_t flags = OnRegisterChanged(cam, reg, old, value, reg->bitmask, REGCHG_PASS_CHECK);
    if (options.afterCheck)
        options.afterCheck();
    if (options.refuseConfirmations && (flags & kConfirmations))
        return flags;
    const RegisterWritePlan plan = PlanRegisterWrite(flags);
    if (plan.applyBeforeWrite)
        OnRegisterChanged(cam, reg, old, value, reg->bitmask, REGCHG_PASS_APPLY);
    EXPECT_EQ(cam->writeSensorRegisters(cam, reg->reg_space, reg->reg_addr, 1, &value), 0);
    if (plan.applyAfterWrite)
        OnRegisterChanged(cam, reg, old, value, reg->bitmask, REGCHG_PASS_APPLY);
    return flags;
}

} // namespace zi::testsupport
