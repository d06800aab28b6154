// Families 11 (ZI-S108) and 4 (ZI-S105): two-context raw Bayer sensors that follow the rules of
// family 15 with their own sizes and dark-pixel counts.
#pragma once

#include <zidlib.h>

#include <cstdint>

uint16_t S108_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);
uint16_t S105_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);
// Context A is active, read from the sensor itself.
bool S105_IsReducedReadout(_zi_camera_t* cam);
