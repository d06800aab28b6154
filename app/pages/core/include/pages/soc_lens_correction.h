// The on-chip lens correction of the family-6 system-on-chip sensor: which register field each
// slider of the "Lens Correction" page moves, and which sliders a move carries with it under the
// three lock boxes.
#pragma once

#include "pages/sensor_control_core.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zi::pages {

// The horizontal correction sliders come first, in the order a locked move writes them.
enum class LensSlider {
    RedLeft,
    GreenLeft,
    BlueLeft,
    RedRight,
    GreenRight,
    BlueRight,
    VerticalRed,
    VerticalGreen,
    VerticalBlue,
    CentreX,
    CentreY,
};
inline constexpr int kLensSliderCount = 11;

struct LensSliderField {
    LensSlider slider;
    int controlId;
    const char* reg;
    const char* bitfield; // empty: the whole register
    int minimum;
    int maximum;
};
// Every slider of the page, in LensSlider order.
const std::array<LensSliderField, kLensSliderCount>& LensSliderFields();
const LensSliderField& LensSliderFieldOf(LensSlider slider);

struct LensLocks {
    bool leftRight = false;     // "Lock Left-Right"
    bool horizontalRgb = false; // "Lock RGB" under the horizontal group
    bool verticalRgb = false;   // "Lock RGB" under the vertical group
};

// The sliders a move of `moved` writes, in the order they are written: the moved one and those
// its locks carry with it. The centre sliders carry nothing.
std::vector<LensSlider> LensSlidersMovedBy(LensSlider moved, const LensLocks& locks);

// The page's rule: the family-6 system-on-chip sensor.
bool SocLensPageFits(int sensorFamily);

// Writes `value` (limited to the slider's range) to every slider LensSlidersMovedBy names;
// returns the sliders written with the value they now hold.
struct LensSliderWrite {
    LensSlider slider;
    int value;
};
std::vector<LensSliderWrite> WriteLensSliders(SensorControlCore& core, LensSlider moved, int value,
                                              const LensLocks& locks);

} // namespace zi::pages
