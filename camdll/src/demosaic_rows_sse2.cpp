// The SSE2 row kernels of the demosaic engine (the x86-64 baseline).
#include "demosaic_rows.h"

#include <cstddef>

#include "simd/lanes16.h"

using zi::simd::Sse2Lanes;

#include "demosaic_rows.inl"

namespace ravicam::demosaic {

const RowKernels& Sse2RowKernels() {
    static constexpr RowKernels table = kRowKernels<Sse2Lanes>;
    return table;
}

} // namespace ravicam::demosaic
