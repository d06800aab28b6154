/*
 * Small rules shared by the register-change handlers: they turn a register write into REGCHG flags
 * or test a name or flag.
 */
#include "soc_single_context.h"

#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <cstring>

namespace sensorctl::single {

bool ResetReleased(uint16_t resetFlags) {
    return (resetFlags & REGCHG_INVALIDATE_CACHE) != 0;
}

bool IsAddressSpaceSelect(const char* name) {
    return name != nullptr && std::strncmp(name, "ADDR_SPACE_SEL", 14) == 0;
}

uint16_t AddressSpaceFlags(const WrittenRegister& w, std::initializer_list<const char*> pageBits) {
    // Bits outside the writable mask keep their old value. Old 4, new 1 and mask 3 give 1 | 4 = 5,
    // so two single-bit pages count as selected and the warning is returned.
    const uint32_t after = (w.newValue() & w.writableMask()) | (w.oldValue() & ~w.writableMask());
    int set = 0;
    for (const char* bit : pageBits) {
        if ((after & w.fieldMask(bit)) != 0)
            ++set;
    }
    return set > 1 ? REGCHG_WARN_UNSUPPORTED_VALUE : 0;
}

uint16_t ChipEnableFlags(_zi_camera_t* cam, const WrittenRegister& w, bool apply) {
    return static_cast<uint16_t>(
        OnChipEnableChanged(cam, w.reg(), w.oldValue(), w.newValue(), w.writableMask(),
                            apply ? REGCHG_PASS_APPLY : REGCHG_PASS_CHECK));
}

} // namespace sensorctl::single
