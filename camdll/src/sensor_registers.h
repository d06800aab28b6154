// The registers of the Quintar sensors that Ravicam itself reads and writes, and the one step on
// them that several paths share: taking the sensor out of snapshot mode.
#pragma once

#include <cstdint>

namespace ravicam {

class CameraRecord;

inline constexpr uint8_t kRowWindowSizeRegister = 0x03;    // rows read out, minus one
inline constexpr uint8_t kColumnWindowSizeRegister = 0x04; // columns read out, minus one
inline constexpr uint8_t kReadModeRegister = 0x1E;
// Bit of the read mode that makes the sensor wait for a trigger before each frame: a stream or
// a disconnect must leave it.
inline constexpr uint16_t kSnapshotModeBit = 0x0100;
inline constexpr uint32_t kSnapshotModeSettleMs = 100;

// One register of the camera's sensor, at the sensor's bus address, without the camera lock;
// the device library's result code (0 for success).
uint16_t readSensorRegister(CameraRecord& record, uint8_t reg, uint16_t& value);
uint16_t writeSensorRegister(CameraRecord& record, uint8_t reg, uint16_t value);

// Clears the snapshot bit when the sensor has it set and gives the sensor time to leave the
// mode; takes the camera lock.
void leaveSnapshotMode(CameraRecord& record);

} // namespace ravicam
