// The AVX2 forms of the demosaic row stages, chosen at run time on processors that have AVX2.
// Every header is included before the target switch, so no inline function of a header is
// compiled for AVX2 here (see simd/lanes16.h).
#include "demosaic_kernels.h"

#include "simd/lanes16.h"

using zi::simd::Avx2Lanes;

#pragma GCC push_options
#pragma GCC target("avx2")

#include "demosaic_kernels.inl"

namespace imaging::demosaic {

const VectorStages& Avx2Stages() {
    static constexpr VectorStages table = Kernels<Avx2Lanes>::kTable;
    return table;
}

} // namespace imaging::demosaic

#pragma GCC pop_options
