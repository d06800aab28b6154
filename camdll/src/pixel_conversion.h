// Pixel conversions of the display: 4-byte pixels packed to a surface depth, and YCbCr 4:2:2
// to 4-byte pixels.
#pragma once

#include <cstdint>

namespace ravicam {

// Row stride of a surface: `width` pixels at `bpp` bits, padded to a multiple of 4 bytes.
int surfaceStride(int width, int bpp);

// Packs width x height 4-byte pixels (B, G, R, unused; rows packed) into rows of `dstStride`
// bytes at 16 (RGB565), 24 (B, G, R) or 32 bits. Other depths write nothing and return false.
bool PackPixels(const uint8_t* src, uint8_t* dst, int width, int height, int bpp, int dstStride);

// Groups of Cb, Y0, Cr, Y1 to two 4-byte pixels each (BT.601 studio range, rounded, clamped);
// the fourth byte of each pixel is left as it was. Converts width*height/2 groups.
bool ConvertYCbCr422ToRgb32(const uint8_t* src, uint8_t* dst, int width, int height);

// Spreads rows of `rowBytes` packed at the start of `buffer` to `stride` bytes apart, in place.
void padRowsInPlace(uint8_t* buffer, int rowBytes, int stride, int height);

} // namespace ravicam
