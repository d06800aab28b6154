/*
 * Fills the control record's function pointers with conversions between a gain, a gain index (a
 * running step number) and a register code, one set for each gain group. Groups 1 to 3 build six
 * conversions out of three, going through index and code; group 4 computes its stages from the
 * record's gainSteps and doubling masks. The limit operations call the installed conversions
 * through the record, so a gain group must be installed before applyGainIndex is used. That call
 * limits the green gain, derives red and blue from it and queues all of them.
 */
#include <sensorctl/register_access.h>

#include "control_ops.h"

#include <algorithm>
#include <cmath>

namespace sensorctl {
namespace {

// Gain indexes below 0 mean the smallest gain.
int32_t nonNegative(int32_t index) {
    return index < 0 ? 0 : index;
}

// The generic code -> gain rule of the linear groups: the low bits are a linear value, each
// doubling bitfield the code uses doubles it.
float genericCodeToGain(const _zi_sensorControl_t* rec, uint16_t code) {
    // The mask works only for a gainSteps that is a power of two. With gainSteps 64 and a doubling
    // mask of 0x80, code 0x90 has base 16 and factor 2, which gives 32 times gainStep.
    const uint32_t baseMask = rec->gainSteps > 0 ? rec->gainSteps - 1u : 0u;
    const uint32_t base = code & baseMask;
    uint32_t high = code & ~baseMask;
    float factor = 1.0f;
    for (int k = 0; k < rec->gainDoubleCount && high != 0; ++k) {
        const uint32_t mask = rec->gainDoubleMask[k];
        if (code & mask)
            factor *= 2.0f;
        // Bits already accounted for are dropped, so the loop ends as soon as no upper bit of the
        // code is left.
        high &= ~mask;
    }
    return factor * static_cast<float>(base) * rec->gainStep;
}

// ---- Gain group 1 (families 7 and 9): bit 6 selects the coarse range, bit 5 within it the
// top range.
float g1CodeToGain(const _zi_sensorControl_t* /*rec*/, uint16_t code) {
    // Code 84 has bit 6 set and v 20, so it gives 20 x 0.25 = 5.0; code 103 has bits 6 and 5 set
    // and gives 7 + 8 = 15.0.
    const uint32_t v = code & 0x3F;
    if (!(code & 0x40))
        return static_cast<float>(v) * 0.125f;
    if (code & 0x20)
        return static_cast<float>(code & 7) + 8.0f;
    return static_cast<float>(v) * 0.25f;
}

int32_t g1GainToGainIndex(const _zi_sensorControl_t* /*rec*/, float g) {
    // NaN fails every comparison and would otherwise fall through to the top index 47. A gain of
    // 5.0 gives (5 - 4) x 4 + 24 = 28, which g1GainIndexToCode turns into code 84.
    if (std::isnan(g) || g < 1.0f)
        return 0;
    if (g <= 4.0f)
        return static_cast<int32_t>((g - 1.0f) * 8.0f);
    if (g <= 8.0f)
        return static_cast<int32_t>((g - 4.0f) * 4.0f) + 24;
    if (g <= 15.0f)
        return static_cast<int32_t>(g - 8.0f) + 40;
    return 47;
}

uint16_t g1GainIndexToCode(const _zi_sensorControl_t* /*rec*/, int32_t index) {
    index = nonNegative(index);
    if (index < 25)
        return static_cast<uint16_t>(index + 8);
    if (index < 48)
        return static_cast<uint16_t>(index + 56);
    return 103;
}

// ---- Gain group 2 (family 12): analog value, analog doubling bit, digital steps of 1/8.
float g2CodeToGain(const _zi_sensorControl_t* rec, uint16_t code) {
    const float v = static_cast<float>(code & 63);
    const float doubling = (code & 0x40) ? 2.0f : 1.0f;
    // The division moves the digital field down to a count of eighths. With gainStep 0.125 and the
    // mask covering bit 8, code 352 has v 32, doubling 2 and d 1: 1.125 x 2 x 32 x 0.125 = 9.0.
    const float d = static_cast<float>((code & rec->digitalGainMask) / 256);
    return (1.0f + d * 0.125f) * doubling * v * rec->gainStep;
}

int32_t g2GainToGainIndex(const _zi_sensorControl_t* /*rec*/, float g) {
    if (std::isnan(g) || g <= 1.0f)
        return 0;
    if (g <= 4.0f)
        return static_cast<int32_t>((g - 1.0f) * 8.0f);
    if (g <= 8.0f)
        return static_cast<int32_t>((g - 4.25f) * 4.0f) + 25;
    if (g <= 128.0f)
        return static_cast<int32_t>(g - 9.0f) + 40;
    return 159;
}

uint16_t g2GainIndexToCode(const _zi_sensorControl_t* /*rec*/, int32_t index) {
    index = nonNegative(index);
    if (index < 25)
        return static_cast<uint16_t>(index + 8);
    if (index < 40)
        return static_cast<uint16_t>(index + 56);
    // Index 159 already gives 119 x 256 + 352 = 30816, so larger indexes stay at that code.
    if (index >= 160)
        return 30816;
    return static_cast<uint16_t>((index - 40) * 256 + 352);
}

// ---- Gain group 3 (families 3, 4, 8, 10, 11, 13, 14, 15, 17).
int32_t g3GainToGainIndex(const _zi_sensorControl_t* /*rec*/, float g) {
    if (std::isnan(g) || g < 1.0f)
        return 0;
    if (g <= 1.969f)
        return static_cast<int32_t>((g - 1.0f) * 32.0f);
    // A gain between 1.969 and 2.0 makes a small negative product that truncates to 0, so it takes
    // index 32, the first of this stage.
    if (g <= 7.938f)
        return static_cast<int32_t>((g - 2.0f) * 16.0f) + 32;
    if (g <= 15.875f)
        return static_cast<int32_t>((g - 8.0f) * 8.0f) + 128;
    return 191;
}

uint16_t g3GainIndexToCode(const _zi_sensorControl_t* /*rec*/, int32_t index) {
    index = nonNegative(index);
    if (index < 32)
        return static_cast<uint16_t>(index + 32);
    if (index < 128)
        return static_cast<uint16_t>(index + 128);
    if (index < 192)
        return static_cast<uint16_t>(index + 320);
    return 2047;
}

// Groups 1 to 3 compose their remaining conversions from the three above.
template <float (*CodeToGain)(const _zi_sensorControl_t*, uint16_t),
          int32_t (*GainToIndex)(const _zi_sensorControl_t*, float),
          uint16_t (*IndexToCode)(const _zi_sensorControl_t*, int32_t)>
void installComposed(_zi_sensorControl_t* rec) {
    // The conversions are template arguments so that the lambdas below capture nothing and can be
    // stored as plain function pointers. Going through the code makes gainIndexToGain report the
    // gain the register setting really gives.
    rec->codeToGain = CodeToGain;
    rec->gainToGainIndex = GainToIndex;
    rec->gainIndexToCode = IndexToCode;
    rec->gainIndexToGain = [](const _zi_sensorControl_t* r, int32_t index) {
        return CodeToGain(r, IndexToCode(r, index));
    };
    rec->gainToCode = [](const _zi_sensorControl_t* r, float g) {
        return IndexToCode(r, GainToIndex(r, g));
    };
    rec->codeToGainIndex = [](const _zi_sensorControl_t* r, uint16_t code) {
        return GainToIndex(r, CodeToGain(r, code));
    };
}

// ---- Gain group 4 (families 1, 2, 5, 6, 16, 0): linear stages of gainSteps / 2 indexes, each
// further stage selected by one doubling bitfield.
uint16_t g4GainIndexToCode(const _zi_sensorControl_t* rec, int32_t index) {
    index = nonNegative(index);
    const int32_t half = rec->gainSteps / 2;
    uint32_t code = 0;
    for (int k = 0; k < rec->gainDoubleCount && half > 0; ++k) {
        // Stops once the index fits the linear value. With gainSteps 32, index 40 takes one
        // doubling bit and leaves 24; g4GainIndexToGain walks the same stages and gets 2 x 24 x
        // 0.0625 = 3.0.
        if (index - half < half)
            break;
        code |= rec->gainDoubleMask[k];
        index -= half;
    }
    return static_cast<uint16_t>(code | static_cast<uint32_t>(index));
}

float g4GainIndexToGain(const _zi_sensorControl_t* rec, int32_t index) {
    index = nonNegative(index);
    const int32_t half = rec->gainSteps / 2;
    float factor = 1.0f;
    for (int k = 0; k < rec->gainDoubleCount && half > 0; ++k) {
        if (index - half < half)
            break;
        factor *= 2.0f;
        index -= half;
    }
    return factor * static_cast<float>(index) * 0.0625f;
}

int32_t g4GainToGainIndex(const _zi_sensorControl_t* rec, float g) {
    // NaN would pass through the clamp and has no defined integer value. The inner max keeps the
    // clamp's upper bound from falling below its lower one.
    if (std::isnan(g))
        g = rec->minGain;
    g = std::clamp(g, rec->minGain, std::max(rec->minGain, rec->maxGain));
    const int32_t half = rec->gainSteps / 2;
    // The largest gain the linear value reaches alone. With gainSteps 32 it is 1.9375, so a gain
    // of 3.0 is halved once to 1.5 and gives 16 x 1 + 24 = 40.
    const float top = static_cast<float>(rec->gainSteps - 1) * 0.0625f;
    int32_t k = 0;
    while (g > top && k < rec->gainDoubleCount) {
        g /= 2.0f;
        ++k;
    }
    return half * k + static_cast<int32_t>(g * 16.0f);
}

float g4CodeToGain(const _zi_sensorControl_t* rec, uint16_t code) {
    return genericCodeToGain(rec, code);
}

} // namespace

void installGainGroup1(_zi_sensorControl_t* rec) {
    installComposed<g1CodeToGain, g1GainToGainIndex, g1GainIndexToCode>(rec);
}

void installGainGroup2(_zi_sensorControl_t* rec) {
    installComposed<g2CodeToGain, g2GainToGainIndex, g2GainIndexToCode>(rec);
}

void installGainGroup3(_zi_sensorControl_t* rec) {
    installComposed<genericCodeToGain, g3GainToGainIndex, g3GainIndexToCode>(rec);
}

void installGainGroup4(_zi_sensorControl_t* rec) {
    rec->codeToGain = g4CodeToGain;
    rec->gainToGainIndex = g4GainToGainIndex;
    rec->gainIndexToCode = g4GainIndexToCode;
    rec->gainIndexToGain = g4GainIndexToGain;
    rec->gainToCode = [](const _zi_sensorControl_t* r, float g) {
        return g4GainIndexToCode(r, g4GainToGainIndex(r, g));
    };
    rec->codeToGainIndex = [](const _zi_sensorControl_t* r, uint16_t code) {
        return g4GainToGainIndex(r, g4CodeToGain(r, code));
    };
}

float usableRelativeGain(float gain) {
    return (std::isfinite(gain) && gain > 0.0f) ? gain : 1.0f;
}

void installGainLimitOps(_zi_sensorControl_t* rec) {
    rec->getMinGain = [](const _zi_sensorControl_t* r) {
        const float red = usableRelativeGain(r->relRedGain);
        const float blue = usableRelativeGain(r->relBlueGain);
        // Raises the green minimum until the weaker colour also reaches minGain: with minGain 1
        // and a relative red of 0.8, green starts at 1.25 and red at 1.0.
        return r->minGain / std::min(1.0f, std::min(red, blue));
    };
    rec->getMaxGain = [](const _zi_sensorControl_t* r) {
        const float red = usableRelativeGain(r->relRedGain);
        const float blue = usableRelativeGain(r->relBlueGain);
        // Lowers the green maximum so that the stronger colour stays within maxGain: 16 with a
        // relative blue of 1.25 leaves 12.8 for green.
        return r->maxGain / std::max(1.0f, std::max(red, blue));
    };
    rec->applyGainIndex = [](const _zi_sensorControl_t* r, uint16_t currentCode, int32_t index,
                             zi_regList_t* list, bool force) {
        const float low = r->getMinGain(r);
        const float high = std::max(low, r->getMaxGain(r));
        const float green = std::clamp(r->gainIndexToGain(r, index), low, high);
        // Only the green code is compared, so a change of the relative red or blue gain alone
        // needs force to be queued. False here means that nothing was queued.
        if (list == nullptr || (r->gainToCode(r, green) == currentCode && !force))
            return false;
        const float red = green * usableRelativeGain(r->relRedGain);
        const float blue = green * usableRelativeGain(r->relBlueGain);
        return QueueColorGains(r, list, red, green, green, blue);
    };
}

} // namespace sensorctl
