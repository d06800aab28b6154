// Families 6 (ZI-S102SOC) and 5 (ZI-S101SOC): the older system-on-chip sensors. Family 6's
// processed picture can be decimated to fixed fractions of its window; family 5 puts out fixed
// CIF-based sizes. Both send raw 8-bit Bayer data when their colour pipe is bypassed. Neither has
// feature operations of its own.
#pragma once

#include <zidlib.h>

#include <cstdint>

// Family 6: the frame of one window register value. `skip` is the direction's skip bit, `raw`
// FORMAT_CONTROL.BYPASS_IP, `border` MODE_CONTROL.OUTPUT_CONTROL, `decimation` the whole
// DECIMATION_CONTROL register (0 to 4; others leave the size). 0 for a window too small to
// leave a pixel.
int32_t S102SOC_Width(uint16_t window, bool skip, bool raw, bool border, uint16_t decimation);
int32_t S102SOC_Height(uint16_t window, bool skip, bool raw, bool border, uint16_t decimation,
                       bool darkRows);

// Family 5: the fixed frame of raw output (BYPASS_IP) with or without OUTPUT_CTRL_FORMAT, or of
// processed output with or without MODE_CONTROL.OUTPUT_CONTROL.
struct S101SOC_Size {
    int32_t width;
    int32_t height;
};
S101SOC_Size S101SOC_FrameSize(bool raw, bool borderFormat, bool outputControl);

uint16_t S102SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass);
uint16_t S101SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass);
// Stores the image type the registers give and applies their frame size and clocks per pixel.
bool S102SOC_SetupImageFormat(_zi_camera_t* cam);
bool S101SOC_SetupImageFormat(_zi_camera_t* cam);
