#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include "family_module.h"

namespace {

void invalidateCache(_zi_camera_t* cam) {
    // A camera record without a transport (made up by a caller, not opened by the library)
    // has no cache to clear.
    if (cam->transport != nullptr)
        zi_InvalidateRegCache(cam);
}

} // namespace

uint16_t OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                           uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    const FamilyModule* module = FindFamilyModule(cam);
    if (module == nullptr || module->onRegisterChanged == nullptr)
        return 0;

    if (pass != REGCHG_PASS_APPLY) {
        uint16_t flags = module->onRegisterChanged(cam, reg, oldValue, newValue, writableMask,
                                                   REGCHG_PASS_CHECK);
        // The sensor sets its colour gains from a global gain written: what the cache holds for
        // them is stale once the write is done.
        if (NamesEqual(reg->unique_desc, "GLOBAL_GAIN_REG"))
            flags |= REGCHG_INVALIDATE_CACHE;
        return flags;
    }

    // The write has changed registers beyond itself (a reset): the cache must be cleared
    // before the handler recomputes the geometry from it, not after.
    const uint16_t expected =
        module->onRegisterChanged(cam, reg, oldValue, newValue, writableMask, REGCHG_PASS_CHECK);
    if (expected & REGCHG_INVALIDATE_CACHE)
        invalidateCache(cam);
    const uint16_t flags =
        module->onRegisterChanged(cam, reg, oldValue, newValue, writableMask, REGCHG_PASS_APPLY);
    if ((flags & REGCHG_INVALIDATE_CACHE) && !(expected & REGCHG_INVALIDATE_CACHE))
        invalidateCache(cam);
    return flags;
}

uint32_t OnChipEnableChanged(_zi_camera_t* /*cam*/, const zi_reg_t* reg, uint32_t oldValue,
                             uint32_t newValue, uint32_t writableMask, uint32_t /*pass*/) {
    const uint32_t mask = GetBitfieldMask(reg, "CHIP_ENABLE") & writableMask;
    if (mask == 0 || ChangedBits(oldValue, newValue, mask) == 0)
        return 0;
    return (newValue & mask) != 0 ? REGCHG_APPLY_AFTER_WRITE : REGCHG_NO_OUTPUT;
}

RegisterWritePlan PlanRegisterWrite(uint16_t flags) {
    RegisterWritePlan plan;
    plan.askUnsupportedReg = (flags & REGCHG_WARN_UNSUPPORTED_REG) != 0;
    plan.askUnsupportedCombination = (flags & REGCHG_WARN_UNSUPPORTED_COMBINATION) != 0;
    plan.askUnsupportedValue = (flags & REGCHG_WARN_UNSUPPORTED_VALUE) != 0;
    const bool format = (flags & REGCHG_FORMAT_CHANGE) != 0;
    const bool after = (flags & REGCHG_APPLY_AFTER_WRITE) != 0;
    const bool noOutput = (flags & REGCHG_NO_OUTPUT) != 0;
    plan.pauseDisplay = format;
    plan.applyBeforeWrite = format && !after;
    plan.applyAfterWrite = format && after;
    plan.stopPlaying = noOutput;
    plan.restartPlaying = after && !noOutput;
    return plan;
}
