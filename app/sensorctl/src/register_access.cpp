/*
 * Finds sensor registers and their bitfields by name and reads or writes them through the sensor
 * or its cache. Register lookups go through GetRegisterIndex, field masks come from the register's
 * own table, and the mask helpers move values between a field and its place in the word.
 */
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include "register_io.h"

#include <bit>

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A zero mask gives 32, too far to shift a 32-bit value, so callers rule it out first.
int lowestSetBit(uint32_t mask) {
    return std::countr_zero(mask);
}

} // namespace

bool NamesEqual(const char* a, const char* b) {
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b))
            return false;
    }
    // The loop stops at the end of the shorter name; both must end here, or a mere prefix would
    // match. Null equals an empty name.
    return *a == *b;
}

zi_reg_t* FindSensorRegister(const _zi_camera_t* cam, const char* name) {
    const int32_t index = GetRegisterIndex(cam, name);
    return index < 0 ? nullptr : &cam->sensor->regs[index];
}

const zi_bitfield_t* FindRegisterBitfield(const zi_reg_t* reg, const char* name) {
    if (reg == nullptr || reg->bitfield == nullptr || name == nullptr)
        return nullptr;
    for (int i = 0; i < reg->num_bitfields; ++i) {
        if (NamesEqual(reg->bitfield[i].id, name))
            return &reg->bitfield[i];
    }
    return nullptr;
}

bool SensorHasRegister(const _zi_camera_t* cam, const char* name) {
    return GetRegisterIndex(cam, name) >= 0;
}

// The first match wins, and -1 covers a missing camera, sensor or register table as well as an
// unknown name.
int32_t GetRegisterIndex(const _zi_camera_t* cam, const char* name) {
    if (cam == nullptr || cam->sensor == nullptr || cam->sensor->regs == nullptr ||
        name == nullptr || *name == '\0')
        return -1;
    for (int32_t i = 0; i < cam->sensor->num_regs; ++i) {
        if (NamesEqual(cam->sensor->regs[i].unique_desc, name))
            return i;
    }
    return -1;
}

uint16_t GetRegisterDefault(const _zi_camera_t* cam, const char* name) {
    const zi_reg_t* reg = FindSensorRegister(cam, name);
    return reg == nullptr ? 0 : reg->default_val;
}

// No field name means the whole register, 0xFFFF. A result of 0 means that the register or field
// is unknown.
uint16_t GetBitfieldMask(const zi_reg_t* reg, const char* bitfield) {
    if (reg == nullptr)
        return 0;
    if (bitfield == nullptr || *bitfield == '\0')
        return 0xFFFF;
    const zi_bitfield_t* field = FindRegisterBitfield(reg, bitfield);
    return field == nullptr ? 0 : field->bitmask;
}

BitfieldWriteStatus SetBitfieldByName(_zi_camera_t* cam, const char* regName, const char* bitfield,
                                      uint16_t value) {
    if (cam == nullptr || cam->sensor == nullptr)
        return BitfieldWriteStatus::NoSensor;
    const zi_reg_t* reg = FindSensorRegister(cam, regName);
    if (reg == nullptr)
        return BitfieldWriteStatus::NoRegister;

    uint16_t word = value;
    if (bitfield != nullptr && *bitfield != '\0') {
        const zi_bitfield_t* field = FindRegisterBitfield(reg, bitfield);
        if (field == nullptr || field->bitmask == 0)
            return BitfieldWriteStatus::NoBitfield;
        uint16_t current = 0;
        // Writing a guessed word after a failed read would clobber the neighbouring fields.
        if (!sensorctl::readSensorWord(cam, *reg, sensorctl::RegisterSource::Sensor, &current))
            return BitfieldWriteStatus::ReadFailed;
        const uint16_t mask = field->bitmask;
        // With mask 0x0030, current word 0x00FF and value 2, the shifted value is 0x20 and the
        // word becomes 0xCF | 0x20 = 0xEF. A value too wide for the field loses its upper bits: 5
        // becomes 0x50, cut to 0x10.
        const uint32_t shifted = static_cast<uint32_t>(value) << lowestSetBit(mask);
        word = static_cast<uint16_t>((current & ~mask) | (shifted & mask));
    }
    return sensorctl::writeSensorWord(cam, *reg, word) ? BitfieldWriteStatus::Ok
                                                       : BitfieldWriteStatus::WriteFailed;
}

