/*
 * Places field values into 16-bit registers and takes them out again, given the field's mask. The
 * other functions rest on the shift to the mask's lowest set bit, and they deal with a zero mask
 * before asking for it.
 */
#include "pages/bitfield_math.h"

namespace zi::pages {

unsigned BitfieldShift(uint16_t mask) {
    if (mask & 1u)
        return 0;
    unsigned shift = 1;
    // The bound ends the search for a zero mask, which yields 16.
    while (shift < 16 && !(mask & (1u << shift)))
        ++shift;
    return shift;
}

uint16_t BitfieldMaximum(uint16_t mask) {
    if (mask == 0)
        return 0;
    return static_cast<uint16_t>(mask >> BitfieldShift(mask));
}

uint16_t ExtractBitfield(uint16_t registerValue, uint16_t mask) {
    if (mask == 0)
        return 0;
    return static_cast<uint16_t>((registerValue & mask) >> BitfieldShift(mask));
}

BitfieldInsert InsertBitfield(uint16_t oldValue, uint16_t mask, uint32_t fieldValue) {
    BitfieldInsert result;
    if (mask == 0) {
        result.registerValue = oldValue;
        result.clipped = fieldValue != 0;
        return result;
    }
    // With mask 0x00F0 the shift is 4 and the maximum 15, so a field value of 20 is stored as 15
    // and marked clipped.
    const uint16_t maximum = BitfieldMaximum(mask);
    uint32_t value = fieldValue;
    if (value > maximum) {
        value = maximum;
        result.clipped = true;
    }
    const unsigned shift = BitfieldShift(mask);
    // A mask with gaps cannot hold every value up to its maximum: keep only its own bits.
    const uint16_t placed = static_cast<uint16_t>((value << shift) & mask);
    result.registerValue = static_cast<uint16_t>((oldValue & ~mask) | placed);
    result.fieldValue = static_cast<uint16_t>(placed >> shift);
    if (result.fieldValue != value)
        result.clipped = true;
    return result;
}

} // namespace zi::pages
