#include "soc_single_context.h"

#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <cstring>

namespace sensorctl::single {

bool UsableSize(int32_t size) {
    return size > 0 && size <= 0xFFFF;
}

uint16_t ResetFlags(const WrittenRegister& w) {
    const uint32_t changed =
        ChangedBits(w.oldValue(), w.newValue(), uint32_t{w.reg()->bitmask} & w.writableMask());
    if (changed == 0)
        return 0;
    if ((changed & w.newValue()) != 0)
        return REGCHG_NO_OUTPUT;
    return REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE;
}

bool ResetReleased(uint16_t resetFlags) {
    return (resetFlags & REGCHG_INVALIDATE_CACHE) != 0;
}

bool IsAddressSpaceSelect(const char* name) {
    return name != nullptr && std::strncmp(name, "ADDR_SPACE_SEL", 14) == 0;
}

uint16_t AddressSpaceFlags(const WrittenRegister& w, std::initializer_list<const char*> pageBits) {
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

void ApplySize(_zi_camera_t* cam, int32_t width, int32_t height, uint8_t clocks) {
    if (cam == nullptr || cam->updateFrameSize == nullptr)
        return;
    const uint32_t w = UsableSize(width) ? static_cast<uint32_t>(width) : 0;
    const uint32_t h = UsableSize(height) ? static_cast<uint32_t>(height) : 0;
    if (w == 0 && h == 0 && clocks == 0)
        return;
    cam->updateFrameSize(cam, w, h, 0, clocks);
}

uint16_t ZeroSizeFlags(int32_t width, int32_t height) {
    return UsableSize(width) && UsableSize(height) ? 0 : REGCHG_WARN_UNSUPPORTED_COMBINATION;
}

} // namespace sensorctl::single
