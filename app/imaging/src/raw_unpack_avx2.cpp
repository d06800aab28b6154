// The AVX2 form of the unpacker's row loop, chosen at run time on processors that have AVX2.
// Every header is included before the target switch (see simd/lanes16.h for why).
#include "raw_unpack_rows.h"

#include <cstddef>

#include "simd/lanes16.h"

using zi::simd::Avx2Lanes;

#pragma GCC push_options
#pragma GCC target("avx2")

#include "raw_unpack_rows.inl"

namespace imaging {

unsigned UnpackRowAvx2(const uint8_t* src, unsigned bits, int16_t* out, unsigned width,
                       unsigned swizzleBits, float offset, float scale, bool signedOutput) {
    return UnpackRows<Avx2Lanes>::Row(src, bits, out, width, swizzleBits, offset, scale,
                                      signedOutput);
}

} // namespace imaging

#pragma GCC pop_options
