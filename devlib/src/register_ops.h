// The register operations of the camera's operation table (slots 3 to 9).
#ifndef ZI_REGISTER_OPS_H
#define ZI_REGISTER_OPS_H

#include "zidlib.h"

namespace zi {

uint16_t opReadSensorRegisters(_zi_camera_t* cam, uint16_t page, uint8_t firstReg, uint16_t count,
                               uint16_t* values);
uint16_t opWriteSensorRegisters(_zi_camera_t* cam, uint16_t page, uint8_t firstReg, uint16_t count,
                                const uint16_t* values);
// `pages` may be null for an unpaged sensor. Both `pages` and `regs` are read and not modified;
// `values` needs room for `count` entries.
uint16_t opReadSensorRegisterList(_zi_camera_t* cam, uint16_t count, uint16_t* pages, uint8_t* regs,
                                  uint16_t* values);
uint16_t opReadRegister(_zi_camera_t* cam, uint8_t shipAddr, uint8_t reg, uint16_t* value);
uint16_t opWriteRegister(_zi_camera_t* cam, uint8_t shipAddr, uint8_t reg, uint16_t value);
// `count` may exceed what one burst holds; the range is then read register by register. Register
// numbers are 8 bits wide, so one that runs past 0xFF goes on at 0x00.
uint16_t opReadRegisters(_zi_camera_t* cam, uint8_t shipAddr, uint8_t firstReg, uint16_t count,
                         uint16_t* values);
uint16_t opWriteRegisters(_zi_camera_t* cam, uint8_t shipAddr, uint8_t firstReg, uint16_t count,
                          const uint16_t* values);

} // namespace zi

#endif // ZI_REGISTER_OPS_H
