// Which of the system-on-chip pages the sensor-control dialog shows for a sensor.
#pragma once

#include <cstdint>

namespace zi::pages {

// The zoom-and-pan page: families 10 and 14, and family 8 while the bypass demonstration is
// off (the resizer is out of the picture then).
bool ZoomPanPageFits(int sensorFamily, int socBypassActive);
// The context page: the two-context families 8 and 14.
bool ContextControlPageFits(int sensorFamily);
// The event-log page: families 8 and 14 on a Tundra board, with the pages enabled.
bool TundraDebugPageFits(int sensorFamily, uint32_t productId, int advancedPagesEnabled);

} // namespace zi::pages
