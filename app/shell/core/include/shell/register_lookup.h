// Registers and bitfields of the open camera's sensor by name. Names are compared ignoring case,
// the one rule of the whole program for register and bitfield names.
#pragma once

#include "zidlib.h"

#include <cstdint>
#include <string_view>

namespace zi::shell {

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b);

// Null without a camera, a sensor or a register of that name.
zi_reg_t* FindSensorRegister(const _zi_camera_t* camera, std::string_view name);
// Null without a register or a bitfield of that name.
zi_bitfield_t* FindRegisterBitfield(const zi_reg_t* reg, std::string_view name);

// The shift of a field's value: the position of the mask's lowest set bit, 16 for a zero mask.
unsigned BitfieldShift(uint16_t mask);

} // namespace zi::shell
