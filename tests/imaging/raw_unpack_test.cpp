/*
 * Checks raw Bayer unpacking, software gain and aligned allocation against values worked out here
 * and against one another's code paths. Frames are built as sample words or bytes, passed to
 * UnpackRawFrame with an explicit byte order and output mode, and compared with the plain value,
 * with a separate copy of the rescale formula, or with the source position a zoom type should
 * read. The same input is then run through the scalar and vector paths, which must agree to the
 * last bit. Buffer capacities are often exact, so the size checks are exercised along with the
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/raw_unpack.h"
#include "zidlib.h"

using namespace imaging;

namespace {

// The transport's byte order for a sample: the 8 high bits in the low byte, the low bits above.
uint16_t Swizzle10(unsigned value) {
    // For example 7 is binary 111: 7 >> 2 gives 0x01 for the low byte and the remaining 3 moves up
    // to 0x300, making 0x0301.
    return static_cast<uint16_t>((value >> 2) | ((value & 3u) << 8));
}
// The two low bit pairs trade places: bits 3-2 go to bits 9-8 and bits 1-0 to bits 11-10. 0xABD
// gives 0xAB, then 3 << 8 and 1 << 10, so the word is 0x7AB.
uint16_t Swizzle12(unsigned value) {
    return static_cast<uint16_t>((value >> 4) | (((value >> 2) & 3u) << 8) | ((value & 3u) << 10));
}

// The rescale as the text states it, in single precision.
int16_t ExpectedSigned(unsigned value, unsigned bits, float offset) {
    // The offset must stay below range - 1, or the divisor on the next line reaches zero or turns
    // negative. With 10 bits and offset 37.5 it is 985.5, a scale of about 4.155.
    const float range = static_cast<float>(1u << bits);
    const float scale = 4095.0f / (range - offset - 1.0f);
    float x = (static_cast<float>(value) - offset) * scale;
    // The clamp has to come before the cast, because converting a float outside the int16_t range
    // is undefined behaviour.
    x = std::fmin(std::fmax(x, -32768.0f), 32767.0f);
    // Truncation goes toward zero for negative results too: a 10-bit 0 with offset 37.5 scales to
    // about -155.8 and becomes -155, where rounding down would give -156.
    return static_cast<int16_t>(std::trunc(x));
}

// Copies the words in the host's own byte order, two bytes a sample, so the result has the size in
// bytes that UnpackRawFrame is given as its input length.
std::vector<uint8_t> WordsToBytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 2);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

} // namespace

// The lookup must report zoom and depth for the raw types and refuse the rest, including
// ZI_BAYER_S12, which is Bayer by name but not accepted as a raw layout, and a number outside the
// listed types.
TEST(RawLayout, KnowsExactlyTheRawBayerTypes) {
    struct Case {
        int type;
        bool known;
        unsigned zoom, bits;
    };
    const Case cases[] = {
        {ZI_UNKNOWN_IMAGE_TYPE, false, 0, 0},
        {ZI_BAYER_8, true, 1, 8},
        {ZI_BAYER_10, true, 1, 10},
        {ZI_BAYER_8_ZOOM2, true, 2, 8},
        {ZI_BAYER_8_ZOOM4, true, 4, 8},
        {ZI_BAYER_10_ZOOM2, true, 2, 10},
        {ZI_BAYER_10_ZOOM4, true, 4, 10},
        {ZI_YCBCR, false, 0, 0},
        {ZI_RGB565, false, 0, 0},
        {ZI_RGB32, false, 0, 0},
        {ZI_BAYER_12, true, 1, 12},
        {ZI_BAYER_S12, false, 0, 0},
        {ZI_RGB48, false, 0, 0},
        {99, false, 0, 0},
    };
    for (const Case& c : cases) {
        // 77 matches no real zoom or depth, so finding it afterwards proves that a refused type
        // leaves both outputs unwritten.
        unsigned zoom = 77, bits = 77;
        EXPECT_EQ(GetRawLayout(c.type, &zoom, &bits), c.known) << c.type;
        EXPECT_EQ(zoom, c.known ? c.zoom : 77u) << c.type;
        EXPECT_EQ(bits, c.known ? c.bits : 77u) << c.type;
    }
    // Both buffers are larger than a 4 x 4 frame needs, so the refusal below can come from the
    // type and not from a size check.
    std::vector<uint8_t> raw(64);
    std::vector<int16_t> out(64);
    EXPECT_FALSE(UnpackRawFrame(raw.data(), raw.size(), out.data(), out.size(), 4, 4, ZI_YCBCR,
                                0.0f, false, true));
}

// Known values through the board's swizzle come back exact without rescale, and as the rescale
// formula says with it, on both paths.
TEST(RawUnpack, KnownValuesThroughTheSwizzle) {
    struct Case {
        int type;
        unsigned bits;
    };
    for (const Case c : {Case{ZI_BAYER_10, 10}, Case{ZI_BAYER_12, 12}}) {
        const unsigned count = 1u << c.bits;
        // Each possible sample value appears once: 1024 values make 16 rows, 4096 make 64. A width
        // of 64 needs no row padding, so value v sits at index v in the output as well.
        const unsigned width = 64, height = count / width;
        for (bool swizzled : {false, true}) {
            std::vector<uint16_t> words(count);
            for (unsigned v = 0; v < count; ++v) {
                words[v] = !swizzled ? static_cast<uint16_t>(v)
                                     : (c.bits == 10 ? Swizzle10(v) : Swizzle12(v));
            }
            const std::vector<uint8_t> raw = WordsToBytes(words);
            for (SimdPath path : {SimdPath::Scalar, SimdPath::Vector}) {
                std::vector<int16_t> plain(count), rescaled(count);
                ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size(), plain.data(), plain.size(),
                                           width, height, c.type, 0.0f, swizzled, false, path));
                // The fractional offset puts values on both sides of zero, so the negative half of
                // the rescale and its truncation are tested along with the positive half.
                ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size(), rescaled.data(), rescaled.size(),
                                           width, height, c.type, 37.5f, swizzled, true, path));
                for (unsigned v = 0; v < count; ++v) {
                    ASSERT_EQ(plain[v], static_cast<int16_t>(v)) << c.bits << " swz " << swizzled;
                    ASSERT_EQ(rescaled[v], ExpectedSigned(v, c.bits, 37.5f)) << v;
                }
            }
        }
    }
}

TEST(RawUnpack, EdgeValuesOfTheText) {
    // Swizzled 10-bit word 0x0301 is (0x01 x 4) | 3.
    const uint16_t word = 0x0301;
    uint8_t raw[2];
    std::memcpy(raw, &word, 2);
    int16_t out[8] = {};
    ASSERT_TRUE(UnpackRawFrame(raw, 2, out, 8, 1, 1, ZI_BAYER_10, 0.0f, true, false));
    EXPECT_EQ(out[0], 7);

    // 8-bit with offset 0: the single-precision scale makes 255 land on 4094; 0 stays 0. The
    // padded row's tail is zeroed.
    const uint8_t bytes[3] = {255, 0, 128};
    int16_t samples[8];
    // Starting from -1 makes the zeros checked in the padding something the call wrote, not what
    // the array already held.
    std::fill(std::begin(samples), std::end(samples), int16_t{-1});
    ASSERT_TRUE(UnpackRawFrame(bytes, 3, samples, 8, 3, 1, ZI_BAYER_8, 0.0f, false, true));
    EXPECT_EQ(samples[0], 4094);
    EXPECT_EQ(samples[1], 0);
    EXPECT_EQ(samples[2], ExpectedSigned(128, 8, 0.0f));
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(samples[i], 0);
}

// A dark target above the sample range must neither divide by zero nor wrap the 16-bit samples.
TEST(RawUnpack, OversizedBlackOffsetIsBounded) {
    // The upper bound is 2^bits - 2, here 1024 - 2 = 1022. That leaves a divisor of 1024 - 1022 -
    // 1 = 1, so the largest possible scale is 4095. Negative and NaN offsets become 0, and usable
    // ones pass unchanged.
    EXPECT_EQ(UsableBlackOffset(5000.0f, 10), 1022.0f);
    EXPECT_EQ(UsableBlackOffset(-3.0f, 10), 0.0f);
    EXPECT_EQ(UsableBlackOffset(NAN, 8), 0.0f);
    EXPECT_EQ(UsableBlackOffset(12.5f, 8), 12.5f);
    const std::vector<uint16_t> words = {0, 1021, 1022, 1023, 0, 0, 0, 0};
    const std::vector<uint8_t> raw = WordsToBytes(words);
    for (SimdPath path : {SimdPath::Scalar, SimdPath::Vector}) {
        std::vector<int16_t> out(8);
        ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size(), out.data(), out.size(), 8, 1,
                                   ZI_BAYER_10, 5000.0f, false, true, path));
        EXPECT_EQ(out[0], -32768); // (0 - 1022) x 4095 saturates
        EXPECT_EQ(out[1], -4095);
        EXPECT_EQ(out[2], 0);
        EXPECT_EQ(out[3], 4095);
    }
}

TEST(RawUnpack, RefusesShortBuffers) {
    // Exactly what a 16 x 4 frame of two-byte samples needs, 128 bytes in and 64 samples out, so
    // taking away a single byte or sample must already cause a refusal.
    std::vector<uint8_t> raw(16 * 4 * 2);
    std::vector<int16_t> out(16 * 4);
    EXPECT_TRUE(UnpackRawFrame(raw.data(), raw.size(), out.data(), out.size(), 16, 4, ZI_BAYER_10,
                               0.0f, false, true));
    EXPECT_FALSE(UnpackRawFrame(raw.data(), raw.size() - 1, out.data(), out.size(), 16, 4,
                                ZI_BAYER_10, 0.0f, false, true));
    EXPECT_FALSE(UnpackRawFrame(raw.data(), raw.size(), out.data(), out.size() - 1, 16, 4,
                                ZI_BAYER_10, 0.0f, false, true));
    // Padding: a width of 10 needs rows of 16 samples.
    EXPECT_FALSE(UnpackRawFrame(raw.data(), raw.size(), out.data(), 16 * 4 - 1, 10, 4, ZI_BAYER_8,
                                0.0f, false, true));
    EXPECT_FALSE(UnpackRawFrame(nullptr, raw.size(), out.data(), out.size(), 16, 4, ZI_BAYER_10,
                                0.0f, false, true));
}

// Zoomed frames: every output sample must come from the source position the zoom rule names.
// Samples are coded with their coordinates so a wrong source shows.
TEST(RawUnpack, ZoomTypesTakeTheirSamplesFromTheRightPlace) {
    struct Case {
        int type;
        unsigned zoom, bits, width, height;
    };
    const Case cases[] = {
        {ZI_BAYER_8_ZOOM2, 2, 8, 16, 14},
        {ZI_BAYER_8_ZOOM4, 4, 8, 16, 13},
        {ZI_BAYER_10_ZOOM2, 2, 10, 32, 20},
        {ZI_BAYER_10_ZOOM4, 4, 10, 24, 30},
    };
    for (const Case& c : cases) {
        // The row factor is at least the frame width, so no two positions share a code, and the
        // largest codes still fit the depth: 13 * 16 + 15 = 223 in 8 bits, 29 * 32 + 23 = 951 in
        // 10.
        auto code = [&](unsigned x, unsigned y) { return c.bits == 8 ? y * 16 + x : y * 32 + x; };
        std::vector<uint8_t> raw(RawFrameBytes(c.type, c.width, c.height));
        for (unsigned y = 0; y < c.height; ++y) {
            for (unsigned x = 0; x < c.width; ++x) {
                const unsigned v = code(x, y);
                // A 10-bit sample takes two bytes; copying the first two bytes of v picks its low
                // half on a little-endian host.
                if (c.bits == 8)
                    raw[y * c.width + x] = static_cast<uint8_t>(v);
                else
                    std::memcpy(&raw[2 * (y * c.width + x)], &v, 2);
            }
        }
        std::vector<int16_t> out(c.width * c.height);
        ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size(), out.data(), out.size(), c.width,
                                   c.height, c.type, 0.0f, false, false));
        const unsigned block = 2 * c.zoom;
        for (unsigned y = 0; y < c.height; ++y) {
            // The row pair is taken from the last computed pair at or above it: pairs start at
            // multiples of 2z that still have the row z below them inside the frame.
            unsigned pair = (y & ~1u) / block * block;
            // With 14 rows and zoom 2, output rows 12 and 13 start at pair 12, but row 12 + 2 is
            // outside the frame, so they fall back to pair 8 and read rows 8 and 10. The loop
            // needs a height greater than the zoom, or the unsigned pair would wrap below zero.
            while (pair + c.zoom >= c.height)
                pair -= block;
            const unsigned srcY = pair + (y & 1u) * c.zoom;
            for (unsigned x = 0; x < c.width; ++x) {
                // Columns need no such fallback because the widths in the table are multiples of
                // the block. With zoom 2, columns 4 to 7 read columns 4, 6, 4 and 6.
                const unsigned srcX = x / block * block + (x & 1u) * c.zoom;
                ASSERT_EQ(out[y * c.width + x], static_cast<int16_t>(code(srcX, srcY)))
                    << "type " << c.type << " at " << x << "," << y;
            }
        }
    }
}

// Every vector path the processor runs (SSE2; AVX2 where present) gives the scalar samples.
TEST(RawUnpack, VectorPathsEqualScalarPathOnRandomFrames) {
    // A fixed seed repeats the same frames on each run, so a mismatch can be reproduced.
    std::mt19937 random(1234);
    std::vector<SimdPath> paths{SimdPath::SSE2};
    // Asking for AVX2 on a processor without it could execute an illegal instruction, so that path
    // joins the list after the check.
    if (zi::simd::CpuHasAvx2())
        paths.push_back(SimdPath::AVX2);
    const int types[] = {ZI_BAYER_8, ZI_BAYER_10, ZI_BAYER_12, ZI_BAYER_8_ZOOM2, ZI_BAYER_10_ZOOM4};
    for (int type : types) {
        // 37 and 203 are not multiples of 8, so the vector paths must also get the end of a row
        // right.
        for (unsigned width : {8u, 37u, 64u, 203u}) {
            const unsigned height = 9;
            std::vector<uint8_t> raw(RawFrameBytes(type, width, height));
            for (auto& b : raw)
                b = static_cast<uint8_t>(random()); // high bits above 12 included
            for (bool swizzled : {false, true}) {
                for (bool signedOutput : {false, true}) {
                    for (float offset : {0.0f, 17.25f, 64.0f}) {
                        const size_t n = UnpackedSampleCount(width, height, signedOutput);
                        // The scalar buffer starts as 1 and the vector buffer as 2, so a sample
                        // that both paths forget to write still shows up as a difference.
                        std::vector<int16_t> scalar(n, 1);
                        ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size(), scalar.data(), n, width,
                                                   height, type, offset, swizzled, signedOutput,
                                                   SimdPath::Scalar));
                        for (SimdPath path : paths) {
                            std::vector<int16_t> vector(n, 2);
                            ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size(), vector.data(), n,
                                                       width, height, type, offset, swizzled,
                                                       signedOutput, path));
                            ASSERT_EQ(scalar, vector)
                                << type << " w " << width << " swz " << swizzled << " signed "
                                << signedOutput << " off " << offset << " AVX2 "
                                << (path == SimdPath::AVX2);
                        }
                    }
                }
            }
        }
    }
}

TEST(SoftwareGain, EdgesOfTheText) {
    struct Case {
        float gain;
        int16_t in;
        int16_t out;
    };
    const Case cases[] = {
        {1.009f, 1000, 1000},                       // below 1.01: untouched
        {1.01f, 1000, 1010},                        // exactly 1.01: applied
        {2.0f, 3000, 4095},                         // clamped high
        {2.0f, -100, -175},                         // clamped low
        {1.5f, 333, 499},                           // 499.5 truncated
        {1.5f, -333, -175},     {1.5f, -101, -151}, // -151.5 truncated toward zero
        {1.0e9f, 30000, 4095},                      // a huge gain saturates, never wraps
        {1.0e9f, -30000, -175}, {NAN, 1000, 1000},  {INFINITY, 1000, 1000},
    };
    for (const Case& c : cases) {
        for (SimdPath path : {SimdPath::Scalar, SimdPath::Vector}) {
            std::vector<int16_t> row(16, c.in); // 16 wide: the vector path covers all of it
            // The return value is expected to be false in each of these cases, whether the gain
            // was skipped, applied or clamped.
            EXPECT_FALSE(ApplyGainRows(row.data(), row.size(), 16, 1, c.gain, path));
            EXPECT_EQ(row[0], c.out) << "gain " << c.gain << " in " << c.in;
            EXPECT_EQ(row[15], c.out);
        }
    }
}

TEST(SoftwareGain, VectorEqualsScalarAndPaddingIsUntouched) {
    std::mt19937 random(99);
    // The range reaches below the -175 floor, and the gains push high samples past 4095, so both
    // clamps are hit.
    std::uniform_int_distribution<int> sample(-400, 4095);
    for (unsigned width : {5u, 8u, 61u, 640u}) {
        const unsigned height = 7;
        const size_t n = size_t{PaddedRowSamples(width)} * height;
        // The padding gets random samples too. Zeros there would stay zero under any gain and hide
        // a write past the row's width.
        std::vector<int16_t> frame(n);
        for (auto& s : frame)
            s = static_cast<int16_t>(sample(random));
        for (float gain : {1.01f, 1.37f, 2.5f, 7.9f}) {
            std::vector<int16_t> scalar = frame, vector = frame;
            ApplyGainRows(scalar.data(), n, width, height, gain, SimdPath::Scalar);
            ApplyGainRows(vector.data(), n, width, height, gain, SimdPath::Vector);
            ASSERT_EQ(scalar, vector) << width << " gain " << gain;
            for (unsigned y = 0; y < height; ++y) {
                for (unsigned x = width; x < PaddedRowSamples(width); ++x) {
                    // Rows are a padded width apart, so the index steps by PaddedRowSamples and
                    // not by width.
                    const size_t i = y * PaddedRowSamples(width) + x;
                    ASSERT_EQ(scalar[i], frame[i]);
                }
            }
        }
    }
    std::vector<int16_t> tooSmall(15, 100);
    ApplyGainRows(tooSmall.data(), tooSmall.size(), 9, 1, 2.0f); // needs 16 samples
    // An unchanged 100 shows that the short buffer was refused before any sample was multiplied;
    // gain 2.0 would have made it 200.
    EXPECT_EQ(tooSmall[0], 100);
}

TEST(AlignedBlocks, AreAlignedAndZeroed) {
    // A request for zero bytes must still return a non-null, aligned block that AlignedFree
    // accepts.
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{4096}}) {
        auto* block = static_cast<uint8_t*>(AlignedAlloc(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(block[i], 0);
        AlignedFree(block);
    }
    AlignedFree(nullptr);
}
