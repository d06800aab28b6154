/*
 * Adapts the sensor-control record, a table of per-sensor operations and a few settings, to the
 * interfaces the exposure and lens code work through. initSensorControl builds the record and
 * comes first; before it, the gain, frame-time and window calls give neutral answers. lensSensor
 * and exposureSensor hand out this same object as a narrower interface, or null when the record
 * cannot serve it, and the methods behind them use the record without testing it again. Current
 * values are read from the camera, while exposure, gain and lens changes are passed on with a
 * register list the caller supplies.
 */
#include "imaging/sensor_control_link.h"

#include <sensorctl/feature_dispatch.h>
#include <sensorctl/sensor_readers.h>
#include <zidlib_frame_time.h>

namespace imaging {

// The new record is kept even when filling fails, so false does not mean that there is none; the
// null tests and exposureReady_ decide what may be called.
bool SensorControlLink::initSensorControl(_zi_camera_t* camera) {
    // A fresh record each time: the old one is replaced only once the new one exists.
    auto record = std::make_unique<_zi_sensorControl_t>();
    const bool filled = InitSensorControl(camera, record.get());
    const _zi_sensorControl_t& r = *record;
    // Names the operations that the exposure methods below call untested. A new forwarding there
    // needs its pointer added here; one missing entry withholds the whole exposure interface.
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

// Changes the record only and queues no register; without a record the value is dropped.
void SensorControlLink::setRelativeRedGain(float gain) {
    if (record_)
        record_->relRedGain = gain;
}

void SensorControlLink::setRelativeBlueGain(float gain) {
    if (record_)
        record_->relBlueGain = gain;
}

// Returns 0 when the time cannot be worked out, and the driver then keeps what it was told before.
// The clock is tested ahead of the unsigned cast, which would turn -1 into 4294967295.
double SensorControlLink::frameTime(int32_t masterClock) const {
    if (!record_ || !record_->getFrameTime || masterClock <= 0)
        return 0.0;
    const double seconds = record_->getFrameTime(record_.get(), static_cast<uint32_t>(masterClock));
    // Every frame time the program works out reaches the board driver, so that a frame read
    // waits for a long exposure instead of timing out before the frame comes.
    zi::setCameraFrameTime(record_->camera, seconds);
    return seconds;
}

bool SensorControlLink::gainRangeInverted() const {
    if (!record_ || !record_->getMinGain || !record_->getMaxGain)
        return false;
    // Strictly below: a sensor whose two limits are equal is not inverted.
    return record_->getMaxGain(record_.get()) < record_->getMinGain(record_.get());
}

// Works on the camera passed in, not on the record, so it does not depend on initSensorControl.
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

// Readiness here covers the camera and sensor only; the lens operations may still be null, so the
// two register methods test them on each call.
LensSensor* SensorControlLink::lensSensor() {
    return record_ && record_->camera && record_->sensor ? this : nullptr;
}

namespace {
// The power-on value of a window register; 0 when the sensor lacks it.
int64_t PowerOnValue(_zi_camera_t* camera, const char* name) {
    const zi_reg_t* reg = zi_FindRegister(camera, name);
    return reg ? int64_t{reg->default_val} : 0;
}
} // namespace

std::optional<LensWindow> SensorControlLink::readLensWindow() {
    _zi_camera_t* camera = record_->camera;
    LensWindow window;
    // Distance from the power-on position, signed: a start of 100 against a default of 108 gives
    // -8. Without the register the default counts as 0 and the offset is the start itself.
    window.columnOffset =
        int64_t{SensorGetColStart(camera)} - PowerOnValue(camera, "COL_WINDOW_START_REG");
    window.rowOffset =
        int64_t{SensorGetRowStart(camera)} - PowerOnValue(camera, "ROW_WINDOW_START_REG");
    window.columnSize = SensorGetColSize(camera);
    window.rowSize = SensorGetRowSize(camera);
    window.width = camera->sensor->width;
    window.height = camera->sensor->height;
    return window;
}

// On false, `out` is left as it was; only a result of exactly 1 counts as read.
bool SensorControlLink::readLensRegisters(int channel, LensRegisters& out) {
    if (!record_->readLensCorrection)
        return false;
    zi_lensCoefficients_t read;
    if (record_->readLensCorrection(record_.get(), channel, &read) != 1)
        return false;
    // The start value is unsigned, every slope after it a signed byte.
    auto entries = [](const uint8_t* bytes, int count) {
        std::vector<int> values(static_cast<size_t>(count));
        // The byte 0xF0 gives 240 as the first entry but -16 as a later one.
        for (int i = 0; i < count; ++i)
            values[static_cast<size_t>(i)] = i == 0 ? bytes[0] : static_cast<int8_t>(bytes[i]);
        return values;
    };
    out.horizontal = entries(read.horizontal.data(), read.horizontalCount);
    out.vertical = entries(read.vertical.data(), read.verticalCount);
    out.scale = read.scale;
    out.second = read.second;
    return true;
}

bool SensorControlLink::queueLensRegisters(int channel, const LensRegisters& in,
                                           zi_regList_t* list) {
    // All limits are tested before anything is queued. The size tests keep the copy loops inside
    // the fixed arrays, and the 0xFFFF tests let the 16-bit casts keep the value.
    if (!record_->writeLensCorrection ||
        in.horizontal.size() > zi_lensCoefficients_t::kMaxHorizontal ||
        in.vertical.size() > zi_lensCoefficients_t::kMaxVertical || in.scale < 0 || in.second < 0 ||
        in.scale > 0xFFFF || in.second > 0xFFFF) {
        return false;
    }
    zi_lensCoefficients_t written;
    written.horizontalCount = static_cast<uint16_t>(in.horizontal.size());
    written.verticalCount = static_cast<uint16_t>(in.vertical.size());
    // Keeps the low byte, the inverse of readLensRegisters: a slope of -16 becomes 0xF0 and reads
    // back as -16.
    for (size_t i = 0; i < in.horizontal.size(); ++i)
        written.horizontal[i] = static_cast<uint8_t>(in.horizontal[i] & 0xFF);
    for (size_t i = 0; i < in.vertical.size(); ++i)
        written.vertical[i] = static_cast<uint8_t>(in.vertical[i] & 0xFF);
    written.scale = static_cast<uint16_t>(in.scale);
    written.second = static_cast<uint16_t>(in.second);
    return record_->writeLensCorrection(record_.get(), channel, &written, list) == 1;
}

// Ask again after each initSensorControl: an earlier pointer still leads to this object, but the
// new record may lack operations.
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
// CAExposure passes the clocks left over from rounding up to whole rows: with 1000 clocks a row,
// an overhead of 200 and 4500 wanted, 5 rows leave 300. The excess is negative when the row count
// was capped.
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
// Neighbouring gains are one index apart: CAExposure moves the index by 1 and turns it back into a
// code with gainIndexToCode.
int32_t SensorControlLink::codeToGainIndex(uint16_t code) const {
    return record_->codeToGainIndex(record_.get(), code);
}
uint16_t SensorControlLink::gainIndexToCode(int32_t index) const {
    return record_->gainIndexToCode(record_.get(), index);
}
// `currentCode` is the code from before the step, `index` the gain to reach; CAExposure also calls
// this with an unchanged gain when `force` is set.
void SensorControlLink::applyGainIndex(uint16_t currentCode, int32_t index, zi_regList_t* list,
                                       bool force) {
    record_->applyGainIndex(record_.get(), currentCode, index, list, force);
}
void SensorControlLink::queueExposure(uint32_t shutter, uint32_t delay, zi_regList_t* list) {
    record_->queueExposure(record_.get(), shutter, delay, list);
}
// The limits are plain fields of the record, so the readiness test does not cover them. CAExposure
// lets the minimum win if the two are reversed.
uint32_t SensorControlLink::shutterMin() const {
    return record_->shutterMin;
}
uint32_t SensorControlLink::shutterMax() const {
    return record_->shutterMax;
}

} // namespace imaging
