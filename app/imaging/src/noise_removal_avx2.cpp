// The AVX2 form of the noise-removal row, chosen at run time on processors that have AVX2.
// Every header is included before the target switch (see simd/lanes16.h for why).
#include "noise_removal_rows.h"

#include "simd/lanes16.h"

using zi::simd::Avx2Lanes;

#pragma GCC push_options
#pragma GCC target("avx2")

#include "noise_removal_rows.inl"

namespace imaging {

size_t RemoveNoiseRowAvx2(const int16_t* up, const int16_t* row, const int16_t* down, size_t width,
                          int16_t* out) {
    return NoiseRows<Avx2Lanes>::Row(up, row, down, width, out);
}

} // namespace imaging

#pragma GCC pop_options
