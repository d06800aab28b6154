/*
 * Turns raw Bayer frames of 8, 10 or 12 bits into 16-bit samples, and can apply a gain to the
 * padded signed form afterwards. UnpackRawFrame checks the layout and the buffer sizes, normalizes
 * the black offset and fetches the calling thread's lookup table. Full-size rows go through the
 * vector loops with the table finishing each row, while zoomed frames are expanded from the table
 * alone. The table and the vector loops have to follow the same arithmetic, or the last columns of
 * a row would differ from the others.
 */
#include "imaging/raw_unpack.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "raw_unpack_rows.h"
#include "zidlib.h"

namespace imaging {

namespace {

// The x86-64 baseline; DetectSSE2 confirms it. Several threads may probe at once.
std::atomic<bool> g_hasSSE2{true};

// The lookup table one thread unpacks with, rebuilt only when its key changes. Each thread has
// its own, so the display thread and a capture running elsewhere never rebuild under each other.
struct UnpackTable {
    int imageType = -1;
    float offset = 0.0f;
    bool swizzled = false;
    bool signedOutput = false;
    std::array<int16_t, 4096> entries{};
};

// The sample value of a raw word before any rescale. The transport may deliver 10- and 12-bit
// samples with their 8 high bits in the low byte and the low bits above them.
inline unsigned RawValue(unsigned word, unsigned swizzleBits, unsigned mask) {
    if (swizzleBits == 10)
        return ((word & 255u) << 2) | ((word >> 8) & 3u);
    if (swizzleBits == 12)
        return ((word >> 6) & 12u) | (word >> 10) | ((word & 255u) << 4);
    return word & mask;
}

// One rule for the rescale, shared by the table and the vector path: single-precision
// (value - offset) x scale, saturated to 16 bits, truncated toward zero.
inline int16_t Rescale(unsigned value, float offset, float scale) {
    float x = (static_cast<float>(value) - offset) * scale;
    // The clamp must come before the cast, since converting a float outside the range of int16_t
    // is undefined behavior.
    x = std::min(std::max(x, -32768.0f), 32767.0f);
    return static_cast<int16_t>(x);
}


// Returns a reference to this thread's single table, so a later call on the same thread with
// another key overwrites what the reference shows. The offset is compared exactly and a NaN would
// force a rebuild on each call; UnpackRawFrame removes NaN first.
const UnpackTable& TableFor(int imageType, unsigned bits, float offset, bool swizzled,
                            bool signedOutput) {
    thread_local UnpackTable table;
    if (table.imageType == imageType && table.offset == offset && table.swizzled == swizzled &&
        table.signedOutput == signedOutput) {
        return table;
    }
    DetectSSE2();
    const unsigned swizzleBits = swizzled ? bits : 0;
    const unsigned mask = (1u << bits) - 1u;
    const float scale = RescaleFactor(bits, offset);
    // All 4096 word values get an entry, whatever the bit depth. An unswizzled 10-bit word with
    // stray bits 10 or 11 set therefore maps to the same sample as the clean word.
    for (unsigned v = 0; v < 4096; ++v) {
        const unsigned e = RawValue(v, swizzleBits, mask);
        table.entries[v] = signedOutput ? Rescale(e, offset, scale) : static_cast<int16_t>(e);
    }
    table.imageType = imageType;
    table.offset = offset;
    table.swizzled = swizzled;
    table.signedOutput = signedOutput;
    return table;
}

// One row at zoom factor 1. The vector loops compute whole groups of 16 (AVX2) and 8 (SSE2);
// the table finishes.
void UnpackRowZoom1(const uint8_t* src, unsigned bits, int16_t* out, unsigned width,
                    const UnpackTable& table, unsigned swizzleBits, float offset, float scale,
                    bool signedOutput, SimdPath path) {
    unsigned x = 0;
    switch (ResolvedPath(path)) {
    case SimdPath::AVX2:
        // A width of 30 splits into 16 samples here, 8 in the SSE2 call and 6 from the table. The
        // fallthrough passes on x, so the SSE2 call has to advance the source by one or two bytes
        // per sample and shorten the width to match.
        x = UnpackRowAvx2(src, bits, out, width, swizzleBits, offset, scale, signedOutput);
        [[fallthrough]]; // and the last group of 8
    case SimdPath::SSE2:
        x += UnpackRowSse2(src + x * (bits == 8 ? 1u : 2u), bits, out + x, width - x, swizzleBits,
                           offset, scale, signedOutput);
        break;
    default:
        break;
    }
    if (bits == 8) {
        for (; x < width; ++x)
            out[x] = table.entries[src[x]];
    } else {
        for (; x < width; ++x) {
            uint16_t word;
            // The copy reads the word without assuming that the source is aligned for uint16_t.
            // The mask below keeps the index inside the 4096 entries.
            std::memcpy(&word, src + 2 * size_t{x}, sizeof word);
            out[x] = table.entries[word & 0xFFFu];
        }
    }
}

inline int16_t TableSample(const uint8_t* row, unsigned x, unsigned bits,
                           const UnpackTable& table) {
    if (bits == 8)
        return table.entries[row[x]];
    uint16_t word;
    std::memcpy(&word, row + 2 * size_t{x}, sizeof word);
    return table.entries[word & 0xFFFu];
}

} // namespace

// Relaxed ordering is enough, because the flag stands alone and no other data is published through
// it.
void DetectSSE2() {
#if defined(__x86_64__) || defined(__i386__)
    g_hasSSE2.store(__builtin_cpu_supports("sse2"), std::memory_order_relaxed);
#else
    g_hasSSE2.store(false, std::memory_order_relaxed);
#endif
}

bool HasSSE2() {
    return g_hasSSE2.load(std::memory_order_relaxed);
}

// The AVX2 probe runs once and is kept, while the SSE2 flag is read on each call and so follows
// the latest DetectSSE2.
SimdPath ResolvedPath(SimdPath requested) {
    static const bool hasAvx2 = zi::simd::CpuHasAvx2();
    return zi::simd::ResolveSimdPath(requested, HasSSE2(), hasAvx2);
}

// Either output pointer may be null. For an unknown type the function returns false and leaves
// both outputs untouched.
bool GetRawLayout(int imageType, unsigned* zoom, unsigned* bits) {
    unsigned z = 0, b = 0;
    switch (imageType) {
    case ZI_BAYER_8:
        z = 1, b = 8;
        break;
    case ZI_BAYER_10:
        z = 1, b = 10;
        break;
    case ZI_BAYER_8_ZOOM2:
        z = 2, b = 8;
        break;
    case ZI_BAYER_8_ZOOM4:
        z = 4, b = 8;
        break;
    case ZI_BAYER_10_ZOOM2:
        z = 2, b = 10;
        break;
    case ZI_BAYER_10_ZOOM4:
        z = 4, b = 10;
        break;
    case ZI_BAYER_12:
        z = 1, b = 12;
        break;
    default:
        return false;
    }
    if (zoom)
        *zoom = z;
    if (bits)
        *bits = b;
    return true;
}

// Zoom does not shrink the frame: zoomed types still occupy width x height samples. 10- and 12-bit
// samples take two bytes, so 100 x 50 at 10 bits needs 10000. An unknown type gives 0.
size_t RawFrameBytes(int imageType, unsigned width, unsigned height) {
    unsigned zoom = 0, bits = 0;
    if (!GetRawLayout(imageType, &zoom, &bits))
        return 0;
    return size_t{width} * height * (bits == 8 ? 1u : 2u);
}

size_t UnpackedSampleCount(unsigned width, unsigned height, bool signedOutput) {
    return size_t{signedOutput ? PaddedRowSamples(width) : width} * height;
}

// Maps the offset to 0 and the largest raw value to about 4095. With 10 bits and offset 64 the
// factor is 4095 / 959, about 4.27, so raw 0 becomes -273 after truncation. The offset must stay
// below 2^bits - 1 to keep the divisor positive.
float RescaleFactor(unsigned bits, float offset) {
    const float range = static_cast<float>(1u << bits);
    return 4095.0f / (range - offset - 1.0f);
}

float UsableBlackOffset(float offset, unsigned bits) {
    if (!(offset > 0.0f))
        return 0.0f; // also catches NaN
    // The cap leaves a divisor of at least 1 in RescaleFactor: for 8 bits the offset stops at 254,
    // and 256 - 254 - 1 = 1.
    return std::min(offset, static_cast<float>((1u << bits) - 2u));
}

bool UnpackRawFrame(const void* raw, size_t rawBytes, int16_t* out, size_t outSamples,
                    unsigned width, unsigned height, int imageType, float offset, bool swizzled,
                    bool signedOutput, SimdPath path) {
    unsigned zoom = 0, bits = 0;
    if (!GetRawLayout(imageType, &zoom, &bits) || raw == nullptr || out == nullptr)
        return false;
    // Both sizes are checked before any row is touched. The output needs room for the row padding
    // too when signedOutput is set.
    if (rawBytes < RawFrameBytes(imageType, width, height) ||
        outSamples < UnpackedSampleCount(width, height, signedOutput)) {
        return false;
    }
    if (width == 0 || height == 0)
        return true;

    // The offset is settled before the table lookup because it is part of the key. Forcing 0 for
    // unsigned output keeps a changing offset from rebuilding a table that would not differ.
    if (signedOutput)
        offset = UsableBlackOffset(offset, bits);
    else
        offset = 0.0f; // the offset only enters the rescale
    const UnpackTable& table = TableFor(imageType, bits, offset, swizzled, signedOutput);
    const float scale = RescaleFactor(bits, offset);
    const unsigned swizzleBits = swizzled ? bits : 0;
    const size_t srcStride = size_t{width} * (bits == 8 ? 1u : 2u);
    const size_t outStride = signedOutput ? PaddedRowSamples(width) : width;
    const auto* src = static_cast<const uint8_t*>(raw);

    if (zoom == 1) {
        for (unsigned y = 0; y < height; ++y) {
            int16_t* row = out + y * outStride;
            UnpackRowZoom1(src + y * srcStride, bits, row, width, table, swizzleBits, offset, scale,
                           signedOutput, path);
            // Clears the padding, so the samples past the width are defined.
            std::fill(row + width, row + outStride, int16_t{0});
        }
        return true;
    }

    // Zoomed frames carry one valid Bayer pair every 2z columns and one valid row pair every 2z
    // rows (the second row of the pair z rows below the first); each pair is repeated z times
    // across, and each row pair copied down to fill the gap.
    for (unsigned r = 0; r < height; r += 2) {
        int16_t* first = out + r * outStride;
        int16_t* second = r + 1 < height ? first + outStride : nullptr;
        // Since zoom is 2 or 4, the mask picks the multiples of 4 or 8. The pair also needs its
        // second source row, r + zoom, inside the frame: at zoom 4 and height 10, row 8 fails that
        // test and is copied from above instead.
        const bool computed = (r & (2 * zoom - 1)) == 0 && r + zoom < height;
        if (computed) {
            const uint8_t* srcRows[2] = {src + r * srcStride, src + (r + zoom) * srcStride};
            int16_t* outRows[2] = {first, second};
            for (int k = 0; k < 2; ++k) {
                if (!outRows[k])
                    continue;
                int16_t* dst = outRows[k];
                std::fill(dst, dst + outStride, int16_t{0});
                for (unsigned x = 0; x < width; x += 2 * zoom) {
                    const int16_t a = TableSample(srcRows[k], x, bits, table);
                    // At zoom 2 source columns 0 and 2 become output columns 0 to 3 as a, b, a, b,
                    // which keeps the alternating Bayer pattern. If the second column falls
                    // outside the row, the first sample stands in for it.
                    const int16_t b =
                        x + zoom < width ? TableSample(srcRows[k], x + zoom, bits, table) : a;
                    for (unsigned rep = 0; rep < zoom; ++rep) {
                        const unsigned at = x + 2 * rep;
                        if (at < width)
                            dst[at] = a;
                        if (at + 1 < width)
                            dst[at + 1] = b;
                    }
                }
            }
        } else if (r >= 2) {
            // Copies rows r - 2 and r - 1, which are already final because r rises. At zoom 4 the
            // pair made at row 0 thus travels through rows 2, 4 and 6.
            std::memcpy(first, first - 2 * outStride, outStride * sizeof(int16_t));
            if (second)
                std::memcpy(second, first - outStride, outStride * sizeof(int16_t));
        } else {
            // Too few rows for even one computed pair.
            std::fill(first, first + outStride, int16_t{0});
            if (second)
                std::fill(second, second + outStride, int16_t{0});
        }
    }
    return true;
}

// Works in place on rows laid out with the padded stride of signed output, and leaves the padding
// alone. The negated comparison also rejects a NaN gain, and gains below 1.01 leave the samples as
// they are.
bool ApplyGainRows(int16_t* samples, size_t sampleCount, unsigned width, unsigned height,
                   float gain, SimdPath path) {
    if (!(gain >= 1.01f) || !std::isfinite(gain) || height < 1 || samples == nullptr)
        return false;
    const size_t stride = PaddedRowSamples(width);
    if (sampleCount < stride * height)
        return false;
    const float floor = static_cast<float>(kGainFloor);
    const float ceiling = static_cast<float>(kGainCeiling);
    for (unsigned y = 0; y < height; ++y) {
        int16_t* row = samples + y * stride;
        unsigned x = 0;
        if (path != SimdPath::Scalar && HasSSE2()) {
            const __m128 g = _mm_set1_ps(gain);
            const __m128 lowest = _mm_set1_ps(floor);
            const __m128 highest = _mm_set1_ps(ceiling);
            for (; x + 8 <= width; x += 8) {
                const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                // Pairing each sample with itself puts it in the upper half of a 32-bit lane; the
                // arithmetic shift then brings it down with its sign, so -3 stays -3.
                const __m128i lo32 = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
                const __m128i hi32 = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
                __m128 lo = _mm_mul_ps(_mm_cvtepi32_ps(lo32), g);
                __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(hi32), g);
                // Clamping before the truncating conversion follows the same order as the scalar
                // tail below, so a sample's result does not depend on its column.
                lo = _mm_min_ps(_mm_max_ps(lo, lowest), highest);
                hi = _mm_min_ps(_mm_max_ps(hi, lowest), highest);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                                 _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)));
            }
        }
        for (; x < width; ++x) {
            const float v = std::min(std::max(static_cast<float>(row[x]) * gain, floor), ceiling);
            row[x] = static_cast<int16_t>(v);
        }
    }
    return false;
}

void* AlignedAlloc(size_t size) {
    void* block = nullptr;
    // A size of zero still asks for 16 bytes, so null means failure and not an empty request. The
    // block must be released with AlignedFree.
    if (posix_memalign(&block, 16, size == 0 ? 16 : size) != 0)
        return nullptr;
    std::memset(block, 0, size);
    return block;
}

void AlignedFree(void* block) {
    std::free(block);
}

} // namespace imaging
