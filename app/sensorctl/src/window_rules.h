// What the family modules share: reading a bitfield through the cache, applying a size, the
// confirmation for a frame without a pixel or one the transport cannot carry, the reset and
// pixel-clock rules and the image type of a digital zoom.
#pragma once

#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>
#include <sensorctl/sensor_readers.h>
#include <zidlib.h>

#include "written_register.h"

#include <cstdint>

namespace sensorctl::window {

// A register or bitfield as the register cache holds it (read from the sensor when the cache
// does not know it); a missing one reads 0. Arithmetic that must not wrap or go negative in
// 16 bits asks for a wider Value.
template <typename Value = uint16_t>
inline Value cached(_zi_camera_t* cam, const char* reg, const char* field = "") {
    return static_cast<Value>(GetBitfieldValue(cam, reg, field, true));
}

// A size the frame geometry can take: positive and within 16 bits.
inline bool usableSize(int64_t size) {
    return size > 0 && size <= 0xFFFF;
}

// On the apply pass: the camera's frame-size update with the usable sizes (0 keeps a
// dimension; an unusable size is never passed on, as 0 would leave a stale size in force), and
// the bits per clock and clocks per pixel when not 0.
inline void applySize(_zi_camera_t* cam, bool apply, int64_t width, int64_t height,
                      uint8_t bitsPerClock = 0, uint8_t clocksPerPixel = 0) {
    if (!apply || cam->updateFrameSize == nullptr)
        return;
    const uint32_t w = usableSize(width) ? static_cast<uint32_t>(width) : 0;
    const uint32_t h = usableSize(height) ? static_cast<uint32_t>(height) : 0;
    if (w == 0 && h == 0 && bitsPerClock == 0 && clocksPerPixel == 0)
        return;
    cam->updateFrameSize(cam, w, h, bitsPerClock, clocksPerPixel);
}

// 16 for a frame without a pixel or one the transport cannot carry.
inline uint16_t sizeFlags(const _zi_camera_t* cam, int64_t width, int64_t height) {
    return (!usableSize(width) || !usableSize(height) || FrameExceedsTransfer(cam, width, height))
               ? REGCHG_WARN_UNSUPPORTED_COMBINATION
               : 0;
}

// 16 when a dimension holds no pixel or exceeds 16 bits.
inline uint16_t zeroFlag(int64_t width, int64_t height = 1) {
    return usableSize(width) && usableSize(height) ? 0 : REGCHG_WARN_UNSUPPORTED_COMBINATION;
}

// The reset rule: 0 when no writable bit changes; 2 when a changed bit is set; else 69 (the
// family's apply step follows on the apply pass).
inline uint16_t resetFlags(const WrittenRegister& w) {
    const uint32_t changed =
        ChangedBits(w.oldValue(), w.newValue(), w.reg()->bitmask & w.writableMask());
    if (changed == 0)
        return 0;
    if ((w.newValue() & changed) != 0)
        return REGCHG_NO_OUTPUT;
    return REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE;
}

// PIXCLK_SPEED_CTRL_REG: 32 when a changed writable field takes a value above 29.
inline uint16_t pixelClockFlags(const WrittenRegister& w) {
    const zi_reg_t* reg = w.reg();
    auto above29 = [&](uint32_t mask) {
        mask &= w.writableMask();
        return mask != 0 && ChangedBits(w.oldValue(), w.newValue(), mask) != 0 &&
               MaskShift(w.newValue(), mask) > 29;
    };
    if (reg->num_bitfields == 0 || reg->bitfield == nullptr)
        return above29(reg->bitmask) ? REGCHG_WARN_UNSUPPORTED_VALUE : 0;
    for (uint8_t i = 0; i < reg->num_bitfields; ++i) {
        if (above29(reg->bitfield[i].bitmask))
            return REGCHG_WARN_UNSUPPORTED_VALUE;
    }
    return 0;
}

// The image type of a Bayer sensor with a digital zoom of 1, 2 or 4.
inline int32_t zoomedImageType(int32_t type, int zoom) {
    const bool tenBit =
        type == ZI_BAYER_10 || type == ZI_BAYER_10_ZOOM2 || type == ZI_BAYER_10_ZOOM4;
    const bool bayer =
        tenBit || type == ZI_BAYER_8 || type == ZI_BAYER_8_ZOOM2 || type == ZI_BAYER_8_ZOOM4;
    if (!bayer)
        return type;
    if (zoom == 2)
        return tenBit ? ZI_BAYER_10_ZOOM2 : ZI_BAYER_8_ZOOM2;
    if (zoom == 4)
        return tenBit ? ZI_BAYER_10_ZOOM4 : ZI_BAYER_8_ZOOM4;
    return tenBit ? ZI_BAYER_10 : ZI_BAYER_8;
}

inline void setZoom(_zi_camera_t* cam, int zoom) {
    cam->sensor->zoomFactor = zoom;
    cam->sensor->imageType = zoomedImageType(cam->sensor->imageType, zoom);
}

// After a reset: no zoom, plain Bayer samples of the sensor's depth.
inline void setUnzoomedBayer(_zi_camera_t* cam) {
    cam->sensor->zoomFactor = 1;
    cam->sensor->imageType = cam->sensor->pixelBits == 10 ? ZI_BAYER_10 : ZI_BAYER_8;
}

// A window register's pixel count, n = register + 1 in 16 bits.
inline uint16_t windowPixels(uint16_t windowRegister) {
    return static_cast<uint16_t>(windowRegister + 1);
}

} // namespace sensorctl::window
