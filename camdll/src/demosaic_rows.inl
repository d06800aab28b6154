// The demosaic row kernels as templates over a lane type of simd/lanes16.h and a sample type.
// Included by demosaic_rows_sse2.cpp and demosaic_rows_avx2.cpp, each of which instantiates the
// table for its own instruction set; nothing here has external linkage, and only intrinsics and
// plain arithmetic are used (the AVX2 unit compiles this file for AVX2).
//
// Samples are at most 12 bits after the mask, output greens 8 bits, so every sum and gradient
// of the rules stays within 16 bits: the largest, the equal-gradient case of the opposite
// colour at depth 12, reaches 4 x 4095 + 2 x (510 << 4) = 32700.

namespace ravicam::demosaic {
namespace {

template <class L, typename Sample> struct SampleLoad;

template <class L> struct SampleLoad<L, uint8_t> {
    static typename L::V load(const uint8_t* p, typename L::V) { return L::loadU8(p); }
};

template <class L> struct SampleLoad<L, uint16_t> {
    static typename L::V load(const uint16_t* p, typename L::V mask) {
        return L::bitAnd(L::load(reinterpret_cast<const int16_t*>(p)), mask);
    }
};

template <class L, typename Sample> struct RowKernelSet {
    using V = typename L::V;
    using S = SampleLoad<L, Sample>;
    static constexpr int N = L::kLanes;

    static V Abs(V v) { return L::max(v, L::sub(L::zero(), v)); }
    // a where first < second, b where first > second, tie where they are equal.
    static V ByGradient(V first, V second, V a, V b, V tie) {
        return L::select(L::cmplt(first, second), a, L::select(L::cmpgt(first, second), b, tie));
    }
    // Lanes of green sites for a run starting at column x of a row of this parity.
    static V GreenLanes(int rowParity, int x) { return L::parityMask((rowParity ^ x) & 1); }

    // Even rows carry red beside their greens, odd rows blue.
    static void StorePixels(PixelRow out, int x, int rowParity, V rowColour, V green,
                            V otherColour) {
        const V blue = rowParity == 0 ? otherColour : rowColour;
        const V red = rowParity == 0 ? rowColour : otherColour;
        uint8_t* p = out.pixels + static_cast<ptrdiff_t>(x) * out.pixelSize;
        if (out.pixelSize == 4)
            L::storeBgrKeep(p, blue, green, red);
        else
            L::storeBgr3(p, blue, green, red);
    }

    static bool EdgeSensing(const Sample* const rows[3], int first, int end, int rowParity,
                            SampleFormat format, PixelRow out) {
        if (end - first < N)
            return false;
        const V mask = L::set1(format.max);
        const Sample* a = rows[0];
        const Sample* c = rows[1];
        const Sample* b = rows[2];
        for (int x = first;; x += N) {
            if (x > end - N)
                x = end - N;
            const V own = S::load(c + x, mask);
            const V n = S::load(a + x, mask), s = S::load(b + x, mask);
            const V w = S::load(c + x - 1, mask), e = S::load(c + x + 1, mask);
            const V horizontal = L::srai(L::add(w, e), 1);
            const V vertical = L::srai(L::add(n, s), 1);
            const V green = ByGradient(Abs(L::sub(w, e)), Abs(L::sub(n, s)), horizontal, vertical,
                                       L::srai(L::add(L::add(n, s), L::add(w, e)), 2));
            const V nw = S::load(a + x - 1, mask), ne = S::load(a + x + 1, mask);
            const V sw = S::load(b + x - 1, mask), se = S::load(b + x + 1, mask);
            const V diagonal = ByGradient(Abs(L::sub(nw, se)), Abs(L::sub(ne, sw)),
                                          L::srai(L::add(nw, se), 1), L::srai(L::add(ne, sw), 1),
                                          L::srai(L::add(L::add(nw, ne), L::add(sw, se)), 2));
            const V greenLanes = GreenLanes(rowParity, x);
            StorePixels(out, x, rowParity,
                        L::srli(L::select(greenLanes, horizontal, own), format.shift),
                        L::srli(L::select(greenLanes, own, green), format.shift),
                        L::srli(L::select(greenLanes, vertical, diagonal), format.shift));
            if (x == end - N)
                return true;
        }
    }

    static bool GradientGreen(const Sample* const rows[5], int first, int end, int rowParity,
                              SampleFormat format, int16_t* green) {
        if (end - first < N)
            return false;
        const V mask = L::set1(format.max);
        const V top = L::set1(format.max);
        const V zero = L::zero();
        const Sample* c = rows[2];
        for (int x = first;; x += N) {
            if (x > end - N)
                x = end - N;
            const V own = S::load(c + x, mask);
            const V n = S::load(rows[1] + x, mask), s = S::load(rows[3] + x, mask);
            const V w = S::load(c + x - 1, mask), e = S::load(c + x + 1, mask);
            const V twice = L::add(own, own);
            const V lh = L::sub(twice, L::add(S::load(c + x - 2, mask), S::load(c + x + 2, mask)));
            const V lv =
                L::sub(twice, L::add(S::load(rows[0] + x, mask), S::load(rows[4] + x, mask)));
            const V gH = L::add(Abs(L::sub(w, e)), Abs(lh));
            const V gV = L::add(Abs(L::sub(n, s)), Abs(lv));
            const V alongRow = L::add(L::srai(L::add(w, e), 1), L::srai(lh, 2));
            const V alongColumn = L::add(L::srai(L::add(n, s), 1), L::srai(lv, 2));
            const V tie =
                L::add(L::srai(L::add(L::add(n, s), L::add(w, e)), 2), L::srai(L::add(lh, lv), 3));
            V estimate = ByGradient(gH, gV, alongRow, alongColumn, tie);
            estimate = L::max(zero, L::min(estimate, top));
            L::store(green + x,
                     L::srli(L::select(GreenLanes(rowParity, x), own, estimate), format.shift));
            if (x == end - N)
                return true;
        }
    }

    // The colour of a green site's neighbours at distance one along a line, corrected by the
    // curvature of the output greens: ((c1 + c2) >> 1) + (((2 go - g1 - g2) >> 2) << shift).
    static V ColourAtGreen(V c1, V c2, V go, V g1, V g2, V top, int shift) {
        const V curvature = L::srai(L::sub(L::add(go, go), L::add(g1, g2)), 2);
        const V value = L::add(L::srai(L::add(c1, c2), 1), L::slli(curvature, shift));
        return L::max(L::zero(), L::min(value, top));
    }

    static bool RedBlue(const Sample* const rows[3], const int16_t* const greens[3], int first,
                        int end, int rowParity, SampleFormat format, PixelRow out) {
        if (end - first < N)
            return false;
        const V mask = L::set1(format.max);
        const V top = L::set1(format.max);
        const Sample* a = rows[0];
        const Sample* c = rows[1];
        const Sample* b = rows[2];
        const int16_t* gA = greens[0];
        const int16_t* gC = greens[1];
        const int16_t* gB = greens[2];
        const int shift = format.shift;
        for (int x = first;; x += N) {
            if (x > end - N)
                x = end - N;
            const V own = S::load(c + x, mask);
            const V go = L::load(gC + x);
            const V beside = ColourAtGreen(S::load(c + x - 1, mask), S::load(c + x + 1, mask), go,
                                           L::load(gC + x - 1), L::load(gC + x + 1), top, shift);
            const V aboveBelow = ColourAtGreen(S::load(a + x, mask), S::load(b + x, mask), go,
                                               L::load(gA + x), L::load(gB + x), top, shift);
            const V nw = S::load(a + x - 1, mask), ne = S::load(a + x + 1, mask);
            const V sw = S::load(b + x - 1, mask), se = S::load(b + x + 1, mask);
            const V twice = L::add(go, go);
            const V l1 =
                L::slli(L::sub(twice, L::add(L::load(gA + x - 1), L::load(gB + x + 1))), shift);
            const V l2 =
                L::slli(L::sub(twice, L::add(L::load(gA + x + 1), L::load(gB + x - 1))), shift);
            V opposite = ByGradient(
                L::add(Abs(L::sub(nw, se)), Abs(l1)), L::add(Abs(L::sub(ne, sw)), Abs(l2)),
                L::srai(L::add(L::add(nw, se), l1), 1), L::srai(L::add(L::add(ne, sw), l2), 1),
                L::srai(L::add(L::add(L::add(nw, ne), L::add(sw, se)), L::add(l1, l2)), 2));
            opposite = L::max(L::zero(), L::min(opposite, top));
            const V greenLanes = GreenLanes(rowParity, x);
            StorePixels(out, x, rowParity, L::srli(L::select(greenLanes, beside, own), shift), go,
                        L::srli(L::select(greenLanes, aboveBelow, opposite), shift));
            if (x == end - N)
                return true;
        }
    }

    static constexpr RowKernelsFor<Sample> kTable = {&EdgeSensing, &GradientGreen, &RedBlue};
};

template <class L>
constexpr RowKernels kRowKernels = {
    RowKernelSet<L, uint8_t>::kTable,
    RowKernelSet<L, uint16_t>::kTable,
    L::kLanes,
};

} // namespace
} // namespace ravicam::demosaic
