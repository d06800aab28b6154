#include "imaging/demosaic_stages.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging::demosaic {

namespace {

int Sat16(int v) {
    return std::clamp(v, -32768, 32767);
}

int MirrorColumn(int x, int width) {
    if (width <= 1)
        return 0;
    if (x < 0)
        x = -x;
    if (x >= width)
        x = 2 * (width - 1) - x;
    return std::clamp(x, 0, width - 1);
}

void FillMirror(int16_t* line, int width) {
    for (int x : {-2, -1, width, width + 1})
        line[x] = line[MirrorColumn(x, width)];
}

// --- SSE2 helpers -------------------------------------------------------------------------------

inline __m128i Load(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(int16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}
inline __m128i Clamp(__m128i v, __m128i lo, __m128i hi) {
    return _mm_max_epi16(lo, _mm_min_epi16(v, hi));
}
// Lanes whose column parity (lane index, as x is a multiple of 8) equals parity.
inline __m128i ParityMask(int parity) {
    return parity == 0 ? _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1)
                       : _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
}

// --- Bilinear ------------------------------------------------------------------------------------

void BilinearScalar(const int16_t* a, const int16_t* c, const int16_t* b, int x0, int x1,
                    int greenParity, const RowPlanes& out) {
    for (int x = x0; x < x1; ++x) {
        const int horizontal = c[x - 1] + c[x + 1];
        const int vertical = a[x] + b[x];
        const int diagonal = a[x - 1] + a[x + 1] + b[x - 1] + b[x + 1];
        if ((x & 1) == greenParity) {
            out.rowColour[x] = static_cast<int16_t>(horizontal >> 1);
            out.green[x] = static_cast<int16_t>(((diagonal >> 2) + c[x]) >> 1);
            out.otherColour[x] = static_cast<int16_t>(vertical >> 1);
        } else {
            out.rowColour[x] = c[x];
            out.green[x] = static_cast<int16_t>((horizontal + vertical) >> 2);
            out.otherColour[x] = static_cast<int16_t>(diagonal >> 2);
        }
    }
}

void BilinearVector(const int16_t* a, const int16_t* c, const int16_t* b, int width,
                    int greenParity, const RowPlanes& out) {
    const __m128i greenLanes = ParityMask(greenParity);
    for (int x = 0; x < width; x += 8) {
        const __m128i c0 = Load(c + x);
        const __m128i horizontal = _mm_add_epi16(Load(c + x - 1), Load(c + x + 1));
        const __m128i vertical = _mm_add_epi16(Load(a + x), Load(b + x));
        const __m128i diagonal = _mm_add_epi16(_mm_add_epi16(Load(a + x - 1), Load(a + x + 1)),
                                               _mm_add_epi16(Load(b + x - 1), Load(b + x + 1)));
        const __m128i diagonal4 = _mm_srai_epi16(diagonal, 2);
        Store(out.rowColour + x, Select(greenLanes, _mm_srai_epi16(horizontal, 1), c0));
        Store(out.green + x, Select(greenLanes, _mm_srai_epi16(_mm_add_epi16(diagonal4, c0), 1),
                                    _mm_srai_epi16(_mm_add_epi16(horizontal, vertical), 2)));
        Store(out.otherColour + x, Select(greenLanes, _mm_srai_epi16(vertical, 1), diagonal4));
    }
}

// --- Green estimates -----------------------------------------------------------------------------

int PatternGreen(const int16_t* const r[5], int x) {
    const int16_t* a2 = r[0];
    const int16_t* a1 = r[1];
    const int16_t* c = r[2];
    const int16_t* b1 = r[3];
    const int16_t* b2 = r[4];
    const int n = a1[x], w = c[x - 1], e = c[x + 1], s = b1[x];
    const int m = (n + w + e + s + 2) >> 2;
    const int mask = (n > m ? 1 : 0) | (w > m ? 2 : 0) | (e > m ? 4 : 0) | (s > m ? 8 : 0);
    const int lo = std::min(std::max(std::min(n, w), std::min(e, s)),
                            std::min(std::max(n, w), std::max(e, s)));
    const int hi = std::max(std::max(std::min(n, w), std::min(e, s)),
                            std::min(std::max(n, w), std::max(e, s)));
    switch (mask) {
    case 0:
        return n;
    case 1:
    case 2:
    case 4:
    case 8:
    case 7:
    case 11:
    case 13:
    case 14:
        return (lo + hi) >> 1;
    case 6:
    case 9: {
        const int v = (a2[x - 1] + a2[x + 1] + a1[x - 2] + a1[x + 2] + b1[x - 2] + b1[x + 2] +
                       b2[x - 1] + b2[x + 1] + 4) >>
                      3;
        return std::clamp(2 * m - v, lo, hi);
    }
    case 3:
    case 12: {
        const int v = (a2[x + 1] + a1[x + 2] + b1[x - 2] + b2[x - 1] + 2) >> 2;
        return std::clamp(lo + hi - v, lo, hi);
    }
    default: { // 5, 10
        const int v = (a2[x - 1] + a1[x - 2] + b1[x + 2] + b2[x + 1] + 2) >> 2;
        return std::clamp(lo + hi - v, lo, hi);
    }
    }
}

int GradientGreen(const int16_t* const r[5], int x) {
    const int16_t* c = r[2];
    const int alpha = std::abs(((c[x - 2] + c[x + 2]) >> 1) - c[x]);
    const int beta = std::abs(((r[0][x] + r[4][x]) >> 1) - c[x]);
    const int h = (c[x - 1] + c[x + 1]) >> 1;
    const int v = (r[1][x] + r[3][x]) >> 1;
    if (alpha < beta)
        return h;
    if (alpha > beta)
        return v;
    return (h + v) >> 1;
}

__m128i PatternGreenVector(const int16_t* const r[5], int x) {
    const int16_t* a2 = r[0];
    const int16_t* a1 = r[1];
    const int16_t* c = r[2];
    const int16_t* b1 = r[3];
    const int16_t* b2 = r[4];
    const __m128i n = Load(a1 + x), w = Load(c + x - 1), e = Load(c + x + 1), s = Load(b1 + x);
    const __m128i m = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(n, w), _mm_add_epi16(e, s)), _mm_set1_epi16(2)),
        2);
    const __m128i bn = _mm_cmpgt_epi16(n, m), bw = _mm_cmpgt_epi16(w, m);
    const __m128i be = _mm_cmpgt_epi16(e, m), bs = _mm_cmpgt_epi16(s, m);
    const __m128i t1 = _mm_max_epi16(_mm_min_epi16(n, w), _mm_min_epi16(e, s));
    const __m128i t2 = _mm_min_epi16(_mm_max_epi16(n, w), _mm_max_epi16(e, s));
    const __m128i lo = _mm_min_epi16(t1, t2), hi = _mm_max_epi16(t1, t2);
    const __m128i loHi = _mm_add_epi16(lo, hi);
    const __m128i edge = _mm_srai_epi16(loHi, 1);

    __m128i v8 = _mm_add_epi16(Load(a2 + x - 1), Load(a2 + x + 1));
    v8 = _mm_add_epi16(v8, _mm_add_epi16(Load(a1 + x - 2), Load(a1 + x + 2)));
    v8 = _mm_add_epi16(v8, _mm_add_epi16(Load(b1 + x - 2), Load(b1 + x + 2)));
    v8 = _mm_add_epi16(v8, _mm_add_epi16(Load(b2 + x - 1), Load(b2 + x + 1)));
    v8 = _mm_srai_epi16(_mm_add_epi16(v8, _mm_set1_epi16(4)), 3);
    const __m128i stripe = Clamp(_mm_sub_epi16(_mm_add_epi16(m, m), v8), lo, hi);

    const __m128i two = _mm_set1_epi16(2);
    __m128i vA = _mm_add_epi16(_mm_add_epi16(Load(a2 + x + 1), Load(a1 + x + 2)),
                               _mm_add_epi16(Load(b1 + x - 2), Load(b2 + x - 1)));
    vA = _mm_srai_epi16(_mm_add_epi16(vA, two), 2);
    __m128i vB = _mm_add_epi16(_mm_add_epi16(Load(a2 + x - 1), Load(a1 + x - 2)),
                               _mm_add_epi16(Load(b1 + x + 2), Load(b2 + x + 1)));
    vB = _mm_srai_epi16(_mm_add_epi16(vB, two), 2);
    const __m128i cornerA = Clamp(_mm_sub_epi16(loHi, vA), lo, hi);
    const __m128i cornerB = Clamp(_mm_sub_epi16(loHi, vB), lo, hi);

    const __m128i odd = _mm_xor_si128(_mm_xor_si128(bn, bw), _mm_xor_si128(be, bs));
    const __m128i any = _mm_or_si128(_mm_or_si128(bn, bw), _mm_or_si128(be, bs));
    const __m128i ones = _mm_set1_epi16(-1);
    // Two bits set: the pair that agrees with N names the case.
    const __m128i pairNS = _mm_xor_si128(_mm_xor_si128(bn, bs), ones);
    const __m128i pairNW = _mm_xor_si128(_mm_xor_si128(bn, bw), ones);
    __m128i result = Select(pairNW, cornerA, cornerB);
    result = Select(pairNS, stripe, result);
    result = Select(odd, edge, result);
    return Select(any, result, n);
}

