// Family 10 (ZI-S104SOC): a system-on-chip sensor whose colour pipe puts out YCbCr or one of four
// RGB formats through its own scaler, or whose raw Bayer data (8 bits, or 10 bits in two clocks)
// bypasses the pipe with decimation, skip and digital zoom. It has a flash output, an on-chip
// base colour matrix and an automatic state that a still saves and restores.
#pragma once

#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <zidlib.h>

#include <cstdint>
#include <memory>

uint16_t S104SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass);
// Stores the image type the registers give and applies their frame size and clocks per pixel.
// False when the size comes to no frame (nothing is applied then).
bool S104SOC_SetupImageFormat(_zi_camera_t* cam);

// With enable and a lamp type: the colour pipe's automatic exposure and white balance off, manual
// white balance at the flash gains (and, for lamp type 1, the default shutter).
bool S104SOC_SetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType,
                                  float redGain, float blueGain, zi_regList_t* list);
// FLASH_REG for flash mode 1 (armed strobe) or 2 (the pin held on).
bool S104SOC_SetFlash(_zi_camera_t* cam, bool on, uint32_t flashMode, zi_regList_t* list);

// One base-matrix coefficient as the sensor holds it: magnitude x 2^-(scale + 4).
struct S104SOC_MatrixCode {
    uint16_t sign = 0;  // 1 for a negative coefficient
    uint16_t scale = 0; // 0 to 4
    uint16_t magnitude = 0;
};
// A coefficient that is not a finite number is held as 0.
S104SOC_MatrixCode S104SOC_EncodeMatrixCoefficient(float k);
// Queues the nine coefficients (row order): the sign bits of K2, K3, K4, K6, K7, K8, the scales,
// then the coefficient registers.
bool S104SOC_SetBaseMatrix(_zi_camera_t* cam, const float matrix[9], zi_regList_t* list);

// Null for option 0 or when a register could not be read. MODE_CONTROL comes from the register
// cache, every other word from the sensor; the restore writes the colour matrix, the gains, the
// shutter and last MODE_CONTROL.
std::unique_ptr<sensorctl::SavedAutoState> S104SOC_SaveAutoState(_zi_camera_t* cam, int32_t option);
// Up to 5 x count + 1 tries. Flash mode 1 fires the armed flash on the still; flash mode 2 keeps
// it on and first measures the scene: the shutter from LUM_SUM_MEASUREMENT (kept when that reads
// 0) and the white balance from the three colour measurements. 0 when at least one frame was
// good, else the last try's grab error.
int32_t S104SOC_GrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                                uint8_t flashMode, uint8_t count, uint8_t* goodFrames);
