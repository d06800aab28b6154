// Families 9 (ZI-S109) and 7 (ZI-S107): raw Bayer sensors whose window registers hold the size
// minus one, with 2x skip bits in READ_MODE_2, 4x and 8x skip bits in READ_MODE_1, 15 dark
// rows, and a snapshot mode with a strobe output.
#pragma once

#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <zidlib.h>

#include <cstdint>
#include <memory>

uint16_t S109_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);
uint16_t S107_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass);

// The rows a window register gives: n = register + 1, divided by the factor (0, 2, 4 or 8) and
// rounded up for an odd n, plus 15 with the dark rows.
uint16_t S109_SkippedRows(uint16_t windowRegister, uint16_t factor, bool darkRows);

// Columns and rows are skipped by the same kind of bit.
bool S109_IsReducedReadout(_zi_camera_t* cam);

// Full read-out for a flash picture; nothing unless enable and the sensor is in reduced
// read-out. Lamp type 0 keeps the exposure time; any other lamp sets a flash exposure and gains.
bool S109_SetFlashWhiteBalance(_zi_camera_t* cam, uint8_t enable, uint8_t lampType, float redGain,
                               float blueGain, zi_regList_t* list);
// As family 9; family 7's sensors of version 0 also need DAC_CONTROL_2_REG at 0.
bool S107_SetFlashWhiteBalance(_zi_camera_t* cam, uint8_t enable, uint8_t lampType, float redGain,
                               float blueGain, zi_regList_t* list);
// Snapshot mode with the strobe for flash mode 1 (strobe pulse) or 2 (strobe held on); off
// leaves snapshot mode and restarts the frame. Flash mode 0 does nothing.
bool S107_SetFlash(_zi_camera_t* cam, bool on, uint8_t flashMode, zi_regList_t* list);

// The exposure, the gains (option not 0) and both read modes, as the writes that restore them.
// Family 7 also keeps DAC_CONTROL_2_REG, which its flash white balance may change.
std::unique_ptr<sensorctl::SavedAutoState> S109_SaveAutoState(_zi_camera_t* cam, uint8_t option);

// Still frames in flash mode 0 (plain grabs after one discarded frame), 1 or 2 (one snapshot
// per try, triggered by RESTART_REG). Any other flash mode is refused with ZI_CAMERA_ERROR
// before any grab. 0 when at least one frame was good, else the last still grab's error.
int32_t S107_GrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                             uint8_t flashMode, uint8_t count, uint8_t* goodFrames);
