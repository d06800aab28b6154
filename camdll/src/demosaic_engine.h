// Bayer demosaicing of raw camera frames into 24- or 32-bit colour images.
//
// Input: width x height samples, top row first, no padding; depth 8 is one byte per sample,
// depth 10 and 12 are little-endian 16-bit words with the value in the low bits (higher bits
// are ignored). The mosaic starts G R / B G at the top-left sample.
// Output: bytes blue, green, red per pixel; 4 bytes per pixel for outBpp 32 without flip (the
// fourth byte is never written), 3 bytes otherwise; rows packed; with flip, input row r lands
// in output row height-1-r. Deeper samples are scaled to 8 bits by dropping the low bits.
//
// The engine keeps no state: concurrent calls are safe on distinct output buffers. Every path
// (the per-pixel reference, SSE2, AVX2) writes the same bytes; Vector takes the widest the
// processor has.
#pragma once

#include <cstdint>

#include "simd/simd_path.h"

namespace ravicam {

using zi::simd::SimdPath;

class BayerDemosaicEngine {
public:
    // Quality 0 (blankFrame set: the outermost rows and columns are black) and quality 1
    // (edge-sensing interior and an interpolated frame). Depth other than 8, 10, 12 writes
    // nothing and returns false.
    bool DemosaicEdgeSensing(const void* src, uint8_t* dst, int width, int height, int depth,
                             int outBpp, bool flip, bool blankFrame,
                             SimdPath path = SimdPath::Vector) const;
    // Quality 2: gradient-corrected interior and an interpolated frame.
    bool DemosaicGradientCorrected(const void* src, uint8_t* dst, int width, int height, int depth,
                                   int outBpp, bool flip, SimdPath path = SimdPath::Vector) const;
};

} // namespace ravicam
