// The frame and transport operations of the camera's operation table.
#ifndef ZI_FRAME_OPS_H
#define ZI_FRAME_OPS_H

#include <cstdint>

#include "zidlib.h"

namespace zi {

uint16_t opStartTransport(_zi_camera_t* cam);
uint16_t opStopTransport(_zi_camera_t* cam);
uint16_t opGrabFrame(_zi_camera_t* cam, uint8_t* buffer, uint32_t length);
uint16_t opGetTransportStatus(_zi_camera_t* cam, zi_transportStatus_t* status);
uint16_t opUpdateFrameSize(_zi_camera_t* cam, uint32_t width, uint32_t height, uint8_t bitsPerClock,
                           uint8_t clocksPerPixel);
uint16_t opSetMode(_zi_camera_t* cam, zi_modes mode, int32_t value);
uint16_t opGetMode(_zi_camera_t* cam, zi_modes mode, int32_t* value);
uint16_t opInitTransport(_zi_camera_t* cam, uint8_t bitsPerClock, uint8_t clocksPerPixel,
                         uint8_t polarity, uint8_t pixelOffset, uint8_t noFirmwareCalls);

// Rewrites the board's packed 10- or 12-bit pixel pairs as little-endian words; other depths
// are left alone.
void swizzleFrame(uint8_t* data, uint64_t bytes, uint32_t pixelBits);

} // namespace zi

#endif // ZI_FRAME_OPS_H
