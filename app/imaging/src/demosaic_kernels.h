#pragma once

// The vector forms of the demosaic row stages, one table per instruction set (SSE2 and AVX2, from
// one template source in demosaic_kernels.inl). Each computes exactly what the scalar stage of
// demosaic_stages.cpp computes; the dispatch there chooses a table by SimdPath.
//
// Row kernels that read a window of padded lines run in whole vectors up to the width rounded
// up, writing garbage but harmless values into the margin after the row (kLineMargin covers the
// widest vector). Kernels that write output pixels stop at the last whole vector and return how
// many pixels they did; the caller finishes the row with the scalar stage.

#include <cstdint>

#include "imaging/demosaic_stages.h"

namespace imaging::demosaic {

// The compact gamma table as plain data, so the kernels use no library code (see
// simd/lanes16.h on what a translation unit compiled for AVX2 must not share).
struct GammaLookup {
    const uint8_t* entries; // CompactGamma::entries
    int delta;
    int last;
    // CompactGamma's block tables of 256 bytes each, or null where the table has none.
    const uint8_t* blockBase = nullptr;
    const uint8_t* blockRiseLow = nullptr;
    const uint8_t* blockRiseHigh = nullptr;
};

struct VectorStages {
    int (*loadLine)(const int16_t* src, int width, int16_t* dst); // returns the samples done
    void (*bilinear)(const int16_t* a, const int16_t* c, const int16_t* b, int width,
                     int greenParity, const RowPlanes& out);
    void (*greenEstimates)(const int16_t* const rows[5], int width, int greenParity,
                           bool patternRecognition, int16_t* green);
    void (*colourDifference)(const int16_t* a, const int16_t* c, const int16_t* b,
                             const int16_t* gA, const int16_t* gC, const int16_t* gB, int width,
                             int greenParity, const RowPlanes& out);
    void (*aperture)(const int16_t* const rows[5], int width, int strength, int16_t* out);
    // In place on the planes; returns the pixels done.
    int (*colourMatrix)(const FixedMatrix* matrix, int16_t* red, int16_t* green, int16_t* blue,
                        const int16_t* aperture, int width);
    // Matrix (or aperture only), then 32-bit output through the compact table or, without one
    // (null), the 12-bit clamp and shift; the planes may be changed. Returns the pixels done.
    int (*colourOutput32)(const FixedMatrix* matrix, int16_t* red, int16_t* green, int16_t* blue,
                          const int16_t* aperture, int width, const GammaLookup* gamma,
                          uint8_t* out);
};

const VectorStages& Sse2Stages();
const VectorStages& Avx2Stages();

// The whole colour stage of a row through a table's block form (GammaLookup::blockBase set),
// with AVX-512 byte permutes; only for processors where CpuHasAvx512ByteLookups holds. Leaves
// the planes as they were.
void ColourOutputBlocks512(const FixedMatrix* matrix, const int16_t* red, const int16_t* green,
                           const int16_t* blue, const int16_t* aperture, int width,
                           const GammaLookup& gamma, uint8_t* out);

} // namespace imaging::demosaic
