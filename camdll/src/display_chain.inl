// The display chain kernels as templates over a lane type of simd/lanes16.h. Included by
// display_chain_sse2.cpp and display_chain_avx2.cpp; nothing here has external linkage, and only
// intrinsics and plain arithmetic are used (the AVX2 unit compiles this file for AVX2).
//
// The conversions of the reference routines in 16-bit lanes: luma 77 R + 150 G + 29 B is at
// most 65280, exact in an unsigned lane; the chroma sums lie within +-32640; and since
// (256 Y + k C) >> 8 = Y + floor(k C / 256), the way back is a high multiply of C << 8 (or, for
// green with two terms, a 32-bit multiply-add).

namespace ravicam::chain {
namespace {

template <class L> struct ChainKernelSet {
    using V = typename L::V;
    static constexpr int N = L::kLanes;

    static V ToByte(V v) { return L::max(L::zero(), L::min(v, L::set1(255))); }
    // A 32-bit lane of two 16-bit factors for madd: `low` meets the first of each pair.
    static V Pair(int low, int high) {
        return L::set1x32(
            static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16)));
    }

    static V Lookup(const uint8_t* table, V index) {
        alignas(32) int16_t lanes[N];
        L::store(lanes, index);
        for (int i = 0; i < N; ++i)
            lanes[i] = table[lanes[i]];
        return L::load(lanes);
    }

    static void LumaGamma(const uint8_t* table, V& b, V& g, V& r) {
        const V luma = L::srli(L::add(L::add(L::mullo(r, L::set1(77)), L::mullo(g, L::set1(150))),
                                      L::mullo(b, L::set1(29))),
                               8);
        const V cb = L::srai(
            L::sub(L::sub(L::slli(b, 7), L::mullo(g, L::set1(85))), L::mullo(r, L::set1(43))), 8);
        const V cr = L::srai(
            L::sub(L::sub(L::slli(r, 7), L::mullo(g, L::set1(107))), L::mullo(b, L::set1(21))), 8);
        const V y = Lookup(table, luma);
        const V greenPair = Pair(-88, -183); // beside (cb, cr)
        const V greenTerm = L::packs32(L::srai32(L::madd(L::unpacklo(cb, cr), greenPair), 8),
                                       L::srai32(L::madd(L::unpackhi(cb, cr), greenPair), 8));
        r = ToByte(L::add(y, L::mulhi(L::slli(cr, 8), L::set1(359))));
        g = ToByte(L::add(y, greenTerm));
        b = ToByte(L::add(y, L::mulhi(L::slli(cb, 8), L::set1(454))));
    }

    static void Matrix(const IntMatrix& m, V& b, V& g, V& r) {
        const V zero = L::zero();
        const V bgLo = L::unpacklo(b, g), bgHi = L::unpackhi(b, g);
        const V r0Lo = L::unpacklo(r, zero), r0Hi = L::unpackhi(r, zero);
        V out[3];
        for (int i = 0; i < 3; ++i) {
            const V pairBG = Pair(m.weights[i][0], m.weights[i][1]);
            const V pairR0 = Pair(m.weights[i][2], 0);
            const V offset = L::set1x32(m.offsets[i]);
            const V lo = L::add32(
                L::sra32(L::add32(L::madd(bgLo, pairBG), L::madd(r0Lo, pairR0)), m.shift), offset);
            const V hi = L::add32(
                L::sra32(L::add32(L::madd(bgHi, pairBG), L::madd(r0Hi, pairR0)), m.shift), offset);
            // Saturating to 16 bits first does not change what the clamp to a byte gives.
            out[i] = ToByte(L::packs32(lo, hi));
        }
        b = out[0];
        g = out[1];
        r = out[2];
    }

    static size_t GammaAndMatrix(uint8_t* frame, size_t pixels, const uint8_t* gamma,
                                 const IntMatrix* matrix) {
        size_t x = 0;
        for (; x + N <= pixels; x += N) {
            uint8_t* p = frame + 4 * x;
            V b, g, r;
            L::loadBgr(p, b, g, r);
            if (gamma)
                LumaGamma(gamma, b, g, r);
            if (matrix)
                Matrix(*matrix, b, g, r);
            L::storeBgrKeep(p, b, g, r);
        }
        return x;
    }

    static constexpr ChainKernels kTable = {&GammaAndMatrix};
};

} // namespace
} // namespace ravicam::chain
