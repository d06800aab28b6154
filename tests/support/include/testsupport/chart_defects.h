// Defective pixels planted where the simulated sensor's chart is bright, so that detection has
// a clear signal to find them by.
#pragma once

#include "sim/scene_renderer.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// Inside the chart's two bright grey patches (19 and 20) of an array of fullWidth x fullHeight,
// 8 pixels in from their edges and 6 pixels apart (of one colour every other), hot and cold by
// turns.
inline std::vector<zi::sim::DefectPixel> DefectsOnBrightPatches(double fullWidth,
                                                                double fullHeight) {
    std::vector<zi::sim::DefectPixel> defects;
    for (int patch : {19, 20}) {
        const zi::sim::ChartRect r = zi::sim::colourChartPatchRect(patch);
        const auto left = uint32_t(r.left * fullWidth) + 8, top = uint32_t(r.top * fullHeight) + 8;
        const auto right = uint32_t(r.right * fullWidth) - 8;
        const auto bottom = uint32_t(r.bottom * fullHeight) - 8;
        bool hot = true;
        for (uint32_t y = top; y < bottom; y += 6) {
            for (uint32_t x = left; x < right; x += 6) {
                defects.push_back({x, y, hot});
                hot = !hot;
            }
        }
    }
    return defects;
}

} // namespace testsupport