__m128i GradientGreenVector(const int16_t* const r[5], int x) {
    const int16_t* c = r[2];
    const __m128i c0 = Load(c + x);
    const __m128i zero = _mm_setzero_si128();
    const auto absolute = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const __m128i alpha = absolute(
        _mm_sub_epi16(_mm_srai_epi16(_mm_add_epi16(Load(c + x - 2), Load(c + x + 2)), 1), c0));
    const __m128i beta = absolute(
        _mm_sub_epi16(_mm_srai_epi16(_mm_add_epi16(Load(r[0] + x), Load(r[4] + x)), 1), c0));
    const __m128i h = _mm_srai_epi16(_mm_add_epi16(Load(c + x - 1), Load(c + x + 1)), 1);
    const __m128i v = _mm_srai_epi16(_mm_add_epi16(Load(r[1] + x), Load(r[3] + x)), 1);
    const __m128i mean = _mm_srai_epi16(_mm_add_epi16(h, v), 1);
    const __m128i result = Select(_mm_cmpgt_epi16(alpha, beta), v, mean);
    return Select(_mm_cmplt_epi16(alpha, beta), h, result);
}

} // namespace

void LoadLine(const int16_t* src, int width, int16_t* dst, SimdPath path) {
    int x = 0;
    if (path == SimdPath::Vector) {
        const __m128i lo = _mm_set1_epi16(kSampleMin), hi = _mm_set1_epi16(kSampleMax);
        for (; x + 8 <= width; x += 8)
            Store(dst + x, Clamp(Load(src + x), lo, hi));
    }
    for (; x < width; ++x)
        dst[x] = static_cast<int16_t>(std::clamp<int>(src[x], kSampleMin, kSampleMax));
    FillMirror(dst, width);
}

