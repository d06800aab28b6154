// Pixel packing, YCbCr conversion, aligned blocks and raw format sizes.
#include "aligned_block.h"
#include "pixel_conversion.h"
#include "raw_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ravicam {
namespace {

// Expected 16-bit value: blue's top 5 bits at bit 0, green's top 6 at bit 5, red's top 5 at bit
// 11. The low bits are dropped, not rounded.
uint16_t rgb565(int b, int g, int r) {
    return static_cast<uint16_t>((b >> 3) | ((g >> 2) << 5) | ((r >> 3) << 11));
}

// Since 37 is odd, i * 37 + 11 takes 256 different byte values before it repeats. The largest case
// here has 60 bytes, so no two source bytes are equal and a swapped channel, pixel or row shows
// up.
std::vector<uint8_t> patternPixels(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    return pixels;
}

// stride is the expected row size in bytes, written by hand: width times bytes per pixel, rounded
// up to a multiple of 4.
struct PackCase {
    int width, height, bpp, stride;
};

class PackPixelsCase : public ::testing::TestWithParam<PackCase> {};

// Rows start at 4-byte boundaries: an odd width must not shear the picture.
TEST_P(PackPixelsCase, PacksEveryPixelAndPadsRows) {
    const auto [w, h, bpp, stride] = GetParam();
    ASSERT_EQ(surfaceStride(w, bpp), stride);
    const std::vector<uint8_t> src = patternPixels(w, h);
    // The fill marks bytes PackPixels must not write; the padding loop below looks for it.
    std::vector<uint8_t> dst(static_cast<size_t>(stride) * h, 0xEE);
    ASSERT_TRUE(PackPixels(src.data(), dst.data(), w, h, bpp, stride));
    const int bytesPerPixel = bpp / 8;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &src[(static_cast<size_t>(y) * w + x) * 4];
            const uint8_t* d = &dst[static_cast<size_t>(y) * stride + x * bytesPerPixel];
            if (bpp == 16) {
                EXPECT_EQ(d[0] | (d[1] << 8), rgb565(s[0], s[1], s[2]));
            } else {
                // At 24 bits this compares three bytes, as the source's fourth is dropped; at 32
                // bits the fourth must be copied too.
                EXPECT_EQ(std::memcmp(d, s, bytesPerPixel), 0) << x << "," << y;
            }
        }
        for (int pad = w * bytesPerPixel; pad < stride; ++pad)
            EXPECT_EQ(dst[static_cast<size_t>(y) * stride + pad], 0xEE);
    }
}

// Padding of 2, 3, 1, 0 and 0 bytes: for example, 7 pixels at 24 bits take 21 bytes in a stride of
// 24.
INSTANTIATE_TEST_SUITE_P(Depths, PackPixelsCase,
                         ::testing::Values(PackCase{5, 3, 16, 12}, PackCase{7, 2, 24, 24},
                                           PackCase{5, 3, 24, 16}, PackCase{4, 2, 24, 12},
                                           PackCase{3, 3, 32, 12}));

TEST(PackPixels, SixteenBitExamplesAndRefusedDepth) {
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0}, sample[4] = {0x08, 0x04, 0x08, 0};
    uint8_t out[4] = {};
    ASSERT_TRUE(PackPixels(white, out, 1, 1, 16, 4));
    EXPECT_EQ(out[0] | (out[1] << 8), 0xFFFF);
    // Each channel holds just the lowest bit that survives packing: 1 | 1 << 5 | 1 << 11 = 0x0821.
    ASSERT_TRUE(PackPixels(sample, out, 1, 1, 16, 4));
    EXPECT_EQ(out[0] | (out[1] << 8), 0x0821);
    uint8_t untouched[4] = {1, 2, 3, 4};
    EXPECT_FALSE(PackPixels(white, untouched, 1, 1, 8, 4));
    EXPECT_EQ(untouched[0], 1);
}

// For {90, 100, 200}, luma gives 1.164 * (100 - 16) = 97.8; blue adds 2.017 * (90 - 128) to reach
// 21, and red adds 1.596 * (200 - 128) to reach 213.
struct YcbcrCase {
    uint8_t cb, y, cr;
    int b, g, r; // from the BT.601 formula, rounded and clamped by hand
};

class YcbcrConversion : public ::testing::TestWithParam<YcbcrCase> {};

TEST_P(YcbcrConversion, ConvertsBothPixelsOfAPair) {
    const auto c = GetParam();
    // The byte order is Cb, Y0, Cr, Y1. Both lumas are equal here, so both pixels must come out
    // the same.
    const uint8_t src[4] = {c.cb, c.y, c.cr, c.y};
    uint8_t dst[8];
    std::memset(dst, 0x5A, sizeof dst);
    ASSERT_TRUE(ConvertYCbCr422ToRgb32(src, dst, 2, 1));
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(dst[p * 4 + 0], c.b);
        EXPECT_EQ(dst[p * 4 + 1], c.g);
        EXPECT_EQ(dst[p * 4 + 2], c.r);
        EXPECT_EQ(dst[p * 4 + 3], 0x5A); // the spare byte is left alone
    }
}

// Black, white, a mid-range colour, and one where blue clamps from about 256 to 255 and red from
// below zero to 0.
INSTANTIATE_TEST_SUITE_P(Samples, YcbcrConversion,
                         ::testing::Values(YcbcrCase{128, 16, 128, 0, 0, 0},
                                           YcbcrCase{128, 235, 128, 255, 255, 255},
                                           YcbcrCase{90, 100, 200, 21, 54, 213},
                                           YcbcrCase{255, 16, 0, 255, 54, 0}));

// Neutral chroma with lumas 16 and 235 gives one black and one white pixel; the bytes checked are
// their greens.
TEST(YcbcrConversion, UsesEachLumaForItsOwnPixel) {
    const uint8_t src[4] = {128, 16, 128, 235};
    uint8_t dst[8] = {};
    ASSERT_TRUE(ConvertYCbCr422ToRgb32(src, dst, 2, 1));
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[5], 255);
}

// Frame buffers come from the image-processing library's allocator: aligned as asked, the
// whole size usable, and nothing for sizes it cannot give.
TEST(AlignedBlock, BuffersAreAlignedAndWhole) {
    for (const size_t alignment : {size_t{128}, size_t{32}}) {
        AlignedBuffer buffer = allocateBuffer(100, alignment);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.get()) % alignment, 0u);
        std::memset(buffer.get(), 0xCD, 100);
    }
    EXPECT_TRUE(allocateBuffer(10, 0));
    EXPECT_FALSE(allocateBuffer(0));
    EXPECT_FALSE(allocateBuffer(size_t{1} << 40)); // beyond the allocator's int
    EXPECT_FALSE(allocateBuffer(64, 48));          // not a power of two
}

// Codes 81 to 83 take one or two bytes a sample; an unknown code or a negative width gives 0, not
// a wrapped size.
TEST(RawFormat, ByteSizesByCode) {
    EXPECT_EQ(RawFormatByteSize(640, 480, 81), 640u * 480u);
    EXPECT_EQ(RawFormatByteSize(640, 480, 82), 2u * 640u * 480u);
    EXPECT_EQ(RawFormatByteSize(640, 480, 83), 2u * 640u * 480u);
    EXPECT_EQ(RawFormatByteSize(640, 480, 84), 0u);
    EXPECT_EQ(RawFormatByteSize(-640, 480, 81), 0u);
}

} // namespace
} // namespace ravicam
