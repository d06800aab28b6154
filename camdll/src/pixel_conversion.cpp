#include "pixel_conversion.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace ravicam {

int surfaceStride(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

bool PackPixels(const uint8_t* src, uint8_t* dst, int width, int height, int bpp, int dstStride) {
    if (src == nullptr || dst == nullptr || width < 1 || height < 1)
        return false;
    if (bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    // Whole pixels as words, in loops the compiler turns into vector code.
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + static_cast<size_t>(y) * width * 4;
        uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
        switch (bpp) {
        case 16:
            for (int x = 0; x < width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, s + 4 * x, 4);
                // Blue >> 3 in bits 0-4, green >> 2 in bits 5-10, red >> 3 in bits 11-15.
                const uint16_t word = static_cast<uint16_t>(
                    ((pixel >> 3) & 0x001Fu) | ((pixel >> 5) & 0x07E0u) | ((pixel >> 8) & 0xF800u));
                d[2 * x] = static_cast<uint8_t>(word & 0xFF);
                d[2 * x + 1] = static_cast<uint8_t>(word >> 8);
            }
            break;
        case 24:
            // Four bytes a pixel, the fourth overwritten by the next pixel; the last pixel
            // writes its three bytes only, so nothing past the row is touched.
            for (int x = 0; x + 1 < width; ++x)
                std::memcpy(d + 3 * x, s + 4 * x, 4);
            std::memcpy(d + 3 * (width - 1), s + 4 * (width - 1), 3);
            break;
        default:
            std::memcpy(d, s, static_cast<size_t>(width) * 4);
            break;
        }
    }
    return true;
}

namespace {
inline uint8_t clampRound(double v) {
    if (v <= 0.0)
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uint8_t>(std::lround(v));
}
} // namespace

bool ConvertYCbCr422ToRgb32(const uint8_t* src, uint8_t* dst, int width, int height) {
    if (src == nullptr || dst == nullptr || width < 1 || height < 1)
        return false;
    const int64_t groups = static_cast<int64_t>(width) * height / 2;
    if (groups < 1)
        return false;
    for (int64_t g = 0; g < groups; ++g) {
        const uint8_t* in = src + g * 4;
        const double u = in[0] - 128.0, v = in[2] - 128.0;
        for (int k = 0; k < 2; ++k) {
            const double y = (in[1 + 2 * k] - 16.0) * 1.164;
            uint8_t* out = dst + (g * 2 + k) * 4;
            out[0] = clampRound(y + 2.018 * u);
            out[1] = clampRound(y - 0.813 * v - 0.391 * u);
            out[2] = clampRound(y + 1.596 * v);
        }
    }
    return true;
}

void padRowsInPlace(uint8_t* buffer, int rowBytes, int stride, int height) {
    if (stride == rowBytes)
        return;
    // From the last row back, so no row is overwritten before it has moved.
    for (int y = height - 1; y > 0; --y)
        std::memmove(buffer + static_cast<size_t>(y) * stride,
                     buffer + static_cast<size_t>(y) * rowBytes, rowBytes);
}

} // namespace ravicam
