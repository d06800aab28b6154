/*
 * Removes isolated outliers from a 16-bit frame by limiting each inner sample to the range of its
 * eight neighbours two rows or columns away. A vector routine does what it can of each row and the
 * scalar loop finishes it. Neighbours are read unfiltered, so in and out must not overlap.
 */
#include "imaging/noise_removal.h"

#include <algorithm>
#include <cstring>

#include "noise_removal_rows.h"

namespace imaging {
namespace {

// The rule as stated, one sample at a time, from column `x` to column width - 4.
void RemoveNoiseRowScalar(const int16_t* up, const int16_t* row, const int16_t* down, size_t x,
                          size_t width, int16_t* out) {
    for (; x + 3 < width; ++x) {
        const int16_t n[8] = {up[x - 2],  up[x],       up[x + 2], row[x - 2],
                              row[x + 2], down[x - 2], down[x],   down[x + 2]};
        int16_t low = n[0], high = n[0];
        for (int16_t v : n) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // With neighbours from 100 to 120, a sample of 900 becomes 120 and one of 110 stays.
        const int16_t v = row[x];
        if (v > high)
            out[x] = high;
        else if (v < low)
            out[x] = low;
        else
            out[x] = v;
    }
}

} // namespace

void RemoveNoiseFrame(const int16_t* in, int16_t* out, size_t stride, size_t width, size_t height,
                      SimdPath path) {
    // Three border samples on both sides leave nothing to filter below 7, so the frame is copied
    // unchanged.
    if (height < 7 || width < 7) {
        std::memcpy(out, in, stride * height * sizeof(int16_t));
        return;
    }
    // The border rows whole; each inner row's first and last three columns below.
    std::memcpy(out, in, stride * 3 * sizeof(int16_t));
    std::memcpy(out + (height - 3) * stride, in + (height - 3) * stride,
                stride * 3 * sizeof(int16_t));
    const SimdPath resolved = ResolvedPath(path);
    for (size_t y = 3; y + 3 < height; ++y) {
        const int16_t* up = in + (y - 2) * stride;
        const int16_t* row = in + y * stride;
        const int16_t* down = in + (y + 2) * stride;
        int16_t* target = out + y * stride;
        std::memcpy(target, row, 3 * sizeof(int16_t));
        // Takes the last three columns plus the padding up to the stride: width 640 and stride 648
        // copy 11 samples. The stride must be at least the width.
        std::memcpy(target + width - 3, row + width - 3, (stride - width + 3) * sizeof(int16_t));
        size_t x = 3;
        if (resolved == SimdPath::AVX2)
            x = RemoveNoiseRowAvx2(up, row, down, width, target);
        else if (resolved == SimdPath::SSE2)
            x = RemoveNoiseRowSse2(up, row, down, width, target);
        // x is the first column the vector routine left undone, or still 3 if none ran.
        RemoveNoiseRowScalar(up, row, down, x, width, target);
    }
}

} // namespace imaging
