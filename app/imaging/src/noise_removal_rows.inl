// The noise-removal row as a template over a lane type of simd/lanes16.h (Sse2Lanes or
// Avx2Lanes). Included by noise_removal_sse2.cpp and noise_removal_avx2.cpp, each of which
// instantiates it for its own instruction set; nothing here has external linkage.
//
// A sample above all eight neighbours becomes their largest and one below all becomes their
// smallest: that is the sample held within [smallest, largest], which is what the lanes compute.

namespace imaging {
namespace {

template <class L> struct NoiseRows {
    using V = typename L::V;
    static constexpr size_t N = L::kLanes;

    static size_t Row(const int16_t* up, const int16_t* row, const int16_t* down, size_t width,
                      int16_t* out) {
        size_t x = 3;
        for (; x + N + 3 <= width; x += N) {
            const V a = L::load(up + x - 2), b = L::load(up + x), c = L::load(up + x + 2);
            const V d = L::load(row + x - 2), e = L::load(row + x + 2);
            const V f = L::load(down + x - 2), g = L::load(down + x), h = L::load(down + x + 2);
            const V low = L::min(L::min(L::min(a, b), L::min(c, d)),
                                 L::min(L::min(e, f), L::min(g, h)));
            const V high = L::max(L::max(L::max(a, b), L::max(c, d)),
                                  L::max(L::max(e, f), L::max(g, h)));
            L::store(out + x, L::max(low, L::min(L::load(row + x), high)));
        }
        return x;
    }
};

} // namespace
} // namespace imaging