void BilinearRow(const int16_t* a, const int16_t* c, const int16_t* b, int width, int greenParity,
                 const RowPlanes& out, SimdPath path) {
    if (path == SimdPath::Vector) {
        BilinearVector(a, c, b, width, greenParity, out);
    } else {
        BilinearScalar(a, c, b, 0, width, greenParity, out);
    }
}

void GreenLine(const int16_t* const rows[5], int width, int greenParity, bool patternRecognition,
               int16_t* green, SimdPath path) {
    const int16_t* c = rows[2];
    if (path == SimdPath::Vector) {
        const __m128i greenLanes = ParityMask(greenParity);
        for (int x = 0; x < width; x += 8) {
            const __m128i estimate =
                patternRecognition ? PatternGreenVector(rows, x) : GradientGreenVector(rows, x);
            Store(green + x, Select(greenLanes, Load(c + x), estimate));
        }
    } else {
        for (int x = 0; x < width; ++x) {
            if ((x & 1) == greenParity) {
                green[x] = c[x];
            } else {
                green[x] = static_cast<int16_t>(patternRecognition ? PatternGreen(rows, x)
                                                                   : GradientGreen(rows, x));
            }
        }
    }
    // Near the edges the estimates would reach past the mirrored columns: the four-neighbour mean.
    for (int x : {0, 1, width - 2, width - 1}) {
        if (x < 0 || x >= width || (x & 1) == greenParity)
            continue;
        green[x] = static_cast<int16_t>((rows[1][x] + c[x - 1] + c[x + 1] + rows[3][x]) >> 2);
    }
    if ((width & 1) && width >= 2 && ((width - 1) & 1) != greenParity)
        green[width - 1] = green[width - 2];
    FillMirror(green, width);
}

