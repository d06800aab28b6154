#pragma once

// The colour-pipe engine's link to the sensor-control layer: owns the sensor-control record,
// reads the dark-target, luma-clip, exposure and window registers through the layer's readers
// and lends auto exposure the record's timing and gain operations.

#include <memory>

#include <sensorctl/sensor_control.h>

#include "imaging/sensor_link.h"

namespace imaging {

class SensorControlLink : public PipeSensorLink, private ExposureSensor, private LensSensor {
public:
    bool initSensorControl(_zi_camera_t* camera) override;
    float relativeRedGain() const override;
    float relativeBlueGain() const override;
    void setRelativeRedGain(float gain) override;
    void setRelativeBlueGain(float gain) override;
    double frameTime(int32_t masterClock) const override;
    SensorBlackSettings readBlackSettings(_zi_camera_t* camera) override;
    bool gainRangeInverted() const override;
    std::optional<SensorWindow> readWindow() override;
    // Null until initSensorControl filled a record with every operation auto exposure calls.
    ExposureSensor* exposureSensor() override;
    // Null until initSensorControl filled a record.
    LensSensor* lensSensor() override;

    // Null before initSensorControl.
    _zi_sensorControl_t* sensorControl() const override { return record_.get(); }

private:
    // ExposureSensor, over the record and the camera it was filled for.
    uint32_t readShutterWidth() override;
    uint32_t readShutterDelay() override;
    uint32_t readGreen1Gain() override;
    uint32_t readVblank() override;
    uint32_t sensorWidth() const override;
    uint32_t getRowTime(uint32_t shutterDelay, uint32_t outputWidth) const override;
    uint32_t getShutterOverhead() const override;
    uint32_t getMaxShutterDelay(int32_t shutterRows, int32_t excessClocks) const override;
    double shutterToExposure(uint32_t masterClock, uint32_t shutterRows,
                             uint32_t delay) const override;
    float getMinGain() const override;
    float getMaxGain() const override;
    uint16_t gainToCode(float gain) const override;
    float codeToGain(uint16_t code) const override;
    int32_t codeToGainIndex(uint16_t code) const override;
    uint16_t gainIndexToCode(int32_t index) const override;
    void applyGainIndex(uint16_t currentCode, int32_t index, zi_regList_t* list,
                        bool force) override;
    void queueExposure(uint32_t shutter, uint32_t delay, zi_regList_t* list) override;
    uint32_t shutterMin() const override;
    uint32_t shutterMax() const override;

    // LensSensor, over the record and its lens operations.
    std::optional<LensWindow> readLensWindow() override;
    bool readLensRegisters(int channel, LensRegisters& out) override;
    bool queueLensRegisters(int channel, const LensRegisters& in, zi_regList_t* list) override;

    std::unique_ptr<_zi_sensorControl_t> record_;
    bool exposureReady_ = false; // the record has every operation the exposure side calls
};

} // namespace imaging
