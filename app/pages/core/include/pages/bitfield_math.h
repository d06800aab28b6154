// Moving a bitfield's value in and out of its 16-bit register.
#pragma once

#include <cstdint>

namespace zi::pages {

// The shift of a field: 0 when bit 0 of the mask is set, else the position of the lowest set
// bit, 16 for a zero mask.
unsigned BitfieldShift(uint16_t mask);

// The largest value the field holds (mask moved down to bit 0); 0 for a zero mask.
uint16_t BitfieldMaximum(uint16_t mask);

// (value & mask) >> shift; 0 for a zero mask.
uint16_t ExtractBitfield(uint16_t registerValue, uint16_t mask);

struct BitfieldInsert {
    uint16_t registerValue = 0; // the register with the field replaced
    uint16_t fieldValue = 0;    // what the field now holds
    bool clipped = false;       // the value did not fit and was limited to the field's maximum
};

// Replaces the field in oldValue. A value beyond the field is limited to the field's maximum,
// so it never spills into the neighbouring fields; a zero mask leaves the register as it was.
BitfieldInsert InsertBitfield(uint16_t oldValue, uint16_t mask, uint32_t fieldValue);

} // namespace zi::pages
