#pragma once

// The on-chip white-balance zones of an SOC sensor, as the sensor reports them in its zone-flag
// register "ZONE_FLAG_1": a 4 x 4 block of zones, each zoneWidth x zoneHeight pixels of the
// output picture, centred on the picture; bit i (0 to 15) flags the zone in column i % 4 and
// row i / 4 of the block (bit 0 top left, bit 3 top right, bit 15 bottom right). The block's
// left edge is floor((width - 4 x zoneWidth) / 2), its top floor((height - 4 x zoneHeight) / 2),
// so a block larger than the picture overhangs it on every side. See README.md.

#include <cstddef>
#include <cstdint>

namespace imaging {

inline constexpr int kSensorZonesAcross = 4;
inline constexpr int kSensorZonesDown = 4;

struct SensorZones {
    uint16_t flags = 0;
    uint32_t zoneWidth = 0; // pixels; 0 draws nothing
    uint32_t zoneHeight = 0;
};

struct SensorZoneRect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0; // inclusive
    int64_t bottom = 0;
};

// Where zone `index` (0 to 15) lies for a picture of width x height pixels; may lie partly or
// wholly outside the picture.
SensorZoneRect SensorZoneRectangle(int index, uint32_t width, uint32_t height,
                                   const SensorZones& zones);

// Outlines every flagged zone one pixel wide in white on a 32-bit picture (blue, green, red, x)
// of width x height pixels held in `bytes` bytes. Nothing outside the picture is touched; a
// zone size of 0 or a picture larger than its buffer draws nothing.
void DrawSensorZoneOutlines(uint8_t* rgb, size_t bytes, uint32_t width, uint32_t height,
                            const SensorZones& zones);

} // namespace imaging
