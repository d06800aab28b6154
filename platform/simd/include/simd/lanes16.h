#pragma once

// Vectors of 16-bit lanes in two widths: Sse2Lanes (8 lanes, the x86-64 baseline) and Avx2Lanes
// (16 lanes). Kernels are written once as templates over one of them, so the SSE2 and AVX2 forms
// come from one source and compute the same values lane by lane.
//
// Everything here has internal linkage on purpose: a translation unit compiled for AVX2 must
// never lend its copy of a shared inline function to code that runs on the baseline. The AVX2
// operations carry target("avx2"); only functions compiled for AVX2 may call them (kernels that
// a translation unit wraps in `#pragma GCC target("avx2")` after its includes).
//
// Pixel operations work on 4-byte pixels of bytes blue, green, red and a fourth byte; the colour
// values they take or give are 16-bit lanes holding 0..255.

#include <immintrin.h>

#include <cstdint>

namespace zi::simd {
namespace {

#define ZI_SSE2_OP __attribute__((always_inline)) static inline
#define ZI_AVX2_OP __attribute__((target("avx2"), always_inline)) static inline
#define ZI_AVX512_OP __attribute__((target("avx512f,avx512bw"), always_inline)) static inline

struct Sse2Lanes {
    using V = __m128i;
    static constexpr int kLanes = 8;

