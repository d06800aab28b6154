// Readers of the sensor's timing, window, blanking, clock, dark-target and clipping registers.
// Every read goes through the register cache; a register the sensor lacks gives the stated
// fallback (mostly 0).
#pragma once

#include <zidlib.h>

#include <cstdint>

uint32_t SensorGetGreen1Gain(_zi_camera_t* cam);
uint32_t SensorGetShutterWidth(_zi_camera_t* cam);
uint32_t SensorGetShutterDelay(_zi_camera_t* cam);
uint32_t SensorGetHblank(_zi_camera_t* cam);
uint32_t SensorGetVblank(_zi_camera_t* cam);
// Never below 1: callers divide by it.
uint32_t SensorGetPixclkDivider(_zi_camera_t* cam);
uint32_t SensorGetColStart(_zi_camera_t* cam);
uint32_t SensorGetRowStart(_zi_camera_t* cam);
// Window sizes; families whose window registers hold the size minus one never go below 0.
uint32_t SensorGetColSize(_zi_camera_t* cam);
uint32_t SensorGetRowSize(_zi_camera_t* cam);
uint32_t SensorGetDarkTarget(_zi_camera_t* cam);
uint32_t SensorGetDarkTargetRange(_zi_camera_t* cam);
zi_reg_t* SensorGetDarkTargetRegister(_zi_camera_t* cam);
uint32_t SensorGetLumaClip(_zi_camera_t* cam);
zi_reg_t* SensorGetLumaClipRegister(_zi_camera_t* cam);

// The largest frame the camera's transport carries in one transfer, in bytes.
uint32_t CameraMaxTransferBytes(const _zi_camera_t* cam);
// True when a frame of width x height pixels of the sensor's pixel size exceeds it.
bool FrameExceedsTransfer(const _zi_camera_t* cam, int64_t width, int64_t height);
