// The single-context raw Bayer families without feature operations of their own: 3 and 17
// (ZI-S104, ZI-S106: decimation, skip and a digital zoom that enlarges the frame), 13 (ZI-S103:
// binning, scan modes and data compression), 2 (ZI-S102: skip and an enlarging zoom) and 1
// (ZI-S101: two fixed sizes).
#pragma once

#include <zidlib.h>

#include <cstdint>

uint16_t S104_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);
uint16_t S103_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);
uint16_t S102_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);
uint16_t S101_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);