    ZI_SSE2_OP V load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    ZI_SSE2_OP void store(int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    // kLanes bytes, zero-extended.
    ZI_SSE2_OP V loadU8(const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(p)),
                                 _mm_setzero_si128());
    }
    ZI_SSE2_OP V set1(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    ZI_SSE2_OP V zero() { return _mm_setzero_si128(); }

    ZI_SSE2_OP V add(V a, V b) { return _mm_add_epi16(a, b); }
    ZI_SSE2_OP V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    ZI_SSE2_OP V adds(V a, V b) { return _mm_adds_epi16(a, b); }
    ZI_SSE2_OP V subs(V a, V b) { return _mm_subs_epi16(a, b); }
    ZI_SSE2_OP V srai(V a, int n) { return _mm_srai_epi16(a, n); }
    ZI_SSE2_OP V srli(V a, int n) { return _mm_srli_epi16(a, n); }
    ZI_SSE2_OP V slli(V a, int n) { return _mm_slli_epi16(a, n); }
    ZI_SSE2_OP V min(V a, V b) { return _mm_min_epi16(a, b); }
    ZI_SSE2_OP V max(V a, V b) { return _mm_max_epi16(a, b); }
    ZI_SSE2_OP V cmpgt(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    ZI_SSE2_OP V cmplt(V a, V b) { return _mm_cmplt_epi16(a, b); }
    ZI_SSE2_OP V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
    ZI_SSE2_OP V bitOr(V a, V b) { return _mm_or_si128(a, b); }
    ZI_SSE2_OP V bitXor(V a, V b) { return _mm_xor_si128(a, b); }
    ZI_SSE2_OP V mullo(V a, V b) { return _mm_mullo_epi16(a, b); }
    ZI_SSE2_OP V mulhi(V a, V b) { return _mm_mulhi_epi16(a, b); }
    // Lanes of mask (all ones or all zeros) take a, the others b.
    ZI_SSE2_OP V select(V mask, V a, V b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    // Lanes whose index has this parity are all ones. Kernels start every run at an even
    // column offset from the parity they are given, so lane parity is column parity.
    ZI_SSE2_OP V parityMask(int parity) {
        return parity == 0 ? _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1)
                           : _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    }

    // Lanes taken as unsigned values v: (v - offset) x scale in single precision, held within
    // the 16-bit range and truncated toward zero, back in the lanes' order.
    ZI_SSE2_OP V rescaleUnsigned(V values, float offset, float scale) {
        const V zero = _mm_setzero_si128();
        const __m128 o = _mm_set1_ps(offset), k = _mm_set1_ps(scale);
        const __m128 minimum = _mm_set1_ps(-32768.0f), maximum = _mm_set1_ps(32767.0f);
        __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(values, zero));
        __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(values, zero));
        lo = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_sub_ps(lo, o), k), minimum), maximum);
        hi = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_sub_ps(hi, o), k), minimum), maximum);
        return _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
    }

    // 32-bit arithmetic on interleaved pairs: madd multiplies 16-bit pairs and adds each pair
    // into a 32-bit lane; unpacks and packs keep their pairing, so unpack - madd - pack returns
    // the lanes in their order.
    ZI_SSE2_OP V unpacklo(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    ZI_SSE2_OP V unpackhi(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    ZI_SSE2_OP V madd(V a, V b) { return _mm_madd_epi16(a, b); }
    ZI_SSE2_OP V add32(V a, V b) { return _mm_add_epi32(a, b); }
    ZI_SSE2_OP V set1x32(int v) { return _mm_set1_epi32(v); }
    ZI_SSE2_OP V sra32(V a, int n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    ZI_SSE2_OP V srai32(V a, int n) { return _mm_srai_epi32(a, n); }
    ZI_SSE2_OP V packs32(V lo, V hi) { return _mm_packs_epi32(lo, hi); }

    // kLanes pixels of 4 bytes: blue, green, red from the lanes (0..255), the fourth byte 0.
    ZI_SSE2_OP void storeBgr0(uint8_t* out, V b, V g, V r) {
        const V bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        _mm_storeu_si128(reinterpret_cast<V*>(out), _mm_unpacklo_epi16(bg, r));
        _mm_storeu_si128(reinterpret_cast<V*>(out + 16), _mm_unpackhi_epi16(bg, r));
    }
    // The same, keeping the fourth byte that each pixel already holds.
    ZI_SSE2_OP void storeBgrKeep(uint8_t* out, V b, V g, V r) {
        const V bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        const V keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        V* p = reinterpret_cast<V*>(out);
        _mm_storeu_si128(
            p, _mm_or_si128(_mm_unpacklo_epi16(bg, r), _mm_and_si128(_mm_loadu_si128(p), keep)));
        _mm_storeu_si128(p + 1, _mm_or_si128(_mm_unpackhi_epi16(bg, r),
                                             _mm_and_si128(_mm_loadu_si128(p + 1), keep)));
    }
    // kLanes pixels of 3 bytes: blue, green, red.
    ZI_SSE2_OP void storeBgr3(uint8_t* out, V b, V g, V r) {
        alignas(16) uint32_t pixels[kLanes];
        const V bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        _mm_store_si128(reinterpret_cast<V*>(pixels), _mm_unpacklo_epi16(bg, r));
        _mm_store_si128(reinterpret_cast<V*>(pixels + 4), _mm_unpackhi_epi16(bg, r));
        storeThreeBytes<kLanes>(pixels, out);
    }
    // Each pixel as a 4-byte store whose fourth byte the next pixel overwrites; the last one
    // writes 3 bytes, so nothing past the run is touched.
    template <int Lanes> ZI_SSE2_OP void storeThreeBytes(const uint32_t* pixels, uint8_t* out) {
        for (int i = 0; i < Lanes - 1; ++i)
            __builtin_memcpy(out + 3 * i, pixels + i, 4);
        __builtin_memcpy(out + 3 * (Lanes - 1), pixels + Lanes - 1, 3);
    }

    // kLanes pixels of 4 bytes into blue, green and red lanes.
    ZI_SSE2_OP void loadBgr(const uint8_t* in, V& b, V& g, V& r) {
        const V p0 = _mm_loadu_si128(reinterpret_cast<const V*>(in));
        const V p1 = _mm_loadu_si128(reinterpret_cast<const V*>(in + 16));
        const V low = _mm_set1_epi32(0xFF);
        b = _mm_packs_epi32(_mm_and_si128(p0, low), _mm_and_si128(p1, low));
        g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), low),
                            _mm_and_si128(_mm_srli_epi32(p1, 8), low));
        r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), low),
                            _mm_and_si128(_mm_srli_epi32(p1, 16), low));
    }
};

