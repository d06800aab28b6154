#pragma once

// The vector forms of the unpacker's row loop, one per instruction set (SSE2 and AVX2, from one
// template source in raw_unpack_rows.inl); raw_unpack.cpp holds the rules and the scalar table
// and chooses between them.

#include <cstdint>

namespace imaging {

// Whole vectors of samples of one zoom-1 row (8 for SSE2, 16 for AVX2): the raw value by the
// swizzle rule, then with signedOutput the single-precision rescale, saturated to 16 bits and
// truncated toward zero. Returns the samples done.
using UnpackRowFunction = unsigned (*)(const uint8_t* src, unsigned bits, int16_t* out,
                                       unsigned width, unsigned swizzleBits, float offset,
                                       float scale, bool signedOutput);
unsigned UnpackRowSse2(const uint8_t* src, unsigned bits, int16_t* out, unsigned width,
                       unsigned swizzleBits, float offset, float scale, bool signedOutput);
unsigned UnpackRowAvx2(const uint8_t* src, unsigned bits, int16_t* out, unsigned width,
                       unsigned swizzleBits, float offset, float scale, bool signedOutput);

} // namespace imaging
