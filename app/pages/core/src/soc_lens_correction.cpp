/*
 * Turns one lens-correction slider move into register writes. LensSlidersMovedBy expands the moved
 * slider into the group that the locks tie to it, LensSliderFieldOf supplies the register, field
 * and range for a member, and WriteLensSliders clamps, writes and returns what it sent. The table
 * and the colour and side arithmetic both lean on the numeric order of LensSlider.
 */
#include "pages/soc_lens_correction.h"

#include "zidlib.h"

#include <algorithm>

namespace zi::pages {

namespace {

// The rows must stay in enumerator order, because LensSliderFieldOf uses the slider's number as
// the index. An empty bitfield name selects a whole-register write.
constexpr std::array<LensSliderField, kLensSliderCount> kFields = {{
    {LensSlider::RedLeft, 3027, "HORIZ_CORR_RED", "KLEFT", 0, 255},
    {LensSlider::GreenLeft, 3029, "HORIZ_CORR_GREEN", "KLEFT", 0, 255},
    {LensSlider::BlueLeft, 3031, "HORIZ_CORR_BLUE", "KLEFT", 0, 255},
    {LensSlider::RedRight, 3039, "HORIZ_CORR_RED", "KRIGHT", 0, 255},
    {LensSlider::GreenRight, 3040, "HORIZ_CORR_GREEN", "KRIGHT", 0, 255},
    {LensSlider::BlueRight, 3041, "HORIZ_CORR_BLUE", "KRIGHT", 0, 255},
    {LensSlider::VerticalRed, 3034, "VERT_CORR_R_G", "KRED", 0, 255},
    {LensSlider::VerticalGreen, 3042, "VERT_CORR_R_G", "KGREEN", 0, 255},
    {LensSlider::VerticalBlue, 3043, "VERT_CORR_BLUE", "", 0, 255},
    {LensSlider::CentreX, 3025, "CENTER_LENS_POS", "CENTER_LENS_POS_Xo", 64, 255},
    {LensSlider::CentreY, 3026, "CENTER_LENS_POS", "CENTER_LENS_POS_Yo", 0, 240},
}};

int index(LensSlider slider) {
    return static_cast<int>(slider);
}

bool isHorizontal(LensSlider slider) {
    return index(slider) <= index(LensSlider::BlueRight);
}
bool isVertical(LensSlider slider) {
    return slider == LensSlider::VerticalRed || slider == LensSlider::VerticalGreen ||
           slider == LensSlider::VerticalBlue;
}
// Horizontal sliders: colour 0 red, 1 green, 2 blue; side 0 left, 1 right.
int colourOf(LensSlider slider) {
    // Works only while the six horizontal sliders are numbered 0 to 5 by side and then colour:
    // GreenRight is 4, so 4 % 3 gives 1 here and 4 / 3 in sideOf gives 1.
    return index(slider) % 3;
}
int sideOf(LensSlider slider) {
    return index(slider) / 3;
}

} // namespace

const std::array<LensSliderField, kLensSliderCount>& LensSliderFields() {
    return kFields;
}

const LensSliderField& LensSliderFieldOf(LensSlider slider) {
    return kFields[static_cast<size_t>(index(slider))];
}

std::vector<LensSlider> LensSlidersMovedBy(LensSlider moved, const LensLocks& locks) {
    std::vector<LensSlider> written;
    if (isHorizontal(moved)) {
        for (int i = index(LensSlider::RedLeft); i <= index(LensSlider::BlueRight); ++i) {
            const auto s = static_cast<LensSlider>(i);
            const bool sameSide = sideOf(s) == sideOf(moved);
            const bool sameColour = colourOf(s) == colourOf(moved);
            // One lock alone adds the moved slider's side or its colour; both together tie all
            // six, including those that share neither. With RedLeft moved, leftRight alone gives
            // RedLeft and RedRight.
            if (s == moved || (locks.horizontalRgb && sameSide) ||
                (locks.leftRight && sameColour) || (locks.leftRight && locks.horizontalRgb))
                written.push_back(s);
        }
    } else if (isVertical(moved)) {
        for (LensSlider s :
             {LensSlider::VerticalRed, LensSlider::VerticalGreen, LensSlider::VerticalBlue})
            if (s == moved || locks.verticalRgb)
                written.push_back(s);
    } else {
        written.push_back(moved);
    }
    return written;
}

bool SocLensPageFits(int sensorFamily) {
    return sensorFamily == ZI_S102_SOC;
}

std::vector<LensSliderWrite> WriteLensSliders(SensorControlCore& core, LensSlider moved, int value,
                                              const LensLocks& locks) {
    std::vector<LensSliderWrite> done;
    for (LensSlider s : LensSlidersMovedBy(moved, locks)) {
        const LensSliderField& f = LensSliderFieldOf(s);
        // The limits differ by field, so the clamp is per slider: 20 stays 20 for CentreY but
        // becomes 64 for CentreX.
        const int v = std::clamp(value, f.minimum, f.maximum);
        if (f.bitfield[0] == '\0')
            core.WriteRegister(f.reg, static_cast<uint16_t>(v));
        else
            core.WriteBitfield(f.reg, f.bitfield, static_cast<uint32_t>(v));
        done.push_back({s, v});
    }
    return done;
}

} // namespace zi::pages
