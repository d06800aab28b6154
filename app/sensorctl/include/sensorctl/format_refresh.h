// The image format a sensor's registers make, taken from the sensor itself: for a camera opened
// on a sensor that kept its registers (a board left powered, a second open in one program) and
// for a board back from a suspend, where the camera record still holds the description's format
// or the one before.
#pragma once

#include <zidlib.h>

// Reads the registers that decide the format (contexts, program, digital zoom, window, skip,
// border, dark pixels, output format) from the sensor, the register cache cleared first, and puts
// the format they make in force on the camera record (image type, zoom factor, frame size and
// transfer), as the register-change hook does after writing each of them. On the two-context
// system-on-chip families (8, 14), whose sensor does not tell whether a program advanced earlier
// is still in force, CONTEXT_CONTROL is written back as it stands, which ends such a program; no
// other family is written to. Families without a step of their own run the hook's apply pass
// over every register, from its default to the value the sensor holds. False when a read failed
// or the format is not a frame; the transport must be started.
bool SensorRefreshFormat(_zi_camera_t* cam);
