/*
 * Reaches the sensor's registers through the device library's function pointers. The two plain
 * accessors need a camera with a sensor, which they do not check; leaveSnapshotMode checks both
 * itself.
 */
#include "sensor_registers.h"

#include "camera_record.h"

namespace ravicam {

uint16_t readSensorRegister(CameraRecord& record, uint8_t reg, uint16_t& value) {
    _zi_camera_t* camera = record.camera;
    return camera->readRegister(camera, camera->sensor->shipAddr, reg, &value);
}

uint16_t writeSensorRegister(CameraRecord& record, uint8_t reg, uint16_t value) {
    _zi_camera_t* camera = record.camera;
    return camera->writeRegister(camera, camera->sensor->shipAddr, reg, value);
}

void leaveSnapshotMode(CameraRecord& record) {
    _zi_camera_t* camera = record.camera;
    if (camera == nullptr || camera->sensor == nullptr)
        return;
    std::lock_guard lock(record.cameraLock);
    const uint8_t shipAddr = camera->sensor->shipAddr;
    uint16_t value = 0;
    // A failed read or a clear bit ends here, without a write or the settling wait.
    if (camera->readRegister(camera, shipAddr, kReadModeRegister, &value) != 0 ||
        (value & kSnapshotModeBit) == 0)
        return;
    // Only the snapshot bit changes: 0x0708 becomes 0x0608.
    camera->writeRegister(camera, shipAddr, kReadModeRegister,
                          static_cast<uint16_t>(value & ~kSnapshotModeBit));
    // The lock is still held during the wait, so no other holder reaches the sensor before it has
    // settled.
    record.clock->sleepMs(kSnapshotModeSettleMs);
}

} // namespace ravicam