void ColourDifferenceRow(const int16_t* a, const int16_t* c, const int16_t* b, const int16_t* gA,
                         const int16_t* gC, const int16_t* gB, int width, int greenParity,
                         const RowPlanes& out, SimdPath path) {
    if (path == SimdPath::Vector) {
        const __m128i greenLanes = ParityMask(greenParity);
        for (int x = 0; x < width; x += 8) {
            const __m128i g = Load(gC + x);
            const __m128i dCl = _mm_sub_epi16(Load(c + x - 1), Load(gC + x - 1));
            const __m128i dCr = _mm_sub_epi16(Load(c + x + 1), Load(gC + x + 1));
            const __m128i dA = _mm_sub_epi16(Load(a + x), Load(gA + x));
            const __m128i dB = _mm_sub_epi16(Load(b + x), Load(gB + x));
            const __m128i diagonal =
                _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(Load(a + x - 1), Load(gA + x - 1)),
                                            _mm_sub_epi16(Load(a + x + 1), Load(gA + x + 1))),
                              _mm_add_epi16(_mm_sub_epi16(Load(b + x - 1), Load(gB + x - 1)),
                                            _mm_sub_epi16(Load(b + x + 1), Load(gB + x + 1))));
            const __m128i beside = _mm_add_epi16(g, _mm_srai_epi16(_mm_add_epi16(dCl, dCr), 1));
            const __m128i aboveBelow = _mm_add_epi16(g, _mm_srai_epi16(_mm_add_epi16(dA, dB), 1));
            const __m128i diagonalValue = _mm_add_epi16(g, _mm_srai_epi16(diagonal, 2));
            Store(out.rowColour + x, Select(greenLanes, beside, Load(c + x)));
            Store(out.green + x, g);
            Store(out.otherColour + x, Select(greenLanes, aboveBelow, diagonalValue));
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const int g = gC[x];
        out.green[x] = static_cast<int16_t>(g);
        if ((x & 1) == greenParity) {
            out.rowColour[x] =
                static_cast<int16_t>(g + (((c[x - 1] - gC[x - 1]) + (c[x + 1] - gC[x + 1])) >> 1));
            out.otherColour[x] = static_cast<int16_t>(g + (((a[x] - gA[x]) + (b[x] - gB[x])) >> 1));
        } else {
            out.rowColour[x] = c[x];
            const int diagonal = (a[x - 1] - gA[x - 1]) + (a[x + 1] - gA[x + 1]) +
                                 (b[x - 1] - gB[x - 1]) + (b[x + 1] - gB[x + 1]);
            out.otherColour[x] = static_cast<int16_t>(g + (diagonal >> 2));
        }
    }
}

void ApertureRow(const int16_t* const rows[5], int width, int strength, int16_t* out,
                 SimdPath path) {
    const int16_t* m2 = rows[0];
    const int16_t* m1 = rows[1];
    const int16_t* c = rows[2];
    const int16_t* p1 = rows[3];
    const int16_t* p2 = rows[4];
    strength = std::clamp(strength, 0, kMaxApertureStrength);
    if (path == SimdPath::Vector) {
        const __m128i k = _mm_set1_epi16(static_cast<int16_t>(strength));
        const __m128i coreLimit = _mm_set1_epi16(128);
        const __m128i zero = _mm_setzero_si128();
        for (int x = 0; x < width; x += 8) {
            const __m128i horizontal =
                _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(Load(c + x - 1), Load(c + x + 1)),
                                             _mm_add_epi16(Load(c + x - 2), Load(c + x + 2))),
                               2);
            const __m128i vertical =
                _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(Load(m1 + x), Load(p1 + x)),
                                             _mm_add_epi16(Load(m2 + x), Load(p2 + x))),
                               2);
            const __m128i above =
                _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(Load(m1 + x - 2), Load(m1 + x + 2)),
                                             _mm_add_epi16(Load(m2 + x - 1), Load(m2 + x + 1))),
                               3);
            const __m128i below =
                _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(Load(p1 + x - 2), Load(p1 + x + 2)),
                                             _mm_add_epi16(Load(p2 + x - 1), Load(p2 + x + 1))),
                               3);
            const __m128i hp = _mm_sub_epi16(
                _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(Load(c + x), horizontal), vertical),
                              above),
                below);
            const __m128i productLo = _mm_mullo_epi16(hp, k);
            const __m128i productHi = _mm_mulhi_epi16(hp, k);
            const __m128i a =
                _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(productLo, productHi), 3),
                                _mm_srai_epi32(_mm_unpackhi_epi16(productLo, productHi), 3));
            const __m128i magnitude = _mm_max_epi16(a, _mm_subs_epi16(zero, a));
            const __m128i cored = _mm_srai_epi16(_mm_mullo_epi16(a, magnitude), 7);
            Store(out + x, Select(_mm_cmplt_epi16(magnitude, coreLimit), cored, a));
        }
    } else {
        for (int x = 0; x < width; ++x) {
            const int hp = c[x] + ((c[x - 1] + c[x + 1] - c[x - 2] - c[x + 2]) >> 2) +
                           ((m1[x] + p1[x] - m2[x] - p2[x]) >> 2) -
                           ((m1[x - 2] + m1[x + 2] + m2[x - 1] + m2[x + 1]) >> 3) -
                           ((p1[x - 2] + p1[x + 2] + p2[x - 1] + p2[x + 1]) >> 3);
            int a = Sat16((hp * strength) >> 3);
            const int magnitude = std::abs(a);
            if (magnitude < 128)
                a = (a * magnitude) >> 7;
            out[x] = static_cast<int16_t>(a);
        }
    }
    for (int x : {0, 1, width - 2, width - 1}) {
        if (x >= 0 && x < width)
            out[x] = 0;
    }
}

