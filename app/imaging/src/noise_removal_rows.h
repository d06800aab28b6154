#pragma once

// The vector forms of the noise-removal row, one per instruction set (SSE2 and AVX2, from one
// template source in noise_removal_rows.inl); noise_removal.cpp holds the scalar rule and
// chooses between them.

#include <cstddef>
#include <cstdint>

namespace imaging {

// Whole vectors of output samples from column 3 on, up to the last one that ends at or before
// column width - 3 (8 samples a vector for SSE2, 16 for AVX2). up, row and down are the rows two
// above, this one and two below. Returns the first column not done.
size_t RemoveNoiseRowSse2(const int16_t* up, const int16_t* row, const int16_t* down, size_t width,
                          int16_t* out);
size_t RemoveNoiseRowAvx2(const int16_t* up, const int16_t* row, const int16_t* down, size_t width,
                          int16_t* out);

} // namespace imaging
