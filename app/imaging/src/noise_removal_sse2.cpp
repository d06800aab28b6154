// The SSE2 form of the noise-removal row (the x86-64 baseline).
#include "noise_removal_rows.h"

#include "simd/lanes16.h"

using zi::simd::Sse2Lanes;

#include "noise_removal_rows.inl"

namespace imaging {

size_t RemoveNoiseRowSse2(const int16_t* up, const int16_t* row, const int16_t* down, size_t width,
                          int16_t* out) {
    return NoiseRows<Sse2Lanes>::Row(up, row, down, width, out);
}

} // namespace imaging
