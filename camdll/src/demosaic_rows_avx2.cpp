// The AVX2 row kernels of the demosaic engine, chosen at run time on processors that have AVX2.
// Every header is included before the target switch, so no inline function of a header is
// compiled for AVX2 here (see simd/lanes16.h).
#include "demosaic_rows.h"

#include <cstddef>

#include "simd/lanes16.h"

using zi::simd::Avx2Lanes;

#pragma GCC push_options
#pragma GCC target("avx2")

#include "demosaic_rows.inl"

namespace ravicam::demosaic {

const RowKernels& Avx2RowKernels() {
    static constexpr RowKernels table = kRowKernels<Avx2Lanes>;
    return table;
}

} // namespace ravicam::demosaic

#pragma GCC pop_options
