// The zoom-and-pan page's register traffic: which registers hold the resizer of a family and
// context, reading them into the page's state and writing the state back in an order the
// sensor's combination rule (output no larger than the zoom window) accepts at every step.
#pragma once

#include "pages/sensor_control_core.h"
#include "pages/zoom_pan_geometry.h"

#include <string>
#include <vector>

namespace zi::pages {

struct ZoomPanRegisters {
    std::string zoomWidth, zoomHeight;
    std::string outputWidth, outputHeight;
    std::string panX, panY; // with the bitfields HORIZ_PAN and VERT_PAN (and CENTER)
};

// Nothing (empty names) for a family without a resizer.
ZoomPanRegisters ZoomPanRegistersOf(ZoomPanFamily family, bool resizeContextB);

struct ZoomPanCaptions {
    std::string zoom = "Zoom Window";
    std::string output = "Output Window";
    std::string pan = "Pan";
};

struct PlannedRegisterWrite {
    std::string reg;
    std::string bitfield; // empty: the whole register
    uint32_t value = 0;
    bool operator==(const PlannedRegisterWrite&) const = default;
};

// The size and pan writes from the sensor's present sizes to the state's: in each direction
// the zoom size goes first when the new zoom holds the present output, else the output size
// does, so that no step has an output larger than its zoom window. Pans (limited to their
// field mask) and the centring follow.
std::vector<PlannedRegisterWrite> ZoomPanWritePlan(const ZoomPanState& state,
                                                   const ZoomPanRegisters& regs,
                                                   const ZoomRect& presentZoom,
                                                   const ZoomRect& presentOutput, uint16_t panXMask,
                                                   uint16_t panYMask);

// Reads the resizer into the state (sizes limited to 1..full size, centred pans sign-extended),
// then places the zoom window. False when a register of the set could not be read; the core
// holds the failure.
bool LoadZoomPanFromSensor(SensorControlCore& core, ZoomPanState& state, ZoomPanCaptions& captions);

// Evens the output width, then writes the state inside one stream stop and one synchronised-
// change hold. False when a write failed or a field was missing (reported through the core).
bool WriteZoomPanToSensor(SensorControlCore& core, ZoomPanState& state);

} // namespace zi::pages
