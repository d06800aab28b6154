// The SSE2 forms of the demosaic row stages (the x86-64 baseline).
#include "demosaic_kernels.h"

#include "simd/lanes16.h"

using zi::simd::Sse2Lanes;

#include "demosaic_kernels.inl"

namespace imaging::demosaic {

const VectorStages& Sse2Stages() {
    static constexpr VectorStages table = Kernels<Sse2Lanes>::kTable;
    return table;
}

} // namespace imaging::demosaic
