// On-chip lens-correction coefficients. Each coefficient register holds two 8-bit entries, the
// low byte first, except the single-number registers after the first (5, 10), which hold one;
// entries are numbered in register order.
#include <sensorctl/register_access.h>
#include <sensorctl/sensor_control.h>

#include "control_ops.h"
#include "family_module.h"
#include "lens_layout.h"

#include <cstdio>

namespace sensorctl {
namespace {

// The camera is required although the lookup needs only the sensor, because readLensCorrection
// goes on to read registers through it. Null also stands for a family without lens correction.
const LensLayout* layoutOf(const _zi_sensorControl_t* rec) {
    if (rec == nullptr || rec->sensor == nullptr || rec->camera == nullptr)
        return nullptr;
    return FindFamilyTraits(rec->sensor).lensLayout;
}

int entryCount(const CoefficientRegister* regs, int count) {
    int entries = 0;
    for (int i = 0; i < count; ++i)
        entries += regs[i].entries;
    return entries;
}

// The trailing underscore joins the colour to the register suffix in registerName. Other channel
// numbers give null, which both callers refuse.
const char* channelColour(int channel) {
    switch (channel) {
    case 0:
        return "RED_";
    case 1:
        return "GREEN_";
    case 2:
        return "BLUE_";
    default:
        return nullptr;
    }
}

void registerName(char (&name)[ZI_NAME_LEN], const char* direction, const char* colour,
                  const char* suffix) {
    std::snprintf(name, sizeof name, "LENS_ADJ_%s_%s%s", direction, colour, suffix);
}

// The entries array must have room for entryCount of the same registers. A failed read ends the
// loop with the array partly filled, so the caller must discard it.
bool readDirection(_zi_camera_t* cam, const char* direction, const char* colour,
                   const CoefficientRegister* regs, int count, uint8_t* entries) {
    int next = 0;
    for (int i = 0; i < count; ++i) {
        char name[ZI_NAME_LEN];
        registerName(name, direction, colour, regs[i].suffix);
        uint16_t word = 0;
        if (!ReadBitfieldValue(cam, name, "", true, &word))
            return false;
        // A word of 0x1234 in a two-entry register gives 0x34 first and 0x12 second;
        // queueDirection packs them back in the same order.
        entries[next++] = static_cast<uint8_t>(word & 0xFF);
        if (regs[i].entries == 2)
            entries[next++] = static_cast<uint8_t>(word >> 8);
    }
    return true;
}

bool queueDirection(const char* direction, const char* colour, const CoefficientRegister* regs,
                    int count, const uint8_t* entries, zi_regList_t* list) {
    int next = 0;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        char name[ZI_NAME_LEN];
        registerName(name, direction, colour, regs[i].suffix);
        uint16_t word = entries[next++];
        if (regs[i].entries == 2)
            word = static_cast<uint16_t>(word | (entries[next++] << 8));
        // A failed add is remembered but does not stop the loop, so the registers after it are
        // still queued.
        all = RegListAdd(list, name, "", word, 0) == RegListAddStatus::Added && all;
    }
    return all;
}

int readLensCorrection(const _zi_sensorControl_t* rec, int channel, zi_lensCoefficients_t* out) {
    const LensLayout* layout = layoutOf(rec);
    const char* colour = channelColour(channel);
    if (layout == nullptr || colour == nullptr || out == nullptr)
        return 0;
    // Collected in a local first, so the caller's structure keeps its old content when a read
    // fails partway.
    zi_lensCoefficients_t result;
    result.horizontalCount =
        static_cast<uint16_t>(entryCount(layout->horizontal, layout->horizontalRegs));
    result.verticalCount =
        static_cast<uint16_t>(entryCount(layout->vertical, layout->verticalRegs));
    _zi_camera_t* cam = rec->camera;
    if (!readDirection(cam, "HORIZ", colour, layout->horizontal, layout->horizontalRegs,
                       result.horizontal.data()) ||
        !readDirection(cam, "VERT", colour, layout->vertical, layout->verticalRegs,
                       result.vertical.data()))
        return 0;
    uint16_t scaleCode = 0;
    if (!ReadBitfieldValue(cam, layout->scaleReg, layout->scaleField, true, &scaleCode))
        return 0;
    // Codes 0 to 3 stand for 64, 128, 256 and 512; a larger code is taken as 3.
    result.scale = static_cast<uint16_t>(64u << (scaleCode > 3 ? 3 : scaleCode));
    result.second = GetBitfieldValue(cam, layout->scaleReg, layout->secondField, true);
    *out = result;
    return 1;
}

int writeLensCorrection(const _zi_sensorControl_t* rec, int channel,
                        const zi_lensCoefficients_t* in, zi_regList_t* list) {
    const LensLayout* layout = layoutOf(rec);
    const char* colour = channelColour(channel);
    if (layout == nullptr || colour == nullptr || in == nullptr || list == nullptr)
        return 0;
    // Coefficients laid out for another family would land in the wrong registers.
    if (in->horizontalCount != entryCount(layout->horizontal, layout->horizontalRegs) ||
        in->verticalCount != entryCount(layout->vertical, layout->verticalRegs))
        return 0;
    // Searches for the code that readLensCorrection would turn into this scale: 256 stops at code
    // 2, while 100 matches none, runs to 4 and is refused before anything is queued.
    uint16_t scaleCode = 0;
    while (scaleCode < 4 && (64u << scaleCode) != in->scale)
        ++scaleCode;
    if (scaleCode == 4)
        return 0;
    // All checks lie above this point. From here on a failed add gives 0 but leaves the other
    // entries in the list, so a caller that gets 0 may hold a partly filled list.
    bool all = RegListAdd(list, layout->scaleReg, layout->scaleField, scaleCode, 0) ==
               RegListAddStatus::Added;
    all = RegListAdd(list, layout->scaleReg, layout->secondField, in->second, 0) ==
              RegListAddStatus::Added &&
          all;
    all = queueDirection("HORIZ", colour, layout->horizontal, layout->horizontalRegs,
                         in->horizontal.data(), list) &&
          all;
    all = queueDirection("VERT", colour, layout->vertical, layout->verticalRegs,
                         in->vertical.data(), list) &&
          all;
    // One call covers a single colour channel, while the scale and second fields are named without
    // a colour, so each channel's write queues those same two fields again.
    return all ? 1 : 0;
}

} // namespace

// Both operations are installed for any record; whether the family has a lens layout is decided at
// each call, which returns 0 without one.
void installLensOps(_zi_sensorControl_t* rec) {
    rec->readLensCorrection = readLensCorrection;
    rec->writeLensCorrection = writeLensCorrection;
}

} // namespace sensorctl
