/*
 * Fills the control record of a camera's sensor and turns four colour gains into register codes on
 * a caller's list. InitSensorControl clears the record, installs the operation pointers, then
 * derives register names, step counts and limits from the family traits and the sensor's register
 * descriptions. That order matters: without gain limits in the traits, the largest gain comes from
 * calling gainIndexToGain through the record, with an index built from the counts found just
 * before. QueueColorGains works from the finished record alone, using its register names and
 * conversion pointers.
 */
#include <sensorctl/register_access.h>
#include <sensorctl/sensor_control.h>

#include "control_ops.h"
#include "family_module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using sensorctl::GainGroup;

// Copies the register's name into the field when the sensor has it; an absent register leaves
// the field empty so that nothing is ever queued to it.
const zi_reg_t* setRegisterName(_zi_camera_t* cam, const char* name, char (&field)[ZI_NAME_LEN]) {
    field[0] = '\0';
    const zi_reg_t* reg = FindSensorRegister(cam, name);
    if (reg != nullptr)
        std::snprintf(field, sizeof field, "%s", name);
    return reg;
}

} // namespace

bool InitSensorControl(_zi_camera_t* cam, _zi_sensorControl_t* rec) {
    // The record is cleared before the camera is checked, so a failed call leaves an empty record
    // rather than one that still points to an earlier camera.
    if (rec == nullptr)
        return false;
    *rec = _zi_sensorControl_t{};
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    rec->camera = cam;
    rec->sensor = cam->sensor;
    const sensorctl::FamilyTraits& traits = FindFamilyTraits(cam);

    sensorctl::installGainLimitOps(rec);
    sensorctl::installTimingOps(rec);
    sensorctl::installLensOps(rec);

    const GainGroup group = traits.gainGroup;
    switch (group) {
    case GainGroup::One:
        sensorctl::installGainGroup1(rec);
        rec->gainStep = 0.125f;
        break;
    case GainGroup::Two:
        sensorctl::installGainGroup2(rec);
        rec->gainStep = 0.125f;
        break;
    case GainGroup::Three:
        sensorctl::installGainGroup3(rec);
        rec->gainStep = 0.03125f;
        break;
    case GainGroup::Four:
        sensorctl::installGainGroup4(rec);
        rec->gainStep = 0.0625f;
        break;
    }

    // Gain description.
    setRegisterName(cam, "RED_GAIN_REG", rec->redGainReg);
    const zi_reg_t* green1 = setRegisterName(cam, "GREEN1_GAIN_REG", rec->green1GainReg);
    setRegisterName(cam, "GREEN2_GAIN_REG", rec->green2GainReg);
    setRegisterName(cam, "BLUE_GAIN_REG", rec->blueGainReg);
    // The GREEN1 register stands for all four colours here: its value field and doubling bits
    // describe the codes used for red, blue and the second green too.
    const zi_bitfield_t* valueField = FindRegisterBitfield(green1, "GREEN1_GAIN_VALUE");
    if (valueField != nullptr)
        rec->gainSteps = static_cast<uint16_t>(valueField->bitmask + 1u);
    // Doubling bits are numbered from 1 without gaps; the search stops at the first one missing,
    // so gainDoubleMask[0] belongs to DOUBLE_1.
    rec->gainDoubleCount = 0;
    for (int n = 1; n <= 4; ++n) {
        char name[ZI_NAME_LEN];
        std::snprintf(name, sizeof name, "%s_DOUBLE_%d", "GREEN1_GAIN", n);
        const zi_bitfield_t* doubling = FindRegisterBitfield(green1, name);
        if (doubling == nullptr)
            break;
        rec->gainDoubleMask[rec->gainDoubleCount++] = doubling->bitmask;
    }
    if (traits.digitalGainField)
        rec->digitalGainMask = GetBitfieldMask(green1, "GREEN1_GAIN_DIGITAL");

    // Exposure registers.
    const zi_reg_t* shutter = setRegisterName(cam, "INTEG_TIME_REG", rec->shutterReg);
    const zi_reg_t* delay = setRegisterName(cam, "SHUTTER_DELAY_REG", rec->shutterDelayReg);
    rec->shutterMax = shutter != nullptr ? shutter->bitmask : 0;
    rec->shutterDelayMax = delay != nullptr ? delay->bitmask : 0;
    if (traits.shutterHighWord) {
        // The shutter width is INTEG_TIME_REG (low word) and SHUTTER_WIDTH_HI (high word).
        const zi_reg_t* high = setRegisterName(cam, "SHUTTER_WIDTH_HI", rec->shutterHiReg);
        const uint32_t highMask = high != nullptr ? high->bitmask : 0;
        // Low mask 0xFFFF and high mask 0x000F give 15 * 65536 + 65535 = 1048575 rows.
        rec->shutterMax = highMask * 65536u + rec->shutterMax;
    }
    rec->shutterMin = 1;

    if (traits.gainLimits.has_value()) {
        rec->maxGain = traits.gainLimits->maxGain;
        rec->minGain = traits.gainLimits->minGain;
        rec->relRedGain = traits.gainLimits->relRedGain;
        rec->relBlueGain = traits.gainLimits->relBlueGain;
    } else {
        // No table values: unit gain up to the largest gain the codes can express, neutral
        // colour balance.
        rec->minGain = 1.0f;
        // Each doubling adds half the steps to the index range, since the lower half of a doubled
        // range repeats gains already reached. With 128 steps and 2 doublings the top index is 64
        // * 2 + 127 = 191.
        const int32_t top = (rec->gainSteps / 2) * rec->gainDoubleCount + rec->gainSteps - 1;
        rec->maxGain = std::max(1.0f, rec->gainIndexToGain(rec, top));
        rec->relRedGain = 1.0f;
        rec->relBlueGain = 1.0f;
    }
    rec->defaultRelRedGain = rec->relRedGain;
    rec->defaultRelBlueGain = rec->relBlueGain;

    // On false from here on the record is already filled in; the result tells whether its gain
    // description is usable.
    if (green1 == nullptr)
        return false;
    const bool linearGroup = group == GainGroup::Three || group == GainGroup::Four;
    return !(linearGroup && valueField == nullptr);
}

bool QueueColorGains(const _zi_sensorControl_t* rec, zi_regList_t* list, float red, float green1,
                     float green2, float blue) {
    if (rec == nullptr || list == nullptr || rec->gainIndexToCode == nullptr)
        return false;
    const struct {
        const char* reg;
        float gain;
    } gains[] = {{rec->redGainReg, red},
                 {rec->green1GainReg, green1},
                 {rec->green2GainReg, green2},
                 {rec->blueGainReg, blue}};
    // One failure does not stop the loop: the other colours are still queued, and the result is
    // true just when all four were added.
    bool all = true;
    for (const auto& entry : gains) {
        if (entry.reg[0] == '\0') {
            all = false;
            continue;
        }
        const uint16_t code = rec->gainIndexToCode(rec, rec->gainToGainIndex(rec, entry.gain));
        // RegListAdd stands left of the && so that it still runs after an earlier colour has
        // failed.
        all = RegListAdd(list, entry.reg, "", code, 0) == RegListAddStatus::Added && all;
    }
    return all;
}
