#pragma once

// The AVX2 form of the unpacker's row loop; raw_unpack.cpp holds the rules, the scalar table
// and the SSE2 form, and chooses between them.

#include <cstdint>

namespace imaging {

// Whole groups of 16 samples of one zoom-1 row, as the SSE2 loop computes groups of 8 (raw value
// by the swizzle rule, then with signedOutput the single-precision rescale, saturated and
// truncated). Returns the samples done.
unsigned UnpackRowAvx2(const uint8_t* src, unsigned bits, int16_t* out, unsigned width,
                       unsigned swizzleBits, float offset, float scale, bool signedOutput);

} // namespace imaging