struct Avx2Lanes {
    using V = __m256i;
    static constexpr int kLanes = 16;

    ZI_AVX2_OP V load(const int16_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    }
    ZI_AVX2_OP void store(int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    ZI_AVX2_OP V loadU8(const uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    ZI_AVX2_OP V set1(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    ZI_AVX2_OP V zero() { return _mm256_setzero_si256(); }

    ZI_AVX2_OP V add(V a, V b) { return _mm256_add_epi16(a, b); }
    ZI_AVX2_OP V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    ZI_AVX2_OP V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
    ZI_AVX2_OP V subs(V a, V b) { return _mm256_subs_epi16(a, b); }
    ZI_AVX2_OP V srai(V a, int n) { return _mm256_srai_epi16(a, n); }
    ZI_AVX2_OP V srli(V a, int n) { return _mm256_srli_epi16(a, n); }
    ZI_AVX2_OP V slli(V a, int n) { return _mm256_slli_epi16(a, n); }
    ZI_AVX2_OP V min(V a, V b) { return _mm256_min_epi16(a, b); }
    ZI_AVX2_OP V max(V a, V b) { return _mm256_max_epi16(a, b); }
    ZI_AVX2_OP V cmpgt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    ZI_AVX2_OP V cmplt(V a, V b) { return _mm256_cmpgt_epi16(b, a); }
    ZI_AVX2_OP V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
    ZI_AVX2_OP V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
    ZI_AVX2_OP V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
    ZI_AVX2_OP V mullo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    ZI_AVX2_OP V mulhi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    ZI_AVX2_OP V select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
    ZI_AVX2_OP V parityMask(int parity) {
        const V even = _mm256_set1_epi32(0x0000FFFF);
        return parity == 0 ? even : _mm256_xor_si256(even, _mm256_set1_epi32(-1));
    }

    ZI_AVX2_OP V rescaleUnsigned(V values, float offset, float scale) {
        const __m256 o = _mm256_set1_ps(offset), k = _mm256_set1_ps(scale);
        const __m256 minimum = _mm256_set1_ps(-32768.0f), maximum = _mm256_set1_ps(32767.0f);
        __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(values)));
        __m256 hi = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(values, 1)));
        lo = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(lo, o), k), minimum), maximum);
        hi = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(hi, o), k), minimum), maximum);
        // packs works within 128-bit halves: lanes 0-3, 8-11 | 4-7, 12-15 before the permute.
        return _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi)), 0xD8);
    }

    ZI_AVX2_OP V unpacklo(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    ZI_AVX2_OP V unpackhi(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    ZI_AVX2_OP V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    ZI_AVX2_OP V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    ZI_AVX2_OP V set1x32(int v) { return _mm256_set1_epi32(v); }
    ZI_AVX2_OP V sra32(V a, int n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    ZI_AVX2_OP V srai32(V a, int n) { return _mm256_srai_epi32(a, n); }
    ZI_AVX2_OP V packs32(V lo, V hi) { return _mm256_packs_epi32(lo, hi); }

    // Pixels 0-3 and 8-11 come out of the low unpack, 4-7 and 12-15 out of the high one.
    ZI_AVX2_OP void pixelsInOrder(V bg, V r, V& first, V& second) {
        const V lo = _mm256_unpacklo_epi16(bg, r);
        const V hi = _mm256_unpackhi_epi16(bg, r);
        first = _mm256_permute2x128_si256(lo, hi, 0x20);
        second = _mm256_permute2x128_si256(lo, hi, 0x31);
    }
    ZI_AVX2_OP void storeBgr0(uint8_t* out, V b, V g, V r) {
        V first, second;
        pixelsInOrder(_mm256_or_si256(b, _mm256_slli_epi16(g, 8)), r, first, second);
        _mm256_storeu_si256(reinterpret_cast<V*>(out), first);
        _mm256_storeu_si256(reinterpret_cast<V*>(out + 32), second);
    }
    ZI_AVX2_OP void storeBgrKeep(uint8_t* out, V b, V g, V r) {
        V first, second;
        pixelsInOrder(_mm256_or_si256(b, _mm256_slli_epi16(g, 8)), r, first, second);
        const V keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        V* p = reinterpret_cast<V*>(out);
        _mm256_storeu_si256(p,
                            _mm256_or_si256(first, _mm256_and_si256(_mm256_loadu_si256(p), keep)));
        _mm256_storeu_si256(
            p + 1, _mm256_or_si256(second, _mm256_and_si256(_mm256_loadu_si256(p + 1), keep)));
    }
    ZI_AVX2_OP void storeBgr3(uint8_t* out, V b, V g, V r) {
        V first, second;
        pixelsInOrder(_mm256_or_si256(b, _mm256_slli_epi16(g, 8)), r, first, second);
        alignas(32) uint32_t pixels[kLanes];
        _mm256_store_si256(reinterpret_cast<V*>(pixels), first);
        _mm256_store_si256(reinterpret_cast<V*>(pixels + 8), second);
        Sse2Lanes::storeThreeBytes<kLanes>(pixels, out);
    }
    // packs works within 128-bit halves; the permute puts pixels 4-7 and 8-11 back in place.
    ZI_AVX2_OP V lowBytesInOrder(V first, V second) {
        const V low = _mm256_set1_epi32(0xFF);
        return _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_and_si256(first, low), _mm256_and_si256(second, low)), 0xD8);
    }
    ZI_AVX2_OP void loadBgr(const uint8_t* in, V& b, V& g, V& r) {
        const V p0 = _mm256_loadu_si256(reinterpret_cast<const V*>(in));
        const V p1 = _mm256_loadu_si256(reinterpret_cast<const V*>(in + 32));
        b = lowBytesInOrder(p0, p1);
        g = lowBytesInOrder(_mm256_srli_epi32(p0, 8), _mm256_srli_epi32(p1, 8));
        r = lowBytesInOrder(_mm256_srli_epi32(p0, 16), _mm256_srli_epi32(p1, 16));
    }
};

