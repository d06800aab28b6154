#include "imaging/sensor_control_link.h"

#include <sensorctl/feature_dispatch.h>
#include <sensorctl/sensor_readers.h>

namespace imaging {

bool SensorControlLink::initSensorControl(_zi_camera_t* camera) {
    // A fresh record each time: the old one is replaced only once the new one exists.
    auto record = std::make_unique<_zi_sensorControl_t>();
    const bool filled = InitSensorControl(camera, record.get());
    const _zi_sensorControl_t& r = *record;
    exposureReady_ = filled && r.camera && r.sensor && r.codeToGainIndex && r.gainIndexToCode &&
                     r.codeToGain && r.gainToCode && r.getMinGain && r.getMaxGain &&
                     r.applyGainIndex && r.queueExposure && r.getRowTime && r.getShutterOverhead &&
                     r.shutterToExposure && r.getMaxShutterDelay;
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

std::optional<SensorWindow> SensorControlLink::readWindow() {
    if (!record_ || !record_->camera || !record_->camera->sensor)
        return std::nullopt;
    _zi_camera_t* camera = record_->camera;
    SensorWindow window;
    window.columnStart = SensorGetColStart(camera);
    window.rowStart = SensorGetRowStart(camera);
    window.columnSize = SensorGetColSize(camera);
    window.rowSize = SensorGetRowSize(camera);
    SensorGetSkipFlags(camera, &window.rowSkip, &window.columnSkip);
    return window;
}

ExposureSensor* SensorControlLink::exposureSensor() {
    return record_ && exposureReady_ ? this : nullptr;
}

// The exposure side is handed out only with a ready record (exposureSensor), so every call
// below has the record and its operations.

uint32_t SensorControlLink::readShutterWidth() {
    return SensorGetShutterWidth(record_->camera);
}
uint32_t SensorControlLink::readShutterDelay() {
    return SensorGetShutterDelay(record_->camera);
}
uint32_t SensorControlLink::readGreen1Gain() {
    return SensorGetGreen1Gain(record_->camera);
}
uint32_t SensorControlLink::readVblank() {
    return SensorGetVblank(record_->camera);
}
uint32_t SensorControlLink::sensorWidth() const {
    return record_->sensor->width;
}
uint32_t SensorControlLink::getRowTime(uint32_t shutterDelay, uint32_t outputWidth) const {
    return record_->getRowTime(record_.get(), shutterDelay, outputWidth);
}
uint32_t SensorControlLink::getShutterOverhead() const {
    return record_->getShutterOverhead(record_.get());
}
uint32_t SensorControlLink::getMaxShutterDelay(int32_t shutterRows, int32_t excessClocks) const {
    return record_->getMaxShutterDelay(record_.get(), shutterRows, excessClocks);
}
double SensorControlLink::shutterToExposure(uint32_t masterClock, uint32_t shutterRows,
                                            uint32_t delay) const {
    return record_->shutterToExposure(record_.get(), masterClock, shutterRows, delay);
}
float SensorControlLink::getMinGain() const {
    return record_->getMinGain(record_.get());
}
float SensorControlLink::getMaxGain() const {
    return record_->getMaxGain(record_.get());
}
uint16_t SensorControlLink::gainToCode(float gain) const {
    return record_->gainToCode(record_.get(), gain);
}
float SensorControlLink::codeToGain(uint16_t code) const {
    return record_->codeToGain(record_.get(), code);
}
int32_t SensorControlLink::codeToGainIndex(uint16_t code) const {
    return record_->codeToGainIndex(record_.get(), code);
}
uint16_t SensorControlLink::gainIndexToCode(int32_t index) const {
    return record_->gainIndexToCode(record_.get(), index);
}
void SensorControlLink::applyGainIndex(uint16_t currentCode, int32_t index, zi_regList_t* list,
                                       bool force) {
    record_->applyGainIndex(record_.get(), currentCode, index, list, force);
}
void SensorControlLink::queueExposure(uint32_t shutter, uint32_t delay, zi_regList_t* list) {
    record_->queueExposure(record_.get(), shutter, delay, list);
}
uint32_t SensorControlLink::shutterMin() const {
    return record_->shutterMin;
}
uint32_t SensorControlLink::shutterMax() const {
    return record_->shutterMax;
}

} // namespace imaging
