#pragma once

// The noise-removal stage on working Bayer frames (signed 16-bit samples, rows padded to a
// multiple of 8): a sample brighter than all eight of its same-colour neighbours at distance 2
// becomes the brightest of them, one darker than all becomes the darkest, any other is kept.
// The first and last three rows and columns are copied unchanged. Every path gives the scalar
// result bit for bit.

#include <cstddef>
#include <cstdint>

#include "imaging/raw_unpack.h"

namespace imaging {

// `stride` samples per row (at least width); both frames hold stride x height samples and do not
// overlap. A frame under 7 samples either way is copied whole.
void RemoveNoiseFrame(const int16_t* in, int16_t* out, size_t stride, size_t width, size_t height,
                      SimdPath path = SimdPath::Vector);

} // namespace imaging
