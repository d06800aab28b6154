#pragma once

#include <cstdint>

#include "zidlib.h"

struct _zi_sensorControl_t;

namespace imaging {

// The dark-target and luma-clip settings of a sensor, read from its registers.
struct SensorBlackSettings {
    bool hasDarkTargetRegister = false;
    int darkTarget = 0;
    int darkTargetRange = 1024; // the register's mask + 1
    uint16_t lumaClip = 0xF010; // low byte the low clip, high byte the high clip
};

// What the colour-pipe engine needs of the sensor-control layer: the sensor-control record with
// its relative gains and timing, and the sensor's dark-target and luma-clip registers. The shell
// gives the engine one per camera; the engine owns it.
class PipeSensorLink {
public:
    virtual ~PipeSensorLink() = default;
    // Builds (again) the sensor-control record for the camera; false when it cannot be filled.
    virtual bool initSensorControl(_zi_camera_t* camera) = 0;
    virtual float relativeRedGain() const = 0;
    virtual float relativeBlueGain() const = 0;
    virtual void setRelativeRedGain(float gain) = 0;
    virtual void setRelativeBlueGain(float gain) = 0;
    // Seconds per frame at this master clock in Hz; 0 or below when unknown.
    virtual double frameTime(int32_t masterClock) const = 0;
    virtual SensorBlackSettings readBlackSettings(_zi_camera_t* camera) = 0;
    // The record's largest analogue gain lies below its smallest (a sensor without a usable
    // gain range); false without a record.
    virtual bool gainRangeInverted() const { return false; }
    // The record itself, for the pages and image classes; null when there is none.
    virtual _zi_sensorControl_t* sensorControl() const { return nullptr; }
};

} // namespace imaging
