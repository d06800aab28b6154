// Building a saved automatic state: each register as the sensor or the cache holds it, entered in
// the order the restore writes it back.
#pragma once

#include <sensorctl/feature_dispatch.h>

#include "register_io.h"

#include <zidlib.h>

namespace sensorctl {

// Appends the whole register `name` as read from `source`. A register the sensor lacks is left
// out (nothing to restore); false when a present register could not be read, which leaves it out
// too rather than restoring a value nobody read.
bool AppendSavedRegister(_zi_camera_t* cam, SavedAutoState& state, const char* name,
                         RegisterSource source);

} // namespace sensorctl
