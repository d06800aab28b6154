// The SSE2 form of the unpacker's row loop (the x86-64 baseline).
#include "raw_unpack_rows.h"

#include <cstddef>

#include "simd/lanes16.h"

using zi::simd::Sse2Lanes;

#include "raw_unpack_rows.inl"

namespace imaging {

unsigned UnpackRowSse2(const uint8_t* src, unsigned bits, int16_t* out, unsigned width,
                       unsigned swizzleBits, float offset, float scale, bool signedOutput) {
    return UnpackRows<Sse2Lanes>::Row(src, bits, out, width, swizzleBits, offset, scale,
                                      signedOutput);
}

} // namespace imaging