// 32 lanes, with only the operations the colour matrix needs (the one stage with an AVX-512
// form); the same rules as for Avx2Lanes hold, for AVX-512 F and BW.
struct Avx512Lanes {
    using V = __m512i;
    static constexpr int kLanes = 32;

    ZI_AVX512_OP V load(const int16_t* p) { return _mm512_loadu_si512(p); }
    ZI_AVX512_OP void store(int16_t* p, V v) { _mm512_storeu_si512(p, v); }
    ZI_AVX512_OP V set1(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    ZI_AVX512_OP V zero() { return _mm512_setzero_si512(); }
    ZI_AVX512_OP V adds(V a, V b) { return _mm512_adds_epi16(a, b); }
    ZI_AVX512_OP V min(V a, V b) { return _mm512_min_epi16(a, b); }
    ZI_AVX512_OP V max(V a, V b) { return _mm512_max_epi16(a, b); }

    ZI_AVX512_OP V unpacklo(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    ZI_AVX512_OP V unpackhi(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    ZI_AVX512_OP V madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    ZI_AVX512_OP V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    ZI_AVX512_OP V set1x32(int v) { return _mm512_set1_epi32(v); }
    ZI_AVX512_OP V sra32(V a, int n) { return _mm512_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    ZI_AVX512_OP V srai32(V a, int n) { return _mm512_srai_epi32(a, n); }
    ZI_AVX512_OP V packs32(V lo, V hi) { return _mm512_packs_epi32(lo, hi); }
};

#undef ZI_SSE2_OP
#undef ZI_AVX2_OP
#undef ZI_AVX512_OP

} // namespace
} // namespace zi::simd
