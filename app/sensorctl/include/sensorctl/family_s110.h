// Family 15 (ZI-S110) and the skip helpers the window-based families share.
#pragma once

#include <sensorctl/reg_list.h>
#include <zidlib.h>

#include <cstdint>

// Skip factors (0, 2 or 4) of a read-mode context (0 = READ_MODE_A, 1 = READ_MODE_B).
void ReadModeSkipFactors(_zi_camera_t* cam, uint16_t* rowFactor, uint16_t* colFactor,
                         uint16_t context);
// The output size of a window: size, or 2 x floor(size / (2 x factor)) when skipped, plus extra,
// plus 8 with a border. Wide enough that no sum wraps; callers reject sizes above 0xFFFF.
int32_t SkippedSize(uint16_t size, uint16_t factor, uint16_t extra, uint16_t border);
// 20 when the dark columns are shown and enabled, else 0.
uint16_t DarkColumnCount(_zi_camera_t* cam);
// Dark rows shown (DARK_ROWS_NUM + 1) or 0, and the border (8 pixels each side pair) flag.
uint16_t DarkRowCount(_zi_camera_t* cam);
bool BorderShown(_zi_camera_t* cam);

uint16_t S110_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);
bool S110_IsReducedReadout(_zi_camera_t* cam);
// The format of the registers the sensor holds (zoom, active context, its skips, window, border,
// dark pixels) put in force on the camera record (SensorRefreshFormat's family step).
bool S110_RefreshFormat(_zi_camera_t* cam);
// The lamp type is not used.
bool S110_SetFlashWhiteBalance(_zi_camera_t* cam, uint8_t enable, uint8_t lampType,
                               zi_regList_t* list);