FixedMatrix ToFixedMatrix(const CMatrixCC& m) {
    FixedMatrix fixed{};
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (std::isfinite(m[i][j]))
                largest = std::max(largest, std::fabs(double{m[i][j]}));
        }
    }
    fixed.shift = kCoefficientBits;
    while (fixed.shift > 0 && std::trunc(largest * (1 << fixed.shift)) > 32767.0)
        --fixed.shift;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double scaled = std::trunc(double{m[i][j]} * (1 << fixed.shift));
            fixed.k[i][j] = std::isnan(scaled)
                                ? 0
                                : static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
        }
    }
    return fixed;
}

void ColourMatrixRow(const FixedMatrix* matrix, int16_t* red, int16_t* green, int16_t* blue,
                     const int16_t* aperture, int width, SimdPath path) {
    if (!matrix && !aperture)
        return;
    int x = 0;
    if (path == SimdPath::Vector) {
        const __m128i zero = _mm_setzero_si128();
        __m128i pairRG[3], pairB0[3];
        if (matrix) {
            for (int i = 0; i < 3; ++i) {
                pairRG[i] =
                    _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(matrix->k[i][0])) |
                                   (static_cast<int>(matrix->k[i][1]) << 16));
                pairB0[i] =
                    _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(matrix->k[i][2])));
            }
        }
        int16_t* planes[3] = {red, green, blue};
        const __m128i shift = _mm_cvtsi32_si128(matrix ? matrix->shift : 0);
        for (; x + 8 <= width; x += 8) {
            const __m128i A = aperture ? Load(aperture + x) : zero;
            const __m128i r = Load(red + x), g = Load(green + x), b = Load(blue + x);
            if (!matrix) {
                Store(red + x, _mm_adds_epi16(r, A));
                Store(green + x, _mm_adds_epi16(g, A));
                Store(blue + x, _mm_adds_epi16(b, A));
                continue;
            }
            const __m128i rgLo = _mm_unpacklo_epi16(r, g), rgHi = _mm_unpackhi_epi16(r, g);
            const __m128i b0Lo = _mm_unpacklo_epi16(b, zero), b0Hi = _mm_unpackhi_epi16(b, zero);
            __m128i results[3];
            for (int i = 0; i < 3; ++i) {
                const __m128i lo = _mm_sra_epi32(
                    _mm_add_epi32(_mm_madd_epi16(rgLo, pairRG[i]), _mm_madd_epi16(b0Lo, pairB0[i])),
                    shift);
                const __m128i hi = _mm_sra_epi32(
                    _mm_add_epi32(_mm_madd_epi16(rgHi, pairRG[i]), _mm_madd_epi16(b0Hi, pairB0[i])),
                    shift);
                results[i] = _mm_adds_epi16(_mm_packs_epi32(lo, hi), A);
            }
            for (int i = 0; i < 3; ++i)
                Store(planes[i] + x, results[i]);
        }
    }
    for (; x < width; ++x) {
        const int A = aperture ? aperture[x] : 0;
        const int r = red[x], g = green[x], b = blue[x];
        if (!matrix) {
            red[x] = static_cast<int16_t>(Sat16(r + A));
            green[x] = static_cast<int16_t>(Sat16(g + A));
            blue[x] = static_cast<int16_t>(Sat16(b + A));
            continue;
        }
        int values[3];
        for (int i = 0; i < 3; ++i) {
            const int sum = matrix->k[i][0] * r + matrix->k[i][1] * g + matrix->k[i][2] * b;
            values[i] = Sat16(Sat16(sum >> matrix->shift) + A);
        }
        red[x] = static_cast<int16_t>(values[0]);
        green[x] = static_cast<int16_t>(values[1]);
        blue[x] = static_cast<int16_t>(values[2]);
    }
}

