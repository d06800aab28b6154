/*
 * Checks the built-in image converters by running them on small synthetic images and comparing the
 * 32-bit output with independently computed pixels. Packed RGB and YCbCr results are recomputed
 * here from the bit layout or the colour equations, so the expected values share no arithmetic
 * with the converters. Some tests go through CConverter, which picks a converter by list index and
 * input type, while others call the conversion or option functions directly with a hand-filled
 * context. Output buffers are often prefilled with a marker byte so that a pixel left unwritten
 * shows up as a mismatch. The tests share no state except the environment variable set by the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/builtin_converters.h"
#include "imaging/converter.h"
#include "zidlib.h"

using namespace imaging;

namespace {

// Member order matches the byte order of a 32-bit output pixel, and the brace initialisers in
// PixelAt and DecodeByFields depend on it: reordering the members would silently swap channels.
struct Bgr {
    int blue, green, red;
};

// The index counts pixels, not bytes, so pixel 3 is read from bytes 12 to 14. The fourth byte of
// the pixel is ignored, so comparisons made through this helper say nothing about it.
Bgr PixelAt(const std::vector<uint8_t>& rgb32, size_t index) {
    return {rgb32[4 * index], rgb32[4 * index + 1], rgb32[4 * index + 2]};
}

class ConverterTest : public ::testing::Test {
protected:
    // Runs before each test. The final 1 overwrites a value already in the environment, so a
    // setting on the developer's machine cannot affect lists that are compared by exact size and
    // order. The path is built by literal concatenation, so ZI_TEST_PLUGIN_ROOT must be a string
    // literal.
    void SetUp() override { setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1); }
};

// Reads one packed pixel as a 16-bit big-endian word (b0 first) and takes each channel's bits by
// position, which is how the formats are drawn in the text.
Bgr DecodeByFields(unsigned b0, unsigned b1, int redHi, int redBits, int greenHi, int greenBits,
                   int blueHi, int blueBits) {
    const unsigned word = (b0 << 8) | b1;
    // hi is the field's top bit, counted from 0 at the low end of the word. For hi 10 and 6 bits
    // the word is shifted right by 5 and masked with 63, leaving bits 10 to 5.
    auto field = [&](int hi, int bits) { return (word >> (hi - bits + 1)) & ((1u << bits) - 1); };
    // Four-bit values are multiplied by 17, so 15 becomes 255. Wider fields are only shifted up,
    // so the brightest 5-bit value 31 gives 248 and the brightest 6-bit value 63 gives 252. The
    // casts keep both branches int, which the braces of Bgr need because unsigned to int would be
    // a narrowing conversion.
    auto widen = [](unsigned value, int bits) {
        return bits == 4 ? static_cast<int>(value * 17) : static_cast<int>(value << (8 - bits));
    };
    return {widen(field(blueHi, blueBits), blueBits), widen(field(greenHi, greenBits), greenBits),
            widen(field(redHi, redBits), redBits)};
}

} // namespace

// Order matters as much as content, because callers select a converter by its position in this
// list. Types with an empty name list must yield no converters at all.
TEST_F(ConverterTest, BuiltinListsByType) {
    const std::vector<std::string> ycbcr = {"YCbCr to RGB", "YCbCr (Y only)", "YCbCr (CbCr Only)",
                                            "YCbCr (Cb only)", "YCbCr (Cr only)"};
    const std::vector<std::string> bayer = {"RGB (Pattern Recognition)",
                                            "RGB (Laroche-Prescott)",
                                            "RGB (fast-linear)",
                                            "Bayer Grayscale",
                                            "Bayer Color",
                                            "Bayer Tiled Grayscale",
                                            "Bayer Green",
                                            "Bayer Green1",
                                            "Bayer Green2",
                                            "Bayer Red",
                                            "Bayer Blue"};
    struct Case {
        uint32_t type;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {ZI_YCBCR, ycbcr},
        {ZI_BAYER_S12, bayer},
        {ZI_RGB565, {"RGB 565 to RGB"}},
        {ZI_RGB555, {"RGB 555 to RGB"}},
        {ZI_RGB444X, {"RGB 444X to RGB"}},
        {ZI_RGBX444, {"RGB X444 to RGB"}},
        {ZI_RGB32, {}},
        {ZI_BAYER_8, {}},
        {ZI_BAYER_12, {}},
        {ZI_RGB24, {}},
        {ZI_RGB48, {}},
    };
    for (const Case& c : cases) {
        const std::vector<ConverterDescriptor> list = BuildConverterList(c.type);
        // Stops the test on a length mismatch, since the loop below indexes c.names by the
        // position in the returned list.
        ASSERT_EQ(list.size(), c.names.size()) << c.type;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].name, c.names[i]);
            EXPECT_EQ(list[i].inputType, c.type);
            EXPECT_EQ(list[i].outputType, uint32_t{ZI_RGB32});
        }
    }
}

// Every two-byte input of each packed format against a decoder that reads the bit fields by
// their position in the drawn layout.
TEST_F(ConverterTest, PackedRgbFormatsDecodeEveryInput) {
    struct Case {
        uint32_t type;
        // Top bit and width for red, then green, then blue, in the argument order of
        // DecodeByFields. Bits outside the three fields, such as bit 15 of RGB555 or the low four
        // of RGB444X, must have no effect on the result.
        int fields[6];
    };
    const Case cases[] = {
        {ZI_RGB565, {15, 5, 10, 6, 4, 5}},
        {ZI_RGB555, {14, 5, 9, 5, 4, 5}},
        {ZI_RGB444X, {15, 4, 11, 4, 7, 4}},
        {ZI_RGBX444, {11, 4, 7, 4, 3, 4}},
    };
    for (const Case& c : cases) {
        // Pixel v holds the value v with its high byte first, so the 65536 possible inputs exactly
        // fill one 256 by 256 image and the pixel index doubles as the input value in failure
        // messages.
        std::vector<uint8_t> source(65536 * 2);
        for (unsigned v = 0; v < 65536; ++v) {
            source[2 * v] = static_cast<uint8_t>(v >> 8);
            source[2 * v + 1] = static_cast<uint8_t>(v);
        }
        std::vector<uint8_t> rgb(65536 * 4, 0xAA);
        CConverter converter(0, c.type, ZI_RGB32, 256, 256, ConverterOptions{});
        ASSERT_TRUE(converter.Convert(source.data(), rgb.data()));
        for (unsigned v = 0; v < 65536; ++v) {
            const Bgr want = DecodeByFields(v >> 8, v & 255, c.fields[0], c.fields[1], c.fields[2],
                                            c.fields[3], c.fields[4], c.fields[5]);
            const Bgr got = PixelAt(rgb, v);
            ASSERT_EQ(got.red, want.red) << c.type << " input " << v;
            ASSERT_EQ(got.green, want.green) << c.type << " input " << v;
            ASSERT_EQ(got.blue, want.blue) << c.type << " input " << v;
        }
    }
    // The examples the text gives.
    const uint8_t examples[][2] = {{0xFF, 0xFF}, {0xF8, 0x00}};
    std::vector<uint8_t> out(8);
    CConverter rgb565(0, ZI_RGB565, ZI_RGB32, 2, 1, ConverterOptions{});
    const uint8_t pair[4] = {examples[0][0], examples[0][1], examples[1][0], examples[1][1]};
    rgb565.Convert(pair, out.data());
    // The whole buffer is compared, so this also requires the fourth byte of each pixel to be 0.
    // The second input, F800, has only its red field set: 31 shifted up by 3 is 248, stored in the
    // third byte.
    EXPECT_EQ((std::vector<uint8_t>{248, 252, 248, 0, 0, 0, 248, 0}), out);
    const uint8_t x444[2] = {0xF0, 0xF0};
    CConverter rgb444x(0, ZI_RGB444X, ZI_RGB32, 1, 1, ConverterOptions{});
    rgb444x.Convert(x444, out.data());
    // F0F0 splits into nibbles F, 0, F, 0: red 15, green 0, blue 15 and an ignored low nibble.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);
}

// "YCbCr to RGB" against the same equations in double precision: every pixel within 1, and
// the vector path equal to the scalar path bit for bit.
TEST_F(ConverterTest, YCbCrMatchesADoublePrecisionReference) {
    // A fixed seed gives the same bytes on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    struct Clip {
        uint16_t low, high;
    };
    for (const Clip clip : {Clip{16, 240}, Clip{16, 235}, Clip{0, 255}, Clip{30, 200}}) {
        const uint32_t width = 37, height = 11; // an odd pixel count leaves one lone pixel
        std::vector<uint8_t> source(width * height * 2);
        for (auto& b : source)
            b = static_cast<uint8_t>(random());
        YCbCrContext context;
        context.lumaLow = clip.low;
        context.lumaHigh = clip.high;
        const ImageInfo in{ZI_YCBCR, width, height}, out{ZI_RGB32, width, height};
        // The two buffers start with different fill bytes, so a byte that neither path writes
        // still makes them unequal. This comparison also covers the lone last pixel, which the
        // reference loop leaves out.
        std::vector<uint8_t> scalar(width * height * 4, 0x55), vector(width * height * 4, 0x66);
        ConvertYCbCrToRgb(context, in, source.data(), out, scalar.data(), SimdPath::Scalar);
        ConvertYCbCrToRgb(context, in, source.data(), out, vector.data(), SimdPath::Vector);
        ASSERT_EQ(scalar, vector);
        // Stretches the luma range to 0 to 255. With clips 30 and 200 the factor is 1.5, so a Y of
        // 130 becomes 150. Each clip pair listed here has high above low, so the divisor is never
        // zero.
        const double scale = 255.0 / (clip.high - clip.low);
        // The last of the 407 pixels is skipped because its group is cut short: it starts at byte
        // 812 of 814, so reading Cr at offset 2 would run past the end of the source.
        for (size_t pixel = 0; pixel + 1 < size_t{width} * height; ++pixel) {
            // Two pixels share four bytes: Cb, Y0, Cr, Y1. Pixel 5 uses the group at byte 8, with
            // its luma at byte 11. Pairs are counted over the whole image, so with an odd width
            // the last pixel of row 0 and the first of row 1 share a group.
            const size_t group = pixel / 2 * 4;
            const double y = (source[group + 1 + 2 * (pixel % 2)] - clip.low) * scale;
            const double u = source[group] - 128.0, v = source[group + 2] - 128.0;
            auto ref = [](double x) { return std::fmin(std::fmax(x, 0.0), 255.0); };
            const Bgr got = PixelAt(scalar, pixel);
            ASSERT_NEAR(got.red, ref(y + 1.596 * v), 1.0) << pixel;
            ASSERT_NEAR(got.green, ref(y - 0.391 * u - 0.813 * v), 1.0) << pixel;
            ASSERT_NEAR(got.blue, ref(y + 2.018 * u), 1.0) << pixel;
        }
    }
}

// Limits of the luma range, run through both paths. Luma at or beyond a clip must saturate: with
// 16 and 240, a Y of 250 gives 255 and a Y of 10 gives 0.
TEST_F(ConverterTest, YCbCrEdgeCases) {
    struct Case {
        uint16_t low, high;
        uint8_t luma;
        int expected;
    };
    const Case cases[] = {
        {16, 235, 235, 255},
        {16, 235, 16, 0},
        {16, 240, 240, 255},
        {16, 240, 250, 255},
        {16, 240, 10, 0},
        // Equal clips would divide by zero: the range acts as a step at the low clip.
        {100, 100, 100, 0},
        {100, 100, 101, 255},
        {100, 100, 99, 0},
        // A reversed range must not invert the picture either.
        {200, 100, 201, 255},
        {200, 100, 150, 0},
    };
    for (const Case& c : cases) {
        for (SimdPath path : {SimdPath::Scalar, SimdPath::Vector}) {
            // Eight pixels so the vector path has a whole group.
            std::vector<uint8_t> source;
            for (int i = 0; i < 4; ++i)
                source.insert(source.end(), {128, c.luma, 128, c.luma});
            YCbCrContext context;
            context.lumaLow = c.low;
            context.lumaHigh = c.high;
            const ImageInfo in{ZI_YCBCR, 8, 1}, out{ZI_RGB32, 8, 1};
            std::vector<uint8_t> rgb(32);
            ConvertYCbCrToRgb(context, in, source.data(), out, rgb.data(), path);
            for (size_t p = 0; p < 8; ++p) {
                const Bgr got = PixelAt(rgb, p);
                ASSERT_EQ(got.red, c.expected) << c.low << "/" << c.high << " Y " << int{c.luma};
                ASSERT_EQ(got.green, c.expected);
                ASSERT_EQ(got.blue, c.expected);
            }
        }
    }
}

// List entries 1 to 4 show raw source bytes as grey, with no luma scaling. The 32 source bytes run
// from 10 to 41, so a byte taken from the wrong position gives a different value, and neither the
// black 0 nor the 0x77 fill can be mistaken for one.
TEST_F(ConverterTest, YCbCrGreyViews) {
    // One row of 8 pixels: pairs (Cb, Y0, Cr, Y1) with distinct bytes.
    const uint32_t width = 8, height = 2;
    std::vector<uint8_t> source(width * height * 2);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(10 + i);
    auto srcByte = [&](uint32_t y, size_t offset) { return source[y * width * 2 + offset]; };
    struct Case {
        int index;
        const char* name;
    };
    for (const Case c : {Case{1, "Y"}, Case{2, "CbCr"}, Case{3, "Cb"}, Case{4, "Cr"}}) {
        CConverter converter(c.index, ZI_YCBCR, ZI_RGB32, width, height, ConverterOptions{});
        std::vector<uint8_t> rgb(width * height * 4, 0x77);
        ASSERT_TRUE(converter.Convert(source.data(), rgb.data()));
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                int want = 0;
                switch (c.index) {
                case 1:
                    want = srcByte(y, 2 * x + 1);
                    break;
                case 2:
                    // Cb and Cr alternate across the row at full width. Pixel 3 belongs to the
                    // second group and is odd, so it shows the Cr at offset 6.
                    want = srcByte(y, 4 * (x / 2) + (x % 2 ? 2 : 0));
                    break;
                case 3:
                    // One sample exists per pixel pair, so the plane fills only the left half of
                    // the row and the rest must be written as black. In row 1, x = 3 reads source
                    // byte 16 + 12 = 28, which holds 38.
                    want = x < width / 2 ? srcByte(y, 4 * x) : 0;
                    break;
                case 4:
                    want = x < width / 2 ? srcByte(y, 4 * x + 2) : 0;
                    break;
                }
                const Bgr got = PixelAt(rgb, y * width + x);
                ASSERT_EQ(got.red, want) << c.name << " " << x << "," << y;
                ASSERT_EQ(got.green, want);
                ASSERT_EQ(got.blue, want);
            }
        }
    }
}

TEST_F(ConverterTest, ConverterInstanceChoosesAndFallsBack) {
    // An index outside the list selects entry 0.
    CConverter outOfRange(25, ZI_BAYER_S12, ZI_RGB32, 16, 16, ConverterOptions{});
    EXPECT_STREQ(outOfRange.descriptor().name, "RGB (Pattern Recognition)");
    CConverter negative(-1, ZI_YCBCR, ZI_RGB32, 16, 16, ConverterOptions{});
    EXPECT_STREQ(negative.descriptor().name, "YCbCr to RGB");

    // A type without converters leaves an instance that converts nothing.
    CConverter empty(0, ZI_RGB32, ZI_RGB32, 4, 4, ConverterOptions{});
    std::vector<uint8_t> src(64, 1), dst(64, 9);
    // Convert must report failure and leave the destination untouched, which the fill of 9
    // confirms.
    EXPECT_FALSE(empty.Convert(src.data(), dst.data()));
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 9));
    EXPECT_EQ(empty.context(), nullptr);

    // Options reach the contexts; the Bayer context points at the instance's own input info.
    ConverterOptions options;
    options.lumaLow = 20;
    options.lumaHigh = 230;
    options.aperture = 6;
    options.apertureEnable = 1;
    options.greenFirst = 0;
    options.blueRowFirst = 1;
    CConverter ycbcr(0, ZI_YCBCR, ZI_RGB32, 8, 2, options);
    ASSERT_NE(ycbcr.ycbcrContext(), nullptr);
    // Just one of the two typed context accessors is non-null for a given input type, so callers
    // have to check before dereferencing.
    EXPECT_EQ(ycbcr.bayerContext(), nullptr);
    EXPECT_EQ(ycbcr.ycbcrContext()->lumaLow, 20);
    EXPECT_EQ(ycbcr.ycbcrContext()->lumaHigh, 230);
    CConverter bayer(2, ZI_BAYER_S12, ZI_RGB32, 8, 2, options);
    ASSERT_NE(bayer.bayerContext(), nullptr);
    // Compares addresses, not contents: a context holding its own copy of the info would fail. The
    // pointer is therefore usable only while the converter exists.
    EXPECT_EQ(bayer.bayerContext()->inputInfo, &bayer.inputInfo());
    EXPECT_EQ(bayer.bayerContext()->aperture, 6);
    EXPECT_EQ(bayer.bayerContext()->apertureEnable, 1);
    EXPECT_EQ(bayer.bayerContext()->greenFirst, 0);
    EXPECT_EQ(bayer.bayerContext()->blueRowFirst, 1);
}

// The x and y values cover all four positions in a 2 by 2 Bayer cell. Green comes first when x
// equals y, and the blue row comes first when y is 1, so (1, 0) stores 0 and 0 while (1, 1) stores
// 1 and 1. Apertures are clamped to 0 through 127, turning 300 into 127 and -5 into 0.
TEST_F(ConverterTest, BayerOptions) {
    struct Case {
        int aperture;
        unsigned x, y;
        int storedAperture;
        uint8_t green, blueRow;
    };
    const Case cases[] = {{4, 0, 0, 4, 1, 0}, {7, 1, 0, 7, 0, 0},     {2, 0, 1, 2, 0, 1},
                          {9, 1, 1, 9, 1, 1}, {300, 0, 0, 127, 1, 0}, {-5, 0, 0, 0, 1, 0}};
    for (const Case& c : cases) {
        BayerContext context;
        EXPECT_EQ(SetBayerOptions(&context, c.aperture, c.x, c.y), 0);
        EXPECT_EQ(context.aperture, c.storedAperture);
        EXPECT_EQ(context.greenFirst, c.green);
        EXPECT_EQ(context.blueRowFirst, c.blueRow);
    }
    // A null context is reported by a return of 1, where success returns 0.
    EXPECT_EQ(SetBayerOptions(nullptr, 4, 0, 0), 1);
}
