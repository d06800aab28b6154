/*
 * Finds registers and bitfields of the sensor description by name, ignoring ASCII case. The
 * results point into the description itself, so they are valid just as long as it is, and a change
 * through them changes the record.
 */
#include "shell/register_lookup.h"

#include "shell/text_helpers.h"

#include <cstring>

namespace zi::shell {
namespace {

char lowerAscii(char c) {
    // Done by hand so that the program's locale has no say; characters outside A to Z stay as they
    // are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The fixed name fields of the records are terminated within their length.
std::string_view fieldText(const char* field, size_t capacity) {
    return std::string_view(field, strnlen(field, capacity));
}

} // namespace

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

zi_reg_t* FindSensorRegister(const _zi_camera_t* camera, std::string_view name) {
    if (camera == nullptr || camera->sensor == nullptr || camera->sensor->regs == nullptr)
        return nullptr;
    const zi_sensor_t& sensor = *camera->sensor;
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        zi_reg_t& reg = sensor.regs[i];
        // The first match wins if two registers share a name. The length-bound view keeps the
        // comparison within the field.
        if (NamesEqualIgnoringCase(fieldText(reg.unique_desc, sizeof reg.unique_desc), name))
            return &reg;
    }
    return nullptr;
}

zi_bitfield_t* FindRegisterBitfield(const zi_reg_t* reg, std::string_view name) {
    if (reg == nullptr || reg->bitfield == nullptr)
        return nullptr;
    for (uint8_t i = 0; i < reg->num_bitfields; ++i) {
        zi_bitfield_t& field = reg->bitfield[i];
        if (NamesEqualIgnoringCase(fieldText(field.id, sizeof field.id), name))
            return &field;
    }
    return nullptr;
}

unsigned BitfieldShift(uint16_t mask) {
    // The shift is the position of the mask's lowest set bit: 4 for a mask of 0x00F0.
    return LowestMaskBit(mask);
}

} // namespace zi::shell
