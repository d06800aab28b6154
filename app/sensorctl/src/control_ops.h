// The operation sets that InitSensorControl installs into a control record.
#pragma once

#include <sensorctl/sensor_control.h>

namespace sensorctl {

// Slots 1 to 6 of the four gain groups.
void installGainGroup1(_zi_sensorControl_t* rec);
void installGainGroup2(_zi_sensorControl_t* rec);
void installGainGroup3(_zi_sensorControl_t* rec);
void installGainGroup4(_zi_sensorControl_t* rec);
// Slots 7 to 9 (gain limits and gain application).
void installGainLimitOps(_zi_sensorControl_t* rec);
// Slots 10 to 16 and 19 (exposure and timing).
void installTimingOps(_zi_sensorControl_t* rec);
// Slots 17 and 18.
void installLensOps(_zi_sensorControl_t* rec);

// A relative gain usable as a factor or divisor: not-a-number, infinite or non-positive values
// count as 1.
float usableRelativeGain(float gain);

} // namespace sensorctl
