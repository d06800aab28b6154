#pragma once

// The colour-pipe engine's link to the sensor-control layer: owns the sensor-control record
// and reads the dark-target and luma-clip registers through the layer's readers.

#include <memory>

#include <sensorctl/sensor_control.h>

#include "imaging/sensor_link.h"

namespace imaging {

class SensorControlLink : public PipeSensorLink {
public:
    bool initSensorControl(_zi_camera_t* camera) override;
    float relativeRedGain() const override;
    float relativeBlueGain() const override;
    void setRelativeRedGain(float gain) override;
    void setRelativeBlueGain(float gain) override;
    double frameTime(int32_t masterClock) const override;
    SensorBlackSettings readBlackSettings(_zi_camera_t* camera) override;
    bool gainRangeInverted() const override;

    // Null before initSensorControl.
    _zi_sensorControl_t* sensorControl() const override { return record_.get(); }

private:
    std::unique_ptr<_zi_sensorControl_t> record_;
};

} // namespace imaging
