// The demosaic row stages as templates over a lane type of simd/lanes16.h (Sse2Lanes or
// Avx2Lanes). Included by demosaic_kernels_sse2.cpp and demosaic_kernels_avx2.cpp, each of which
// instantiates the table for its own instruction set; nothing here has external linkage.
//
// Every sum stays within 16 bits because the padded lines hold samples of kSampleMin..kSampleMax
// (see demosaic_stages.h), which is what lets these forms equal the 32-bit scalar arithmetic.
// Only intrinsics and plain arithmetic are used: the AVX2 translation unit compiles this file
// for AVX2, and a standard-library template instantiated here could leak into baseline code.

namespace imaging::demosaic {
namespace {

template <class L> struct Kernels {
    using V = typename L::V;
    static constexpr int N = L::kLanes;

    static V Clamp(V v, V lo, V hi) { return L::max(lo, L::min(v, hi)); }
    static V Abs(V v) { return L::max(v, L::sub(L::zero(), v)); }

    static int LoadLine(const int16_t* src, int width, int16_t* dst) {
        const V lo = L::set1(kSampleMin), hi = L::set1(kSampleMax);
        int x = 0;
        for (; x + N <= width; x += N)
            L::store(dst + x, Clamp(L::load(src + x), lo, hi));
        return x;
    }

    static void Bilinear(const int16_t* a, const int16_t* c, const int16_t* b, int width,
                         int greenParity, const RowPlanes& out) {
        const V greenLanes = L::parityMask(greenParity);
        for (int x = 0; x < width; x += N) {
            const V c0 = L::load(c + x);
            const V horizontal = L::add(L::load(c + x - 1), L::load(c + x + 1));
            const V vertical = L::add(L::load(a + x), L::load(b + x));
            const V diagonal = L::add(L::add(L::load(a + x - 1), L::load(a + x + 1)),
                                      L::add(L::load(b + x - 1), L::load(b + x + 1)));
            const V diagonal4 = L::srai(diagonal, 2);
            L::store(out.rowColour + x, L::select(greenLanes, L::srai(horizontal, 1), c0));
            L::store(out.green + x, L::select(greenLanes, L::srai(L::add(diagonal4, c0), 1),
                                              L::srai(L::add(horizontal, vertical), 2)));
            L::store(out.otherColour + x, L::select(greenLanes, L::srai(vertical, 1), diagonal4));
        }
    }

    // Pattern recognition for every lane at once; the mask cases are told apart by which
    // neighbours lie above the mean.
    static V PatternGreen(const int16_t* const r[5], int x) {
        const int16_t* a2 = r[0];
        const int16_t* a1 = r[1];
        const int16_t* c = r[2];
        const int16_t* b1 = r[3];
        const int16_t* b2 = r[4];
        const V n = L::load(a1 + x), w = L::load(c + x - 1), e = L::load(c + x + 1),
                s = L::load(b1 + x);
        const V m = L::srai(L::add(L::add(L::add(n, w), L::add(e, s)), L::set1(2)), 2);
        const V bn = L::cmpgt(n, m), bw = L::cmpgt(w, m);
        const V be = L::cmpgt(e, m), bs = L::cmpgt(s, m);
        const V t1 = L::max(L::min(n, w), L::min(e, s));
        const V t2 = L::min(L::max(n, w), L::max(e, s));
        const V lo = L::min(t1, t2), hi = L::max(t1, t2);
        const V loHi = L::add(lo, hi);
        const V edge = L::srai(loHi, 1);

        V v8 = L::add(L::load(a2 + x - 1), L::load(a2 + x + 1));
        v8 = L::add(v8, L::add(L::load(a1 + x - 2), L::load(a1 + x + 2)));
        v8 = L::add(v8, L::add(L::load(b1 + x - 2), L::load(b1 + x + 2)));
        v8 = L::add(v8, L::add(L::load(b2 + x - 1), L::load(b2 + x + 1)));
        v8 = L::srai(L::add(v8, L::set1(4)), 3);
        const V stripe = Clamp(L::sub(L::add(m, m), v8), lo, hi);

        const V two = L::set1(2);
        V vA = L::add(L::add(L::load(a2 + x + 1), L::load(a1 + x + 2)),
                      L::add(L::load(b1 + x - 2), L::load(b2 + x - 1)));
        vA = L::srai(L::add(vA, two), 2);
        V vB = L::add(L::add(L::load(a2 + x - 1), L::load(a1 + x - 2)),
                      L::add(L::load(b1 + x + 2), L::load(b2 + x + 1)));
        vB = L::srai(L::add(vB, two), 2);
        const V cornerA = Clamp(L::sub(loHi, vA), lo, hi);
        const V cornerB = Clamp(L::sub(loHi, vB), lo, hi);

        const V odd = L::bitXor(L::bitXor(bn, bw), L::bitXor(be, bs));
        const V any = L::bitOr(L::bitOr(bn, bw), L::bitOr(be, bs));
        const V ones = L::set1(-1);
        // Two bits set: the pair that agrees with N names the case.
        const V pairNS = L::bitXor(L::bitXor(bn, bs), ones);
        const V pairNW = L::bitXor(L::bitXor(bn, bw), ones);
        V result = L::select(pairNW, cornerA, cornerB);
        result = L::select(pairNS, stripe, result);
        result = L::select(odd, edge, result);
        return L::select(any, result, n);
    }

    static V GradientGreen(const int16_t* const r[5], int x) {
        const int16_t* c = r[2];
        const V c0 = L::load(c + x);
        const V alpha = Abs(L::sub(L::srai(L::add(L::load(c + x - 2), L::load(c + x + 2)), 1), c0));
        const V beta = Abs(L::sub(L::srai(L::add(L::load(r[0] + x), L::load(r[4] + x)), 1), c0));
        const V h = L::srai(L::add(L::load(c + x - 1), L::load(c + x + 1)), 1);
        const V v = L::srai(L::add(L::load(r[1] + x), L::load(r[3] + x)), 1);
        const V mean = L::srai(L::add(h, v), 1);
        const V result = L::select(L::cmpgt(alpha, beta), v, mean);
        return L::select(L::cmplt(alpha, beta), h, result);
    }

    static void GreenEstimates(const int16_t* const rows[5], int width, int greenParity,
                               bool patternRecognition, int16_t* green) {
        const int16_t* c = rows[2];
        const V greenLanes = L::parityMask(greenParity);
        for (int x = 0; x < width; x += N) {
            const V estimate = patternRecognition ? PatternGreen(rows, x) : GradientGreen(rows, x);
            L::store(green + x, L::select(greenLanes, L::load(c + x), estimate));
        }
    }

    static void ColourDifference(const int16_t* a, const int16_t* c, const int16_t* b,
                                 const int16_t* gA, const int16_t* gC, const int16_t* gB, int width,
                                 int greenParity, const RowPlanes& out) {
        const V greenLanes = L::parityMask(greenParity);
        for (int x = 0; x < width; x += N) {
            const V g = L::load(gC + x);
            const V dCl = L::sub(L::load(c + x - 1), L::load(gC + x - 1));
            const V dCr = L::sub(L::load(c + x + 1), L::load(gC + x + 1));
            const V dA = L::sub(L::load(a + x), L::load(gA + x));
            const V dB = L::sub(L::load(b + x), L::load(gB + x));
            const V diagonal = L::add(L::add(L::sub(L::load(a + x - 1), L::load(gA + x - 1)),
                                             L::sub(L::load(a + x + 1), L::load(gA + x + 1))),
                                      L::add(L::sub(L::load(b + x - 1), L::load(gB + x - 1)),
                                             L::sub(L::load(b + x + 1), L::load(gB + x + 1))));
            const V beside = L::add(g, L::srai(L::add(dCl, dCr), 1));
            const V aboveBelow = L::add(g, L::srai(L::add(dA, dB), 1));
            const V diagonalValue = L::add(g, L::srai(diagonal, 2));
            L::store(out.rowColour + x, L::select(greenLanes, beside, L::load(c + x)));
            L::store(out.green + x, g);
            L::store(out.otherColour + x, L::select(greenLanes, aboveBelow, diagonalValue));
        }
    }

    static void Aperture(const int16_t* const rows[5], int width, int strength, int16_t* out) {
        const int16_t* m2 = rows[0];
        const int16_t* m1 = rows[1];
        const int16_t* c = rows[2];
        const int16_t* p1 = rows[3];
        const int16_t* p2 = rows[4];
        const V k = L::set1(strength);
        const V coreLimit = L::set1(128);
        for (int x = 0; x < width; x += N) {
            const V horizontal = L::srai(L::sub(L::add(L::load(c + x - 1), L::load(c + x + 1)),
                                                L::add(L::load(c + x - 2), L::load(c + x + 2))),
                                         2);
            const V vertical = L::srai(L::sub(L::add(L::load(m1 + x), L::load(p1 + x)),
                                              L::add(L::load(m2 + x), L::load(p2 + x))),
                                       2);
            const V above = L::srai(L::add(L::add(L::load(m1 + x - 2), L::load(m1 + x + 2)),
                                           L::add(L::load(m2 + x - 1), L::load(m2 + x + 1))),
                                    3);
            const V below = L::srai(L::add(L::add(L::load(p1 + x - 2), L::load(p1 + x + 2)),
                                           L::add(L::load(p2 + x - 1), L::load(p2 + x + 1))),
                                    3);
            const V hp =
                L::sub(L::sub(L::add(L::add(L::load(c + x), horizontal), vertical), above), below);
            // hp x strength in 32 bits, shifted, saturated back to 16.
            const V productLo = L::mullo(hp, k);
            const V productHi = L::mulhi(hp, k);
            const V a = L::packs32(L::srai32(L::unpacklo(productLo, productHi), 3),
                                   L::srai32(L::unpackhi(productLo, productHi), 3));
            // Saturating, so that -32768 counts as large, as its absolute value does.
            const V magnitude = L::max(a, L::subs(L::zero(), a));
            const V cored = L::srai(L::mullo(a, magnitude), 7);
            L::store(out + x, L::select(L::cmplt(magnitude, coreLimit), cored, a));
        }
    }

    // The coefficient pairs of one output row for madd: (k0, k1) beside the red-green pairs and
    // (k2, 0) beside the blue-zero pairs.
    struct MatrixLanes {
        V pairRG[3];
        V pairB0[3];
        int shift;
        explicit MatrixLanes(const FixedMatrix& m) : shift(m.shift) {
            for (int i = 0; i < 3; ++i) {
                pairRG[i] = L::set1x32(static_cast<int>(static_cast<uint16_t>(m.k[i][0])) |
                                       (static_cast<int>(m.k[i][1]) << 16));
                pairB0[i] = L::set1x32(static_cast<int>(static_cast<uint16_t>(m.k[i][2])));
            }
        }
    };

    // X' = sat16(sat16((kX0 R + kX1 G + kX2 B) >> shift) + A) for the three rows. Shift is the
    // matrix's shift when it is known at compile time (the usual 12 fraction bits, an immediate
    // shift), or -1 to take it from the matrix.
    template <int Shift>
    static void ApplyMatrix(const MatrixLanes& m, V r, V g, V b, V aperture, V out[3]) {
        const V zero = L::zero();
        const V rgLo = L::unpacklo(r, g), rgHi = L::unpackhi(r, g);
        const V b0Lo = L::unpacklo(b, zero), b0Hi = L::unpackhi(b, zero);
        for (int i = 0; i < 3; ++i) {
            const V sumLo = L::add32(L::madd(rgLo, m.pairRG[i]), L::madd(b0Lo, m.pairB0[i]));
            const V sumHi = L::add32(L::madd(rgHi, m.pairRG[i]), L::madd(b0Hi, m.pairB0[i]));
            const V lo = Shift >= 0 ? L::srai32(sumLo, Shift) : L::sra32(sumLo, m.shift);
            const V hi = Shift >= 0 ? L::srai32(sumHi, Shift) : L::sra32(sumHi, m.shift);
            out[i] = L::adds(L::packs32(lo, hi), aperture);
        }
    }

    static int ColourMatrix(const FixedMatrix* matrix, int16_t* red, int16_t* green, int16_t* blue,
                            const int16_t* aperture, int width) {
        if (!matrix && !aperture)
            return width;
        const MatrixLanes lanes(matrix ? *matrix : FixedMatrix{});
        int x = 0;
        for (; x + N <= width; x += N) {
            const V A = aperture ? L::load(aperture + x) : L::zero();
            const V r = L::load(red + x), g = L::load(green + x), b = L::load(blue + x);
            if (!matrix) {
                L::store(red + x, L::adds(r, A));
                L::store(green + x, L::adds(g, A));
                L::store(blue + x, L::adds(b, A));
                continue;
            }
            V results[3];
            ApplyMatrix<-1>(lanes, r, g, b, A, results);
            L::store(red + x, results[0]);
            L::store(green + x, results[1]);
            L::store(blue + x, results[2]);
        }
        return x;
    }

    static int ColourOutput32(const FixedMatrix* matrix, int16_t* red, int16_t* green,
                              int16_t* blue, const int16_t* aperture, int width,
                              const GammaLookup* gamma, uint8_t* out) {
        if (matrix && matrix->shift == kCoefficientBits)
            return ColourOutputRun<kCoefficientBits>(matrix, red, green, blue, aperture, width,
                                                     gamma, out);
        return ColourOutputRun<-1>(matrix, red, green, blue, aperture, width, gamma, out);
    }

    // With a table the row goes in two sweeps: the vectors turn the planes into table indices
    // in place, then one plain loop looks the indices up. Kept apart, each loop runs at its own
    // best (interleaved, the lookups' loads and the matrix's registers get in each other's way).
    template <int Shift>
    static int ColourOutputRun(const FixedMatrix* matrix, int16_t* red, int16_t* green,
                               int16_t* blue, const int16_t* aperture, int width,
                               const GammaLookup* gamma, uint8_t* out) {
        const MatrixLanes lanes(matrix ? *matrix : FixedMatrix{});
        const V zero = L::zero();
        const V top = L::set1(4095);
        const V delta = L::set1(gamma ? gamma->delta : 0);
        const V last = L::set1(gamma ? gamma->last : 0);
        int x = 0;
        for (; x + N <= width; x += N) {
            const V A = aperture ? L::load(aperture + x) : zero;
            V rgb[3] = {L::load(red + x), L::load(green + x), L::load(blue + x)};
            if (matrix) {
                V mixed[3];
                ApplyMatrix<Shift>(lanes, rgb[0], rgb[1], rgb[2], A, mixed);
                rgb[0] = mixed[0];
                rgb[1] = mixed[1];
                rgb[2] = mixed[2];
            } else if (aperture) {
                for (V& v : rgb)
                    v = L::adds(v, A);
            }
            if (gamma) {
                L::store(red + x, Clamp(L::adds(rgb[0], delta), zero, last));
                L::store(green + x, Clamp(L::adds(rgb[1], delta), zero, last));
                L::store(blue + x, Clamp(L::adds(rgb[2], delta), zero, last));
            } else {
                for (V& v : rgb)
                    v = L::srli(Clamp(v, zero, top), 4);
                L::storeBgr0(out + 4 * x, rgb[2], rgb[1], rgb[0]);
            }
        }
        if (gamma)
            LookupPixels(gamma->entries, red, green, blue, x, out);
        return x;
    }

    // Pixels blue, green, red, 0 from the table's bytes at the indices.
    static void LookupPixels(const uint8_t* entries, const int16_t* red, const int16_t* green,
                             const int16_t* blue, int count, uint8_t* out) {
#pragma GCC unroll 4
        for (int x = 0; x < count; ++x) {
            const uint32_t pixel = uint32_t{entries[static_cast<uint16_t>(blue[x])]} |
                                   uint32_t{entries[static_cast<uint16_t>(green[x])]} << 8 |
                                   uint32_t{entries[static_cast<uint16_t>(red[x])]} << 16;
            __builtin_memcpy(out + 4 * x, &pixel, 4);
        }
    }

    static constexpr VectorStages kTable = {
        &LoadLine, &Bilinear,     &GreenEstimates, &ColourDifference,
        &Aperture, &ColourMatrix, &ColourOutput32,
    };
};

} // namespace
} // namespace imaging::demosaic
