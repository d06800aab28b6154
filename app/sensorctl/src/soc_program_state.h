// What the host knows of a two-context system-on-chip sensor's sequencer: after a program
// advance the sensor takes its contexts from the program's configuration register until
// CONTEXT_CONTROL is written or the sensor is reset, and nothing on the sensor says so. The host
// notes the advance it made here, per camera, so that its geometry follows the contexts the
// sensor actually uses.
#pragma once

#include <zidlib.h>

#include <cstdint>
#include <optional>

namespace sensorctl::soc {

struct Contexts {
    uint16_t resize = 0;
    uint16_t readMode = 0;
    uint16_t output = 0;
    bool operator==(const Contexts&) const = default;
};

// The contexts of the program in force on the camera's sensor, if one is.
std::optional<Contexts> ProgramInForce(const _zi_camera_t* cam);
// The sensor advanced to a program with these contexts.
void NoteProgramInForce(const _zi_camera_t* cam, const Contexts& contexts);
// The sensor went back to CONTEXT_CONTROL's contexts (written, or a reset released).
void NoteProgramEnded(const _zi_camera_t* cam);

} // namespace sensorctl::soc
