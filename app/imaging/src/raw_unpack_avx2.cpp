// The AVX2 form of the unpacker's row loop, chosen at run time on processors that have AVX2.
// Every header is included before the target switch (see simd/lanes16.h for why).
#include "raw_unpack_rows.h"

#include <immintrin.h>

#include <cstddef>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace imaging {
namespace {

// Sixteen raw values (16-bit lanes) into sixteen samples: (value - offset) x scale in single
// precision, saturated to 16 bits, truncated toward zero.
__m256i RescaleLanes(__m256i values, __m256 offset, __m256 scale) {
    const __m256 minimum = _mm256_set1_ps(-32768.0f);
    const __m256 maximum = _mm256_set1_ps(32767.0f);
    __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(values)));
    __m256 hi = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(values, 1)));
    lo = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(lo, offset), scale), minimum),
                       maximum);
    hi = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(hi, offset), scale), minimum),
                       maximum);
    // packs works within 128-bit halves: samples 0-3, 8-11 | 4-7, 12-15 before the permute.
    return _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi)), 0xD8);
}

__m256i RawValueLanes(__m256i words, unsigned swizzleBits, unsigned mask) {
    const __m256i low8 = _mm256_set1_epi16(255);
    if (swizzleBits == 10) {
        return _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(words, low8), 2),
                               _mm256_and_si256(_mm256_srli_epi16(words, 8), _mm256_set1_epi16(3)));
    }
    if (swizzleBits == 12) {
        words = _mm256_and_si256(words, _mm256_set1_epi16(0xFFF));
        return _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(words, 6), _mm256_set1_epi16(12)),
                            _mm256_srli_epi16(words, 10)),
            _mm256_slli_epi16(_mm256_and_si256(words, low8), 4));
    }
    return _mm256_and_si256(words, _mm256_set1_epi16(static_cast<short>(mask)));
}

} // namespace

unsigned UnpackRowAvx2(const uint8_t* src, unsigned bits, int16_t* out, unsigned width,
                       unsigned swizzleBits, float offset, float scale, bool signedOutput) {
    const __m256 offsetLanes = _mm256_set1_ps(offset);
    const __m256 scaleLanes = _mm256_set1_ps(scale);
    const unsigned mask = (1u << bits) - 1u;
    unsigned x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i values;
        if (bits == 8) {
            values =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
        } else {
            const __m256i words =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * size_t{x}));
            values =
                RawValueLanes(_mm256_and_si256(words, _mm256_set1_epi16(0xFFF)), swizzleBits, mask);
        }
        if (signedOutput)
            values = RescaleLanes(values, offsetLanes, scaleLanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), values);
    }
    return x;
}

} // namespace imaging

#pragma GCC pop_options
