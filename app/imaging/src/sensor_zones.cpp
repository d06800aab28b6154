/*
 * Places a grid of equal zones centred on the picture and draws white outlines of the flagged ones
 * into a buffer of 4 bytes per pixel. SensorZoneRectangle works out a zone's corners in signed
 * 64-bit coordinates, which may lie outside the picture; DrawSensorZoneOutlines calls it for each
 * flagged zone and clips the result before it touches the buffer.
 */
#include "imaging/sensor_zones.h"

#include <algorithm>

namespace imaging {

namespace {

// Division rounding toward minus infinity: the block's corner for a block wider than the picture.
int64_t floorHalf(int64_t value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

} // namespace

SensorZoneRect SensorZoneRectangle(int index, uint32_t width, uint32_t height,
                                   const SensorZones& zones) {
    const int64_t w = zones.zoneWidth;
    const int64_t h = zones.zoneHeight;
    // A block 5 pixels wider than the picture gives floorHalf(-5) = -3, where plain division would
    // give -2.
    const int64_t left0 = floorHalf(int64_t{width} - kSensorZonesAcross * w);
    const int64_t top0 = floorHalf(int64_t{height} - kSensorZonesDown * h);
    const int64_t left = left0 + (index % kSensorZonesAcross) * w;
    const int64_t top = top0 + (index / kSensorZonesAcross) * h;
    // Right and bottom are inclusive, hence the - 1.
    return {left, top, left + w - 1, top + h - 1};
}

void DrawSensorZoneOutlines(uint8_t* rgb, size_t bytes, uint32_t width, uint32_t height,
                            const SensorZones& zones) {
    // Dividing the byte count instead of multiplying the dimensions keeps the size test free of
    // overflow.
    if (rgb == nullptr || zones.flags == 0 || zones.zoneWidth == 0 || zones.zoneHeight == 0 ||
        width == 0 || height == 0 || bytes / 4 / width < height) {
        return;
    }
    const int64_t lastX = int64_t{width} - 1;
    const int64_t lastY = int64_t{height} - 1;
    auto white = [&](int64_t x, int64_t y) {
        uint8_t* p = rgb + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4;
        p[0] = p[1] = p[2] = 255;
    };
    for (int i = 0; i < kSensorZonesAcross * kSensorZonesDown; ++i) {
        if ((zones.flags & (1u << i)) == 0)
            continue;
        const SensorZoneRect r = SensorZoneRectangle(i, width, height, zones);
        if (r.right < 0 || r.bottom < 0 || r.left > lastX || r.top > lastY)
            continue;
        // The sides that lie inside the picture, each clipped to it.
        const int64_t x0 = std::max<int64_t>(r.left, 0), x1 = std::min(r.right, lastX);
        const int64_t y0 = std::max<int64_t>(r.top, 0), y1 = std::min(r.bottom, lastY);
        for (int64_t x = x0; x <= x1; ++x) {
            // A side outside the picture is left out, not moved to the border, so a cut zone shows
            // as an open outline.
            if (r.top >= 0)
                white(x, r.top);
            if (r.bottom <= lastY)
                white(x, r.bottom);
        }
        for (int64_t y = y0; y <= y1; ++y) {
            if (r.left >= 0)
                white(r.left, y);
            if (r.right <= lastX)
                white(r.right, y);
        }
    }
}

} // namespace imaging