namespace {

template <typename T> int TableIndex(const GammaTable<T>& gamma, int v) {
    return std::clamp(v + gamma.offset, 0, gamma.size - 1);
}

int Clamp12(int v) {
    return std::clamp(v, 0, 4095);
}

} // namespace

void OutputRow32(const int16_t* red, const int16_t* green, const int16_t* blue, int width,
                 const GammaTable<uint8_t>& gamma, uint8_t* out, SimdPath path) {
    const bool table = gamma.entries && gamma.size > 0;
    int x = 0;
    if (path == SimdPath::Vector) {
        const __m128i zero = _mm_setzero_si128();
        if (!table) {
            const __m128i top = _mm_set1_epi16(4095);
            for (; x + 8 <= width; x += 8) {
                const __m128i b = _mm_srli_epi16(Clamp(Load(blue + x), zero, top), 4);
                const __m128i g = _mm_srli_epi16(Clamp(Load(green + x), zero, top), 4);
                const __m128i r = _mm_srli_epi16(Clamp(Load(red + x), zero, top), 4);
                const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                                 _mm_unpacklo_epi16(bg, r));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16),
                                 _mm_unpackhi_epi16(bg, r));
            }
        } else {
            // The indices in 16-bit lanes: a table has at most 8 x 4096 entries, so its last index
            // fits, and the saturating add cannot carry a large value round to a small one.
            const __m128i offset =
                _mm_set1_epi16(static_cast<int16_t>(std::clamp(gamma.offset, -32768, 32767)));
            const __m128i last =
                _mm_set1_epi16(static_cast<int16_t>(std::min(gamma.size - 1, 32767)));
            alignas(16) int16_t indices[3][8];
            const bool fits = gamma.size <= 32768 && gamma.offset >= 0 && gamma.offset <= 32767;
            for (; fits && x + 8 <= width; x += 8) {
                _mm_store_si128(reinterpret_cast<__m128i*>(indices[0]),
                                Clamp(_mm_adds_epi16(Load(blue + x), offset), zero, last));
                _mm_store_si128(reinterpret_cast<__m128i*>(indices[1]),
                                Clamp(_mm_adds_epi16(Load(green + x), offset), zero, last));
                _mm_store_si128(reinterpret_cast<__m128i*>(indices[2]),
                                Clamp(_mm_adds_epi16(Load(red + x), offset), zero, last));
                uint32_t pixels[8];
                for (int i = 0; i < 8; ++i) {
                    pixels[i] = uint32_t{gamma.entries[indices[0][i]]} |
                                (uint32_t{gamma.entries[indices[1][i]]} << 8) |
                                (uint32_t{gamma.entries[indices[2][i]]} << 16);
                }
                std::memcpy(out + x * 4, pixels, sizeof pixels);
            }
        }
    }
    for (; x < width; ++x) {
        uint8_t* pixel = out + x * 4;
        if (table) {
            pixel[0] = gamma.entries[TableIndex(gamma, blue[x])];
            pixel[1] = gamma.entries[TableIndex(gamma, green[x])];
            pixel[2] = gamma.entries[TableIndex(gamma, red[x])];
        } else {
            pixel[0] = static_cast<uint8_t>(Clamp12(blue[x]) >> 4);
            pixel[1] = static_cast<uint8_t>(Clamp12(green[x]) >> 4);
            pixel[2] = static_cast<uint8_t>(Clamp12(red[x]) >> 4);
        }
        pixel[3] = 0;
    }
}

void OutputRow48(const int16_t* red, const int16_t* green, const int16_t* blue, int width,
                 const GammaTable<uint16_t>& gamma, uint16_t* out) {
    const bool table = gamma.entries && gamma.size > 0;
    const int16_t* planes[3] = {red, green, blue};
    for (int x = 0; x < width; ++x) {
        for (int i = 0; i < 3; ++i) {
            const int v = planes[i][x];
            if (table) {
                out[x * 3 + i] = gamma.entries[TableIndex(gamma, v)];
            } else {
                const int c = Clamp12(v);
                out[x * 3 + i] = static_cast<uint16_t>((c << 4) | (c >> 8));
            }
        }
    }
}

} // namespace imaging::demosaic
