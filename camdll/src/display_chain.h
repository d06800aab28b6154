// The colour chain of the display on 4-byte pixels (blue, green, red, a fourth byte left
// alone): gamma on the luma, then the colour matrix or the grey-world balance. The reference is
// the sequence of image-processing routines the chain is defined by (tvn_RGB2YCbCr_OneFrame,
// tvn_GammaCorrection on byte 0, tvn_YCbCr2RGB_OneFrame, then tvn_ColorCorrectionInt with shift
// 10 or tvn_AutoWhiteBalance_OneFrame over the whole frame), one pass over the frame each; the
// vector paths do gamma and matrix in one pass and write the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/simd_path.h"

namespace ravicam {

struct ColourSettings;
using zi::simd::SimdPath;

// The display thread's chain (display_thread.h), on the path a caller picks.
void applyColourChain(uint8_t* frame, int width, int height, const ColourSettings& settings,
                      SimdPath path);

namespace chain {

// The 3 x 4 integer matrix of tvn_ColorCorrectionInt in the form the vector kernels use:
// weights that fit 16 bits and offsets small enough that no 32-bit sum can overflow.
struct IntMatrix {
    int16_t weights[3][3]; // row i makes byte i from bytes 0, 1, 2
    int32_t offsets[3];
    int shift; // 0..31

    // False when the matrix needs the wider arithmetic of the reference routine.
    bool load(const int* matrix, int shiftCount);
};

struct ChainKernels {
    // Gamma (a 256-entry table, or null) then the matrix (or null) on whole vectors of pixels
    // in place; returns the pixels done.
    size_t (*gammaAndMatrix)(uint8_t* frame, size_t pixels, const uint8_t* gamma,
                             const IntMatrix* matrix);
};

const ChainKernels& Sse2ChainKernels();
const ChainKernels& Avx2ChainKernels();

} // namespace chain
} // namespace ravicam
