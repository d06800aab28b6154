// The Init rule the on-chip colour pages share, applied to a page's copied context.
#pragma once

#include "imaging/color_pipe.h"
#include "pages/page_table.h"
#include "pages/sensor_control_core.h"

namespace zi::pages {

inline bool SocColourPageAccepts(SensorControlCore& core) {
    CColorPipe* pipe = core.ColorPipe();
    return core.Sensor() != nullptr && pipe != nullptr &&
           SocColourPageFits(zi_IsSOC(core.Camera()) != 0, pipe->socBypassActive.load());
}

} // namespace zi::pages
