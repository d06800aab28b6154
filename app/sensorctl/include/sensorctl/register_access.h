// Register and bitfield access by name, and the bit helpers every family handler uses.
//
// Register and bitfield names are compared ignoring case here, the same rule as the device
// library's register look-up, so a field that reads also writes.
#pragma once

#include <zidlib.h>

#include <cstdint>

// ASCII comparison ignoring case; a null name equals "".
bool NamesEqual(const char* a, const char* b);

// The first register of the camera's sensor with this name, or null (no camera, no sensor, no
// such register).
zi_reg_t* FindSensorRegister(const _zi_camera_t* cam, const char* name);
// The first bitfield of the register with this name, or null.
const zi_bitfield_t* FindRegisterBitfield(const zi_reg_t* reg, const char* name);
bool SensorHasRegister(const _zi_camera_t* cam, const char* name);

// Index of the register in the sensor's table, -1 when absent.
int32_t GetRegisterIndex(const _zi_camera_t* cam, const char* name);
// The register's default_val, 0 when absent.
uint16_t GetRegisterDefault(const _zi_camera_t* cam, const char* name);
// The bitfield's mask; 0 for a null register or a register without such a bitfield. An empty or
// null bitfield name means the whole register (0xFFFF).
uint16_t GetBitfieldMask(const zi_reg_t* reg, const char* bitfield);

enum class BitfieldWriteStatus {
    Ok,
    NoSensor,    // null camera or camera without a sensor
    NoRegister,  // the sensor has no register of that name
    NoBitfield,  // the register has no bitfield of that name
    ReadFailed,  // the read of the read-modify-write failed: nothing was written
    WriteFailed, // the write request failed
};

// One write of a register (empty bitfield name: the whole register, written without reading)
// or of one bitfield (read-modify-write: the value is masked to the field, the neighbouring
// fields keep their bits).
BitfieldWriteStatus SetBitfieldByName(_zi_camera_t* cam, const char* reg, const char* bitfield,
                                      uint16_t value);

// The value of a register (empty bitfield name) or of one bitfield shifted down to bit 0.
// With useCache the register cache answers when it knows the value; without it the value is
// read from the sensor. Returns false (value 0) when the register or the bitfield is missing
// or the read fails.
bool ReadBitfieldValue(_zi_camera_t* cam, const char* reg, const char* bitfield, bool useCache,
                       uint16_t* value);
// As ReadBitfieldValue; 0 for any failure.
uint16_t GetBitfieldValue(_zi_camera_t* cam, const char* reg, const char* bitfield, bool useCache);

// (old XOR new) AND mask.
uint32_t ChangedBits(uint32_t oldValue, uint32_t newValue, uint32_t mask);
// (value AND mask) moved down so that the mask's lowest set bit stands at bit 0; 0 for mask 0.
uint16_t MaskShift(uint32_t value, uint32_t mask);
// The field under a 64-bit mask (two 32-bit halves) of a 64-bit value, moved down to bit 0.
uint32_t MaskShift64(uint32_t valueLo, uint32_t valueHi, uint32_t maskLo, uint32_t maskHi);
// Moves value up to the mask's lowest set bit, keeps only the mask's bits, and ORs them into the
// two halves. A zero mask leaves both halves as they are.
void ShiftIntoMask64(uint16_t value, uint32_t maskLo, uint32_t maskHi, uint32_t* lo, uint32_t* hi);

// 8 when c is set, else 4 when b is set, else 2 when a is positive, else 0.
uint16_t WarnFlags(int32_t a, int32_t b, int32_t c);
// REGCHG_WARN_UNSUPPORTED_COMBINATION (16) unless first <= last <= limit - 8, else 0. The fourth
// value is not used.
uint16_t CheckWindow(int32_t limit, int32_t first, int32_t last, int32_t unused);
