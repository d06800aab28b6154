// The AVX2 display chain kernels, chosen at run time on processors that have AVX2. Every
// header is included before the target switch, so no inline function of a header is compiled
// for AVX2 here (see simd/lanes16.h).
#include "display_chain.h"

#include "simd/lanes16.h"

using zi::simd::Avx2Lanes;

#pragma GCC push_options
#pragma GCC target("avx2")

#include "display_chain.inl"

namespace ravicam::chain {

const ChainKernels& Avx2ChainKernels() {
    static constexpr ChainKernels table = ChainKernelSet<Avx2Lanes>::kTable;
    return table;
}

} // namespace ravicam::chain

#pragma GCC pop_options
