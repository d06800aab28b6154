// The colour stage of a row in AVX-512, for processors with byte permutes across two registers
// (VBMI) and 16-bit population counts (BITALG), chosen at run time. The gamma table is read in
// its block form (CompactGamma::blocks): three tables of 256 bytes, twelve registers, looked up
// for 64 lanes by two permutes and a blend each, so the whole row stays in registers from the
// planes to the pixels. A load per entry, as the narrower forms do, bounds them at three loads a
// pixel.
//
// Every header is included before the target switch, so no inline function of a header is
// compiled for AVX-512 here (see simd/lanes16.h).
//
// The compiler's own AVX-512 headers start several operations from a deliberately undefined
// register, which it then reports as possibly uninitialised once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "demosaic_kernels.h"

#include "simd/lanes16.h"

using zi::simd::Avx512Lanes;

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi,avx512bitalg")

#include "demosaic_kernels.inl"

namespace imaging::demosaic {
namespace {

// The steps of a row inline into its loop, the vectors staying in registers between them.
#define ZI_STEP __attribute__((always_inline)) inline

using K = Kernels<Avx512Lanes>;
using V = __m512i;
constexpr int kHalf = Avx512Lanes::kLanes; // pixels of one half of a 64-pixel step

struct BlockTables {
    V base[4];
    V riseLow[4];
    V riseHigh[4];
};

ZI_STEP void LoadTable(const uint8_t* bytes, V registers[4]) {
    for (int i = 0; i < 4; ++i)
        registers[i] = _mm512_loadu_si512(bytes + 64 * i);
}

// 64 byte lanes of a 256-entry table: the permutes read bits 0-6 of each index, bit 7 picks
// which of the two. The first writes only the lanes of the upper half and keeps the index in the
// others, which the second then reads; so the halves need no blend.
ZI_STEP V Lookup256(const V table[4], V index, __mmask64 upperHalf, __mmask64 lowerHalf) {
    const V upper = _mm512_mask2_permutex2var_epi8(table[2], index, upperHalf, table[3]);
    return _mm512_mask2_permutex2var_epi8(table[0], upper, lowerHalf, table[1]);
}

// The table's entries at two vectors of indices (0 .. 4095, 16-bit lanes), as 16-bit lanes.
// The pack interleaves the two within each 128-bit lane and the unpacks undo it, so the lanes
// come back in the indices' order.
ZI_STEP void LookUp(const BlockTables& t, V indexA, V indexB, V& valueA, V& valueB) {
    const V blocks =
        _mm512_packus_epi16(_mm512_srli_epi16(indexA, 4), _mm512_srli_epi16(indexB, 4));
    const __mmask64 upperHalf = _mm512_movepi8_mask(blocks);
    const __mmask64 lowerHalf = _knot_mask64(upperHalf);
    const V base = Lookup256(t.base, blocks, upperHalf, lowerHalf);
    const V riseLow = Lookup256(t.riseLow, blocks, upperHalf, lowerHalf);
    const V riseHigh = Lookup256(t.riseHigh, blocks, upperHalf, lowerHalf);
    const V zero = _mm512_setzero_si512();
    const V fifteen = _mm512_set1_epi16(15);
    const V ones = _mm512_set1_epi16(-1);
    // Bits 0 .. (i & 15): all ones shifted right by 15 - (i & 15), which is (i & 15) ^ 15.
    const V upToA =
        _mm512_srlv_epi16(ones, _mm512_xor_si512(_mm512_and_si512(indexA, fifteen), fifteen));
    const V upToB =
        _mm512_srlv_epi16(ones, _mm512_xor_si512(_mm512_and_si512(indexB, fifteen), fifteen));
    const V risesA = _mm512_and_si512(_mm512_unpacklo_epi8(riseLow, riseHigh), upToA);
    const V risesB = _mm512_and_si512(_mm512_unpackhi_epi8(riseLow, riseHigh), upToB);
    valueA = _mm512_add_epi16(_mm512_unpacklo_epi8(base, zero), _mm512_popcnt_epi16(risesA));
    valueB = _mm512_add_epi16(_mm512_unpackhi_epi8(base, zero), _mm512_popcnt_epi16(risesB));
}

// Table indices of red, green and blue for the lanes of `lanes` (the others read as 0).
template <int Shift>
ZI_STEP void Indices(const FixedMatrix* matrix, const K::MatrixLanes& m, const int16_t* red,
                     const int16_t* green, const int16_t* blue, const int16_t* aperture,
                     __mmask32 lanes, V delta, V last, V index[3]) {
    const V zero = _mm512_setzero_si512();
    const V A = aperture ? _mm512_maskz_loadu_epi16(lanes, aperture) : zero;
    V rgb[3] = {_mm512_maskz_loadu_epi16(lanes, red), _mm512_maskz_loadu_epi16(lanes, green),
                _mm512_maskz_loadu_epi16(lanes, blue)};
    if (matrix) {
        V mixed[3];
        K::ApplyMatrix<Shift>(m, rgb[0], rgb[1], rgb[2], A, mixed);
        for (int i = 0; i < 3; ++i)
            rgb[i] = mixed[i];
    } else if (aperture) {
        for (V& v : rgb)
            v = _mm512_adds_epi16(v, A);
    }
    for (int i = 0; i < 3; ++i)
        index[i] = K::Clamp(_mm512_adds_epi16(rgb[i], delta), zero, last);
}

// The lanes' pixels blue, green, red, 0. The unpacks give pixels 0-3, 8-11, 16-19, 24-27 and
// 4-7, 12-15, 20-23, 28-31; the two-register permutes put them back in order.
ZI_STEP void StorePixels(uint8_t* out, const V value[3], __mmask32 lanes) {
    const V bg = _mm512_or_si512(value[2], _mm512_slli_epi16(value[1], 8));
    const V low = _mm512_unpacklo_epi16(bg, value[0]);
    const V high = _mm512_unpackhi_epi16(bg, value[0]);
    const V first =
        _mm512_permutex2var_epi64(low, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), high);
    const V second =
        _mm512_permutex2var_epi64(low, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), high);
    _mm512_mask_storeu_epi32(out, static_cast<__mmask16>(lanes), first);
    _mm512_mask_storeu_epi32(out + 64, static_cast<__mmask16>(lanes >> 16), second);
}

