#include "imaging/sensor_control_link.h"

#include <sensorctl/sensor_readers.h>

namespace imaging {

bool SensorControlLink::initSensorControl(_zi_camera_t* camera) {
    // A fresh record each time: the old one is replaced only once the new one exists.
    auto record = std::make_unique<_zi_sensorControl_t>();
    const bool filled = InitSensorControl(camera, record.get());
    record_ = std::move(record);
    return filled;
}

float SensorControlLink::relativeRedGain() const {
    return record_ ? record_->relRedGain : 1.0f;
}
float SensorControlLink::relativeBlueGain() const {
    return record_ ? record_->relBlueGain : 1.0f;
}

void SensorControlLink::setRelativeRedGain(float gain) {
    if (record_)
        record_->relRedGain = gain;
}

void SensorControlLink::setRelativeBlueGain(float gain) {
    if (record_)
        record_->relBlueGain = gain;
}

double SensorControlLink::frameTime(int32_t masterClock) const {
    if (!record_ || !record_->getFrameTime || masterClock <= 0)
        return 0.0;
    return record_->getFrameTime(record_.get(), static_cast<uint32_t>(masterClock));
}

bool SensorControlLink::gainRangeInverted() const {
    if (!record_ || !record_->getMinGain || !record_->getMaxGain)
        return false;
    return record_->getMaxGain(record_.get()) < record_->getMinGain(record_.get());
}

SensorBlackSettings SensorControlLink::readBlackSettings(_zi_camera_t* camera) {
    SensorBlackSettings settings;
    if (!camera)
        return settings;
    settings.hasDarkTargetRegister = SensorGetDarkTargetRegister(camera) != nullptr;
    settings.darkTarget = static_cast<int>(SensorGetDarkTarget(camera));
    settings.darkTargetRange = static_cast<int>(SensorGetDarkTargetRange(camera));
    settings.lumaClip = static_cast<uint16_t>(SensorGetLumaClip(camera));
    return settings;
}

} // namespace imaging
