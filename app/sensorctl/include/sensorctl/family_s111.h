// Family 12 (ZI-S111): a raw 12-bit Bayer sensor with skip, binning and dark pixels, a snapshot
// mode with a strobe output, and the board fix-ups of KOTA2.
#pragma once

#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <zidlib.h>

#include <cstdint>
#include <memory>

// The output size of a window register value W with skip k and extra pixels d:
// ceil((W + 1) / (2 (k + 1))) x 2 + d.
int32_t S111_OutputSize(uint16_t window, uint16_t skip, int32_t extra);
// Dark columns shown for a SHOW_DARK_COLS state and a COL_BIN value: 36, 20, 12 or 0.
int32_t S111_DarkColumns(bool shown, uint16_t columnBinning);
// Dark rows shown for a SHOW_DARK_ROWS state and a VERT_BLANK_REG value: blanking + 1, at most
// 16.
int32_t S111_DarkRows(bool shown, uint16_t verticalBlank);

uint16_t S111_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);
// True when both the column skip and the row skip are in use.
bool S111_IsReducedReadout(_zi_camera_t* cam);
// On a KOTA2 board: ROW_WINDOW_SIZE_REG down to 1533 when it is above, then
// PIXEL_CLOCK_CONTROL.INVERT := 1. Nothing on other boards. False when a write could not be
// queued.
bool S111_BoardFixups(_zi_camera_t* cam, zi_regList_t* list);
// With `full` nonzero the shutter, the four gains, ROW_MODE, COL_MODE and READ_MODE_1; else the
// shutter, ROW_MODE and COL_MODE; restored in the reverse order of saving. Null when a register
// could not be read.
std::unique_ptr<sensorctl::SavedAutoState> S111_SaveAutoState(_zi_camera_t* cam, int32_t full);
// Only in reduced readout with enable nonzero: full-resolution readout, and with lamp type 0 the
// shutter rescaled to it; with a lamp the shutter of one frame and the gains of the flash.
bool S111_SetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType, float redGain,
                               float blueGain, zi_regList_t* list);
// The strobe and snapshot bits of READ_MODE_1 for lamp types 1 and 2.
bool S111_SetFlash(_zi_camera_t* cam, bool on, uint32_t lampType, zi_regList_t* list);
// Up to 5 x count + 1 attempts; with a flash mode each attempt fires the flash on a snapshot
// frame. 0 when at least one frame was good, else 1.
int32_t S111_GrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                             uint8_t flashMode, uint8_t count, uint8_t* goodFrames);
