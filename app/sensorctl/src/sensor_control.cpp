#include <sensorctl/register_access.h>
#include <sensorctl/sensor_control.h>

#include "control_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct FamilyGains {
    float maxGain;
    float minGain;
    float relRedGain;
    float relBlueGain;
};

// Gain limits and relative gains by family; families 0, 6 and 16 are derived from the sensor.
bool familyGains(int32_t family, FamilyGains* out) {
    switch (family) {
    case ZI_S101:
    case ZI_S101_SOC:
        *out = {7.875f, 1.0f, 1.0f, 1.5f};
        return true;
    case ZI_S102:
        *out = {15.75f, 1.0f, 0.7f, 2.2f};
        return true;
    case ZI_S104:
    case ZI_S103:
    case ZI_S106:
        *out = {15.875f, 1.0f, 0.92f, 2.57f};
        return true;
    case ZI_S105:
    case ZI_S104_SOC:
    case ZI_S105_SOC:
        *out = {15.875f, 1.0f, 0.92f, 2.0f};
        return true;
    case ZI_S107:
        *out = {15.0f, 1.5f, 1.0f, 2.0f};
        return true;
    case ZI_S108_SOC:
    case ZI_S108:
    case ZI_S110:
        *out = {15.875f, 1.5f, 0.92f, 2.0f};
        return true;
    case ZI_S109:
        *out = {15.0f, 1.0f, 1.0f, 2.4f};
        return true;
    case ZI_S111:
        *out = {128.0f, 1.5f, 1.0f, 2.0f};
        return true;
    default:
        return false;
    }
}

enum class GainGroup { One, Two, Three, Four };

GainGroup gainGroupOf(int32_t family) {
    switch (family) {
    case ZI_S111:
        return GainGroup::Two;
    case ZI_S107:
    case ZI_S109:
        return GainGroup::One;
    case ZI_S104:
    case ZI_S105:
    case ZI_S108_SOC:
    case ZI_S104_SOC:
    case ZI_S108:
    case ZI_S103:
    case ZI_S105_SOC:
    case ZI_S110:
    case ZI_S106:
        return GainGroup::Three;
    default:
        return GainGroup::Four;
    }
}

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
    if (rec == nullptr)
        return false;
    *rec = _zi_sensorControl_t{};
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    rec->camera = cam;
    rec->sensor = cam->sensor;
    const int32_t family = cam->sensor->sensorType;

    sensorctl::installGainLimitOps(rec);
    sensorctl::installTimingOps(rec);
    sensorctl::installLensOps(rec);

    const GainGroup group = gainGroupOf(family);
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
    const zi_bitfield_t* valueField = FindRegisterBitfield(green1, "GREEN1_GAIN_VALUE");
    if (valueField != nullptr)
        rec->gainSteps = static_cast<uint16_t>(valueField->bitmask + 1u);
    rec->gainDoubleCount = 0;
    for (int n = 1; n <= 4; ++n) {
        char name[ZI_NAME_LEN];
        std::snprintf(name, sizeof name, "%s_DOUBLE_%d", "GREEN1_GAIN", n);
        const zi_bitfield_t* doubling = FindRegisterBitfield(green1, name);
        if (doubling == nullptr)
            break;
        rec->gainDoubleMask[rec->gainDoubleCount++] = doubling->bitmask;
    }
    if (family == ZI_S111)
        rec->digitalGainMask = GetBitfieldMask(green1, "GREEN1_GAIN_DIGITAL");

    // Exposure registers.
    const zi_reg_t* shutter = setRegisterName(cam, "INTEG_TIME_REG", rec->shutterReg);
    const zi_reg_t* delay = setRegisterName(cam, "SHUTTER_DELAY_REG", rec->shutterDelayReg);
    rec->shutterMax = shutter != nullptr ? shutter->bitmask : 0;
    rec->shutterDelayMax = delay != nullptr ? delay->bitmask : 0;
    if (family == ZI_S111) {
        // The shutter width is INTEG_TIME_REG (low word) and SHUTTER_WIDTH_HI (high word).
        const zi_reg_t* high = setRegisterName(cam, "SHUTTER_WIDTH_HI", rec->shutterHiReg);
        const uint32_t highMask = high != nullptr ? high->bitmask : 0;
        rec->shutterMax = highMask * 65536u + rec->shutterMax;
    }
    rec->shutterMin = 1;

    FamilyGains gains{};
    if (familyGains(family, &gains)) {
        rec->maxGain = gains.maxGain;
        rec->minGain = gains.minGain;
        rec->relRedGain = gains.relRedGain;
        rec->relBlueGain = gains.relBlueGain;
    } else {
        // No table values: unit gain up to the largest gain the codes can express, neutral
        // colour balance.
        rec->minGain = 1.0f;
        const int32_t top = (rec->gainSteps / 2) * rec->gainDoubleCount + rec->gainSteps - 1;
        rec->maxGain = std::max(1.0f, rec->gainIndexToGain(rec, top));
        rec->relRedGain = 1.0f;
        rec->relBlueGain = 1.0f;
    }
    rec->defaultRelRedGain = rec->relRedGain;
    rec->defaultRelBlueGain = rec->relBlueGain;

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
    bool all = true;
    for (const auto& entry : gains) {
        if (entry.reg[0] == '\0') {
            all = false;
            continue;
        }
        const uint16_t code = rec->gainIndexToCode(rec, rec->gainToGainIndex(rec, entry.gain));
        all = RegListAdd(list, entry.reg, "", code, 0) == RegListAddStatus::Added && all;
    }
    return all;
}