ZI_STEP __mmask32 LanesLeft(int count) {
    if (count >= kHalf)
        return ~__mmask32{0};
    return count <= 0 ? 0 : (__mmask32{1} << count) - 1;
}

// 64 pixels a step, the last step masked, so the whole row runs here and nothing is read or
// written past it.
template <int Shift>
void Run(const FixedMatrix* matrix, const int16_t* red, const int16_t* green, const int16_t* blue,
         const int16_t* aperture, int width, const GammaLookup& gamma, uint8_t* out) {
    const K::MatrixLanes m(matrix ? *matrix : FixedMatrix{});
    BlockTables t;
    LoadTable(gamma.blockBase, t.base);
    LoadTable(gamma.blockRiseLow, t.riseLow);
    LoadTable(gamma.blockRiseHigh, t.riseHigh);
    const V delta = _mm512_set1_epi16(static_cast<short>(gamma.delta));
    const V last = _mm512_set1_epi16(static_cast<short>(gamma.last));
    for (int x = 0; x < width; x += 2 * kHalf) {
        const int y = x + kHalf;
        const __mmask32 lanesA = LanesLeft(width - x), lanesB = LanesLeft(width - y);
        V indexA[3], indexB[3];
        Indices<Shift>(matrix, m, red + x, green + x, blue + x, aperture ? aperture + x : nullptr,
                       lanesA, delta, last, indexA);
        Indices<Shift>(matrix, m, red + y, green + y, blue + y, aperture ? aperture + y : nullptr,
                       lanesB, delta, last, indexB);
        V valueA[3], valueB[3];
        for (int i = 0; i < 3; ++i)
            LookUp(t, indexA[i], indexB[i], valueA[i], valueB[i]);
        StorePixels(out + 4 * x, valueA, lanesA);
        if (lanesB)
            StorePixels(out + 4 * y, valueB, lanesB);
    }
}

#undef ZI_STEP

} // namespace

void ColourOutputBlocks512(const FixedMatrix* matrix, const int16_t* red, const int16_t* green,
                           const int16_t* blue, const int16_t* aperture, int width,
                           const GammaLookup& gamma, uint8_t* out) {
    if (matrix && matrix->shift == kCoefficientBits)
        Run<kCoefficientBits>(matrix, red, green, blue, aperture, width, gamma, out);
    else
        Run<-1>(matrix, red, green, blue, aperture, width, gamma, out);
}

} // namespace imaging::demosaic

#pragma GCC pop_options