// The result is zeroed before anything can fail, so value must not be null and holds 0 whenever
// this returns false.
bool ReadBitfieldValue(_zi_camera_t* cam, const char* regName, const char* bitfield, bool useCache,
                       uint16_t* value) {
    *value = 0;
    const zi_reg_t* reg = FindSensorRegister(cam, regName);
    if (reg == nullptr)
        return false;
    const uint16_t mask = GetBitfieldMask(reg, bitfield);
    if (mask == 0)
        return false;
    uint16_t word = 0;
    if (!sensorctl::readSensorWord(
            cam, *reg,
            useCache ? sensorctl::RegisterSource::Cache : sensorctl::RegisterSource::Sensor, &word))
        return false;
    *value = MaskShift(word, mask);
    return true;
}

// A failure and a true 0 look alike here; use ReadBitfieldValue where the difference matters.
uint16_t GetBitfieldValue(_zi_camera_t* cam, const char* reg, const char* bitfield, bool useCache) {
    uint16_t value = 0;
    ReadBitfieldValue(cam, reg, bitfield, useCache, &value);
    return value;
}

uint32_t ChangedBits(uint32_t oldValue, uint32_t newValue, uint32_t mask) {
    return (oldValue ^ newValue) & mask;
}

// Only the low 16 bits of the mask count. Value 0x00EF with mask 0x0030 gives 2.
uint16_t MaskShift(uint32_t value, uint32_t mask) {
    mask &= 0xFFFF;
    if (mask == 0)
        return 0;
    return static_cast<uint16_t>((value & mask) >> lowestSetBit(mask));
}

// Joining the halves lets a field cross the word boundary: maskLo 0x80000000 with maskHi 1 is a
// two-bit field, and if both bits are set the result is 3. A field wider than 32 bits loses its
// top.
uint32_t MaskShift64(uint32_t valueLo, uint32_t valueHi, uint32_t maskLo, uint32_t maskHi) {
    const uint64_t mask = (static_cast<uint64_t>(maskHi) << 32) | maskLo;
    if (mask == 0)
        return 0;
    const uint64_t value = (static_cast<uint64_t>(valueHi) << 32) | valueLo;
    return static_cast<uint32_t>((value & mask) >> std::countr_zero(mask));
}

// The bits are ORed in, so the caller must clear the field first or old bits remain. Value 3 in
// the two-bit field above sets the top bit of lo and the bottom bit of hi.
void ShiftIntoMask64(uint16_t value, uint32_t maskLo, uint32_t maskHi, uint32_t* lo, uint32_t* hi) {
    const uint64_t mask = (static_cast<uint64_t>(maskHi) << 32) | maskLo;
    if (mask == 0 || lo == nullptr || hi == nullptr)
        return;
    const int shift = std::countr_zero(mask);
    const uint64_t bits = shift >= 64 ? 0 : (static_cast<uint64_t>(value) << shift) & mask;
    *lo |= static_cast<uint32_t>(bits);
    *hi |= static_cast<uint32_t>(bits >> 32);
}

// Only the strongest condition is reported, c before b before a. A negative b or c counts, a
// negative a does not.
uint16_t WarnFlags(int32_t a, int32_t b, int32_t c) {
    if (c != 0)
        return 8;
    if (b != 0)
        return 4;
    if (a > 0)
        return 2;
    return 0;
}

uint16_t CheckWindow(int32_t limit, int32_t first, int32_t last, int32_t /*unused*/) {
    // The 64-bit type keeps the subtraction from overflowing for a very low limit. A limit of 1288
    // gives 1280, so a last of 1280 passes and 1281 warns.
    const int64_t top = static_cast<int64_t>(limit) - 8;
    if (first <= last && last <= top)
        return 0;
    return REGCHG_WARN_UNSUPPORTED_COMBINATION;
}
