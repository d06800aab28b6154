// What the register-change handlers of the single-context system-on-chip families share beyond
// the rules of window_rules.h:
// family 10 (ZI-S104SOC), family 6 (ZI-S102SOC) and family 5 (ZI-S101SOC). Their registers lie
// in pages chosen by ADDR_SPACE_SEL, their resets are RESET_REG (the whole sensor) and
// SOFT_RESET (the colour pipe), and their output is either the colour pipe's processed picture
// or the raw Bayer data.
#pragma once

#include "window_rules.h"
#include "written_register.h"

#include <zidlib.h>

#include <cstdint>
#include <initializer_list>

namespace sensorctl::single {

// Whether the flags of the reset rule (window::resetFlags: RESET_REG and SOFT_RESET) say a
// reset was released.
bool ResetReleased(uint16_t resetFlags);

// A page-select register: any name whose first 14 characters are ADDR_SPACE_SEL, with case.
bool IsAddressSpaceSelect(const char* name);
// REGCHG_WARN_UNSUPPORTED_VALUE when more than one of the page bits is set after the write (a
// writable bit set in the new value, or a bit outside the writable mask set in the old value).
uint16_t AddressSpaceFlags(const WrittenRegister& w, std::initializer_list<const char*> pageBits);

// The shared CHIP_ENABLE rule for the written register.
uint16_t ChipEnableFlags(_zi_camera_t* cam, const WrittenRegister& w, bool apply);

} // namespace sensorctl::single
