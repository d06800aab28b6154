// The unpacker's row loop as a template over a lane type of simd/lanes16.h. Included by
// raw_unpack_sse2.cpp and raw_unpack_avx2.cpp; nothing here has external linkage, and only
// intrinsics and plain arithmetic are used (the AVX2 unit compiles this file for AVX2).

namespace imaging {
namespace {

template <class L> struct UnpackRows {
    using V = typename L::V;
    static constexpr int N = L::kLanes;

    // The sample value of raw words: the transport may deliver 10- and 12-bit samples with their
    // 8 high bits in the low byte and the low bits above them.
    static V RawValues(V words, unsigned swizzleBits, unsigned mask) {
        const V low8 = L::set1(255);
        if (swizzleBits == 10)
            return L::bitOr(L::slli(L::bitAnd(words, low8), 2),
                            L::bitAnd(L::srli(words, 8), L::set1(3)));
        if (swizzleBits == 12) {
            return L::bitOr(L::bitOr(L::bitAnd(L::srli(words, 6), L::set1(12)), L::srli(words, 10)),
                            L::slli(L::bitAnd(words, low8), 4));
        }
        return L::bitAnd(words, L::set1(static_cast<int>(mask)));
    }

    static unsigned Row(const uint8_t* src, unsigned bits, int16_t* out, unsigned width,
                        unsigned swizzleBits, float offset, float scale, bool signedOutput) {
        const unsigned mask = (1u << bits) - 1u;
        unsigned x = 0;
        for (; x + N <= width; x += N) {
            V values;
            if (bits == 8) {
                values = L::loadU8(src + x);
            } else {
                const V words = L::load(reinterpret_cast<const int16_t*>(src + 2 * size_t{x}));
                values = RawValues(L::bitAnd(words, L::set1(0xFFF)), swizzleBits, mask);
            }
            if (signedOutput)
                values = L::rescaleUnsigned(values, offset, scale);
            L::store(out + x, values);
        }
        return x;
    }
};

} // namespace
} // namespace imaging
