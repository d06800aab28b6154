#include "register_io.h"

#include "sensorctl/read_gate.h"

#include <mutex>

namespace sensorctl {
namespace {

// Puts the camera's cache mode where a read wants it and back afterwards, so that a caller's
// own setting survives.
class RegCacheModeGuard {
public:
    RegCacheModeGuard(_zi_camera_t* cam, bool useCache) : cam_(cam) {
        if (cam_->getMode == nullptr || cam_->setMode == nullptr)
            return;
        if (cam_->getMode(cam_, ZI_USE_REG_CACHE, &previous_) != 0)
            return;
        const int32_t wanted = useCache ? 1 : 0;
        if (previous_ != wanted && cam_->setMode(cam_, ZI_USE_REG_CACHE, wanted) == 0)
            restore_ = true;
    }
    ~RegCacheModeGuard() {
        if (restore_)
            cam_->setMode(cam_, ZI_USE_REG_CACHE, previous_);
    }
    RegCacheModeGuard(const RegCacheModeGuard&) = delete;
    RegCacheModeGuard& operator=(const RegCacheModeGuard&) = delete;

private:
    _zi_camera_t* cam_;
    int32_t previous_ = 0;
    bool restore_ = false;
};

// The cache mode is one setting of the camera: reads of this layer on different threads (the
// user-interface thread and the display thread) must not interleave their switching of it.
std::mutex& cacheModeLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

bool readSensorWord(_zi_camera_t* cam, const zi_reg_t& reg, RegisterSource source,
                    uint16_t* value) {
    *value = 0;
    if (cam == nullptr || cam->readSensorRegisters == nullptr)
        return false;
    uint16_t word = 0;
    const uint16_t result =
        GatedRead(RegisterName(reg), source == RegisterSource::Cache, [&]() -> uint16_t {
            std::lock_guard<std::mutex> lock(cacheModeLock());
            RegCacheModeGuard guard(cam, source == RegisterSource::Cache);
            return cam->readSensorRegisters(cam, reg.reg_space, reg.reg_addr, 1, &word);
        });
    if (result != ZI_CAMERA_SUCCESS)
        return false;
    *value = word;
    return true;
}

bool writeSensorWord(_zi_camera_t* cam, const zi_reg_t& reg, uint16_t value) {
    if (cam == nullptr || cam->writeSensorRegisters == nullptr)
        return false;
    return GatedWrite(RegisterName(reg), [&] {
               return cam->writeSensorRegisters(cam, reg.reg_space, reg.reg_addr, 1, &value);
           }) == ZI_CAMERA_SUCCESS;
}

} // namespace sensorctl
