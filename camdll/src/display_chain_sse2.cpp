// The SSE2 display chain kernels (the x86-64 baseline).
#include "display_chain.h"

#include "simd/lanes16.h"

using zi::simd::Sse2Lanes;

#include "display_chain.inl"

namespace ravicam::chain {

const ChainKernels& Sse2ChainKernels() {
    static constexpr ChainKernels table = ChainKernelSet<Sse2Lanes>::kTable;
    return table;
}

} // namespace ravicam::chain
