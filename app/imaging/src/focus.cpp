/*
 * Measures sharpness by counting the samples of a Bayer frame whose Laplacian passes a threshold,
 * and can whiten those samples on a picture of the frame. Calculate clips the wanted region, sizes
 * the byte map and runs one of two row routines that give equal results, adding their counts to
 * focus_. The map, the clipped region and the frame size stay in the object, so PaintEdges draws
 * the latest measurement and does nothing when none was possible.
 */
#include "imaging/focus.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include <emmintrin.h>

using imaging::PaddedRowSamples;
using imaging::SimdPath;

namespace {

// Same-colour neighbours of a Bayer sample lie two samples away.
constexpr ptrdiff_t kNeighbour = 2;

// Reads two samples beyond each end of the row and two rows above and below, so the caller must
// keep that margin inside the frame. A flat patch gives 0; a centre of 100 among four 90s gives
// 400 - 360 = 40.
uint32_t EdgeRowScalar(const int16_t* row, ptrdiff_t stride, int count, uint8_t* map) {
    uint32_t edges = 0;
    for (int i = 0; i < count; ++i) {
        const int c = row[i];
        const int laplacian = 4 * c - row[i - kNeighbour] - row[i + kNeighbour] -
                              row[i - kNeighbour * stride] - row[i + kNeighbour * stride];
        const bool edge = std::abs(laplacian) > CFocus::kEdgeThreshold;
        map[i] = edge ? 1 : 0;
        edges += edge ? 1 : 0;
    }
    return edges;
}

// Four samples widened to 32 bits, from the low or the high half of eight.
inline __m128i Low32(__m128i v) {
    // Pairing a word with itself puts it in the upper half of a 32-bit lane, and the arithmetic
    // shift brings it down with its sign: 0xFFFD becomes 0xFFFDFFFD, then 0xFFFFFFFD, still -3.
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i High32(__m128i v) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}
// 0xFFFFFFFF in each lane whose |L| exceeds the threshold; in 32 bits, so no sample value can
// overflow it.
inline __m128i EdgeLanes(__m128i c, __m128i left, __m128i right, __m128i up, __m128i down) {
    const __m128i threshold = _mm_set1_epi32(CFocus::kEdgeThreshold);
    __m128i sum = _mm_add_epi32(_mm_add_epi32(left, right), _mm_add_epi32(up, down));
    __m128i laplacian = _mm_sub_epi32(_mm_slli_epi32(c, 2), sum);
    const __m128i sign = _mm_srai_epi32(laplacian, 31);
    // Absolute value without a branch: for L = -5 the sign is -1, the XOR gives 4 and subtracting
    // -1 gives 5. For L >= 0 both steps change nothing.
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(laplacian, sign), sign);
    return _mm_cmpgt_epi32(magnitude, threshold);
}

uint32_t EdgeRowVector(const int16_t* row, ptrdiff_t stride, int count, uint8_t* map) {
    uint32_t edges = 0;
    int i = 0;
    auto load = [](const int16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i c = load(row + i);
        const __m128i left = load(row + i - kNeighbour);
        const __m128i right = load(row + i + kNeighbour);
        const __m128i up = load(row + i - kNeighbour * stride);
        const __m128i down = load(row + i + kNeighbour * stride);
        const __m128i low = EdgeLanes(Low32(c), Low32(left), Low32(right), Low32(up), Low32(down));
        const __m128i high =
            EdgeLanes(High32(c), High32(left), High32(right), High32(up), High32(down));
        // 16-bit lanes of 0 or -1, then bytes of 0 or 1.
        const __m128i words = _mm_packs_epi32(low, high);
        const __m128i bytes = _mm_packs_epi16(words, words);
        const __m128i ones = _mm_and_si128(bytes, _mm_set1_epi8(1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(map + i), ones);
        // The byte mask has two bits for each 16-bit lane, so three edges set six bits and halving
        // gives 3.
        edges +=
            static_cast<uint32_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(words)))) /
            2;
    }
    return edges + EdgeRowScalar(row + i, stride, count - i, map + i);
}

} // namespace

uint8_t* CFocus::FocusBuffer(int x0, int x1, int y0, int y1) {
    if (x1 <= x0 || y1 <= y0) {
        edgeMap_.clear();
        return nullptr;
    }
    const size_t size = size_t(x1 - x0) * size_t(y1 - y0);
    // Old bytes may stay when the size is unchanged, since Calculate then writes the whole map row
    // by row.
    if (edgeMap_.size() != size)
        edgeMap_.assign(size, 0);
    return edgeMap_.data();
}

void CFocus::Calculate(const int16_t* frame, size_t sampleCount, unsigned long width,
                       unsigned long height, int x0, int x1, int y0, int y1, SimdPath path) {
    frameWidth_ = width;
    frameHeight_ = height;
    // The cap at 2^30 keeps the casts in range, and the 2 taken off leaves room for the far
    // neighbour: for width 100 the last column measured is 97, whose neighbour is 99. A size below
    // 2 gives a negative limit and so an empty region.
    const long widthLimit = static_cast<long>(std::min<unsigned long>(width, 1ul << 30)) - 2;
    const long heightLimit = static_cast<long>(std::min<unsigned long>(height, 1ul << 30)) - 2;
    x0_ = std::max(x0, 2);
    y0_ = std::max(y0, 2);
    x1_ = static_cast<int>(std::min<long>(x1, widthLimit));
    y1_ = static_cast<int>(std::min<long>(y1, heightLimit));
    focus_ = 0;
    const bool fits =
        frame != nullptr &&
        size_t{PaddedRowSamples(static_cast<unsigned>(width))} * height <= sampleCount;
    uint8_t* map = fits ? FocusBuffer(x0_, x1_, y0_, y1_) : nullptr;
    if (map == nullptr) {
        // Nothing to measure: the figure says so rather than keeping the last one.
        edgeMap_.clear();
        x1_ = x0_;
        y1_ = y0_;
        return;
    }
    const ptrdiff_t stride = PaddedRowSamples(static_cast<unsigned>(width));
    const int columns = x1_ - x0_;
    for (int y = y0_; y < y1_; ++y) {
        const int16_t* row = frame + y * stride + x0_;
        uint8_t* mapRow = map + size_t(y - y0_) * size_t(columns);
        focus_ += path == SimdPath::Vector && imaging::HasSSE2()
                      ? EdgeRowVector(row, stride, columns, mapRow)
                      : EdgeRowScalar(row, stride, columns, mapRow);
    }
}

void CFocus::PaintEdges(uint8_t* rgb, size_t bytes, unsigned long width,
                        unsigned long height) const {
    // The region is in coordinates of the measured frame, so a picture of another size is refused.
    if (rgb == nullptr || edgeMap_.empty() || width != frameWidth_ || height != frameHeight_ ||
        size_t(width) * height * 4 > bytes) {
        return;
    }
    const int columns = x1_ - x0_;
    for (int y = y0_; y < y1_; ++y) {
        const uint8_t* mapRow = edgeMap_.data() + size_t(y - y0_) * size_t(columns);
        // The picture has four bytes a pixel and no row padding, unlike the frame; the fourth byte
        // is left as it was.
        uint8_t* pixel = rgb + (size_t(y) * width + size_t(x0_)) * 4;
        for (int i = 0; i < columns; ++i, pixel += 4) {
            if (mapRow[i]) {
                pixel[0] = pixel[1] = pixel[2] = 255;
            }
        }
    }
}
