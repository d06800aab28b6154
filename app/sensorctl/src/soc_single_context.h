// What the register-change handlers of the single-context system-on-chip families share:
// family 10 (ZI-S104SOC), family 6 (ZI-S102SOC) and family 5 (ZI-S101SOC). Their registers lie
// in pages chosen by ADDR_SPACE_SEL, their resets are RESET_REG (the whole sensor) and
// SOFT_RESET (the colour pipe), and their output is either the colour pipe's processed picture
// or the raw Bayer data.
#pragma once

#include "written_register.h"

#include <zidlib.h>

#include <cstdint>
#include <initializer_list>

namespace sensorctl::single {

// A frame size the host can take: positive and within 16 bits.
bool UsableSize(int32_t size);

// RESET_REG and SOFT_RESET: 0 unless a bit changes within the writable mask;
// REGCHG_NO_OUTPUT when a changed bit is set in the new value (a reset is asserted); else the
// release: REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE.
uint16_t ResetFlags(const WrittenRegister& w);
bool ResetReleased(uint16_t resetFlags);

// A page-select register: any name whose first 14 characters are ADDR_SPACE_SEL, with case.
bool IsAddressSpaceSelect(const char* name);
// REGCHG_WARN_UNSUPPORTED_VALUE when more than one of the page bits is set after the write (a
// writable bit set in the new value, or a bit outside the writable mask set in the old value).
uint16_t AddressSpaceFlags(const WrittenRegister& w, std::initializer_list<const char*> pageBits);

// The shared CHIP_ENABLE rule for the written register.
uint16_t ChipEnableFlags(_zi_camera_t* cam, const WrittenRegister& w, bool apply);

// updateFrameSize with the usable dimensions (an unusable one stays as it is) at `clocks` clocks
// per pixel (0: unchanged); nothing when neither dimension is usable and the clocks stay.
void ApplySize(_zi_camera_t* cam, int32_t width, int32_t height, uint8_t clocks = 0);

// REGCHG_WARN_UNSUPPORTED_COMBINATION when a dimension is no frame.
uint16_t ZeroSizeFlags(int32_t width, int32_t height = 1);

} // namespace sensorctl::single
