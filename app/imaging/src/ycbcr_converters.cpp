/*
 * Turns frames of 2-byte-per-pixel YCbCr, where two neighbouring pixels share one Cb and one Cr,
 * into 4-byte blue-green-red pixels. Colour conversion treats the frame as one run of pairs: an
 * SSE2 loop takes four at a time, and a scalar loop takes the remainder and any other byte order,
 * with the same arithmetic. The grey views go row by row through GreyRows with a small rule each.
 * YCbCrConverterTable lists them all with a shared create and free pair.
 */
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/builtin_converters.h"
#include "zidlib.h"

namespace imaging {

namespace {

constexpr float kCrToRed = 1.596f;
constexpr float kCbToGreen = 0.391f;
constexpr float kCrToGreen = 0.813f;
constexpr float kCbToBlue = 2.018f;

// 255 over the luma range. A range of zero or less would divide by zero or invert the picture,
// so it counts as a step one code wide at lumaLow.
float LumaScale(const YCbCrContext& context) {
    const int range = int{context.lumaHigh} - int{context.lumaLow};
    // With lumaLow 16 and lumaHigh 235 the scale is 255 / 219, about 1.164.
    return 255.0f / static_cast<float>(std::max(range, 1));
}

// Below 0 gives 0, at or above 255 gives 255, the rest rounds to the nearest (ties to even).
inline uint8_t ToByte(float value) {
    value = std::min(std::max(value, 0.0f), 255.0f);
    return static_cast<uint8_t>(std::nearbyint(value));
}

inline void StorePixel(uint8_t* dst, uint8_t red, uint8_t green, uint8_t blue) {
    dst[0] = blue;
    dst[1] = green;
    dst[2] = red;
    dst[3] = 0;
}

// byteOrder holds the positions of Cb, Y0, Cr and Y1 within the 4-byte group. With lumaLow 16,
// scale 255 / 219, luma 126, Cb 128 and Cr 228, y is about 128.1 and v is 100: red 287.7 is cut to
// 255, green 46.8 becomes 47 and blue 128.
void ConvertPairScalar(const uint8_t* group, const YCbCrContext& context, float scale,
                       uint8_t* dst) {
    const float u = static_cast<float>(int{group[context.byteOrder[0]]} - 128);
    const float v = static_cast<float>(int{group[context.byteOrder[2]]} - 128);
    const uint8_t lumas[2] = {group[context.byteOrder[1]], group[context.byteOrder[3]]};
    for (int i = 0; i < 2; ++i) {
        const float y = static_cast<float>(int{lumas[i]} - int{context.lumaLow}) * scale;
        const float red = y + kCrToRed * v;
        const float green = y - kCbToGreen * u - kCrToGreen * v;
        const float blue = y + kCbToBlue * u;
        StorePixel(dst + 4 * i, ToByte(red), ToByte(green), ToByte(blue));
    }
}

inline __m128i ToByteLanes(__m128 value) {
    value = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvtps_epi32(value); // rounds to nearest, ties to even, under the default mode
}

// Four pairs (16 source bytes, Cb Y0 Cr Y1 order) into eight pixels with the same arithmetic as
// the scalar path, four pixels per float vector.
void ConvertFourPairsVector(const uint8_t* src, int lumaLow, float scale, uint8_t* dst) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    // In each little-endian word the luma is the high byte and the chroma the low byte.
    const __m128i luma = _mm_srli_epi16(words, 8);
    const __m128i chroma = _mm_and_si128(words, _mm_set1_epi16(0xFF));
    // The chroma words run Cb, Cr, Cb, Cr. 0xA0 picks words 0, 0, 2, 2 of each half and 0xF5 picks
    // 1, 1, 3, 3, so both pixels of a pair get their shared sample.
    const __m128i cb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, 0xA0), 0xA0);
    const __m128i cr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, 0xF5), 0xF5);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lumaOffset = _mm_set1_epi32(lumaLow);
    const __m128i chromaOffset = _mm_set1_epi32(128);
    const __m128 scaleLanes = _mm_set1_ps(scale);
    for (int half = 0; half < 2; ++half) {
        // Interleaving with zero widens the unsigned words to 32 bits; half 0 covers pixels 0 to
        // 3, half 1 pixels 4 to 7.
        const __m128i y32 = half ? _mm_unpackhi_epi16(luma, zero) : _mm_unpacklo_epi16(luma, zero);
        const __m128i u32 = half ? _mm_unpackhi_epi16(cb, zero) : _mm_unpacklo_epi16(cb, zero);
        const __m128i v32 = half ? _mm_unpackhi_epi16(cr, zero) : _mm_unpacklo_epi16(cr, zero);
        const __m128 y = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(y32, lumaOffset)), scaleLanes);
        const __m128 u = _mm_cvtepi32_ps(_mm_sub_epi32(u32, chromaOffset));
        const __m128 v = _mm_cvtepi32_ps(_mm_sub_epi32(v32, chromaOffset));
        const __m128 red = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(kCrToRed), v));
        // Cb term first, then Cr, as in ConvertPairScalar: float subtraction in another order
        // could round to a different byte.
        const __m128 green = _mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(_mm_set1_ps(kCbToGreen), u)),
                                        _mm_mul_ps(_mm_set1_ps(kCrToGreen), v));
        const __m128 blue = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(kCbToBlue), u));
        // Each lane is already within 0..255, so the shifted channels cannot overlap and the top
        // byte stays 0.
        const __m128i pixels =
            _mm_or_si128(_mm_or_si128(ToByteLanes(blue), _mm_slli_epi32(ToByteLanes(green), 8)),
                         _mm_slli_epi32(ToByteLanes(red), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * half), pixels);
    }
}

// The shifts and shuffles of the vector path are fixed to this order; any other must take the
// scalar path.
bool StandardOrder(const YCbCrContext& context) {
    return context.byteOrder[0] == 0 && context.byteOrder[1] == 1 && context.byteOrder[2] == 2 &&
           context.byteOrder[3] == 3;
}

// Rows and columns both frames hold.
struct Extent {
    uint32_t width;
    uint32_t height;
};

Extent CommonExtent(const ImageInfo& input, const ImageInfo& output) {
    return {std::min(input.width, output.width), std::min(input.height, output.height)};
}

template <typename PixelRule>
void GreyRows(const ImageInfo* input, const void* source, const ImageInfo* output,
              void* destination, PixelRule rule) {
    if (!input || !source || !output || !destination)
        return;
    const Extent extent = CommonExtent(*input, *output);
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    for (uint32_t y = 0; y < extent.height; ++y) {
        // Each frame advances by its own width, so rows stay aligned when the widths differ;
        // destination pixels beyond the common extent are not written.
        const uint8_t* srcRow = src + size_t{y} * input->width * 2;
        uint8_t* dstRow = dst + size_t{y} * output->width * 4;
        for (uint32_t x = 0; x < extent.width; ++x) {
            const uint8_t grey = rule(srcRow, x, extent.width);
            StorePixel(dstRow + 4 * size_t{x}, grey, grey, grey);
        }
    }
}

constexpr ConverterDescriptor MakeEntry(const char* name, ZiConvertFunction convert) {
    ConverterDescriptor entry{};
    // A long name is cut to ZI_CONVERTER_NAME_LEN - 1 characters; the zeroed entry supplies the
    // terminator.
    for (size_t i = 0; name[i] != '\0' && i + 1 < ZI_CONVERTER_NAME_LEN; ++i)
        entry.name[i] = name[i];
    entry.inputType = ZI_YCBCR;
    entry.outputType = ZI_RGB32;
    entry.convert = convert;
    entry.create = CreateYCbCrContext;
    entry.free = FreeYCbCrContext;
    return entry;
}

} // namespace

void ConvertYCbCrToRgb(const YCbCrContext& context, const ImageInfo& input, const void* source,
                       const ImageInfo& output, void* destination, SimdPath path) {
    if (!source || !destination)
        return;
    // Both frames taken as one run of pairs, as the sensor sends them.
    const size_t pixels =
        std::min(size_t{input.width} * input.height, size_t{output.width} * output.height);
    // A 5 x 3 frame has 15 pixels: 7 pairs, of which at most 4 go to the vector loop and the rest
    // to the scalar one, and a last pixel set to black.
    const size_t pairs = pixels / 2;
    const float scale = LumaScale(context);
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    size_t pair = 0;
    if (path != SimdPath::Scalar && HasSSE2() && StandardOrder(context)) {
        // Needs four whole pairs left, since each call reads 16 bytes and writes 32.
        for (; pair + 4 <= pairs; pair += 4) {
            ConvertFourPairsVector(src + 4 * pair, context.lumaLow, scale, dst + 8 * pair);
        }
    }
    for (; pair < pairs; ++pair)
        ConvertPairScalar(src + 4 * pair, context, scale, dst + 8 * pair);
    if (pixels % 2)
        StorePixel(dst + 4 * (pixels - 1), 0, 0, 0); // a lone pixel has no chroma pair
}

void ConvertYCbCrToRgbEntry(void* context, const ImageInfo* input, const void* source,
                            const ImageInfo* output, void* destination) {
    if (!context || !input || !output)
        return;
    ConvertYCbCrToRgb(*static_cast<const YCbCrContext*>(context), *input, source, *output,
                      destination, SimdPath::Vector);
}

void ConvertYOnly(void*, const ImageInfo* input, const void* source, const ImageInfo* output,
                  void* destination) {
    GreyRows(input, source, output, destination,
             [](const uint8_t* row, uint32_t x, uint32_t) { return row[2 * size_t{x} + 1]; });
}

void ConvertCbCrOnly(void*, const ImageInfo* input, const void* source, const ImageInfo* output,
                     void* destination) {
    // Even pixels show their pair's Cb, odd ones its Cr.
    GreyRows(input, source, output, destination, [](const uint8_t* row, uint32_t x, uint32_t) {
        // x = 5 belongs to pair 2 and is odd, so it reads byte 4 * 2 + 2 = 10.
        return row[4 * size_t{x / 2} + (x % 2 ? 2 : 0)];
    });
}

void ConvertCbOnly(void*, const ImageInfo* input, const void* source, const ImageInfo* output,
                   void* destination) {
    GreyRows(input, source, output, destination,
             [](const uint8_t* row, uint32_t x, uint32_t width) -> uint8_t {
                 // x counts pairs here, not pixels: the Cb samples fill the left half of the row
                 // at one column per pair, and the right half is black.
                 return x < width / 2 ? row[4 * size_t{x}] : 0;
             });
}

void ConvertCrOnly(void*, const ImageInfo* input, const void* source, const ImageInfo* output,
                   void* destination) {
    GreyRows(input, source, output, destination,
             [](const uint8_t* row, uint32_t x, uint32_t width) -> uint8_t {
                 return x < width / 2 ? row[4 * size_t{x} + 2] : 0;
             });
}

// Returns 0 on success and 1 on failure, in which case *context is left as it was. The caller owns
// the object and must hand it to FreeYCbCrContext.
int16_t CreateYCbCrContext(void** context) {
    if (!context)
        return 1;
    DetectSSE2();
    auto* created = new (std::nothrow) YCbCrContext{};
    if (!created)
        return 1;
    *context = created;
    return 0;
}

void FreeYCbCrContext(void* context) {
    // The cast back to the created type is required, as deleting through void* is undefined; null
    // is harmless.
    delete static_cast<YCbCrContext*>(context);
}

std::span<const ConverterDescriptor> YCbCrConverterTable() {
    static const ConverterDescriptor table[] = {
        MakeEntry("YCbCr to RGB", ConvertYCbCrToRgbEntry),
        MakeEntry("YCbCr (Y only)", ConvertYOnly),
        MakeEntry("YCbCr (CbCr Only)", ConvertCbCrOnly),
        MakeEntry("YCbCr (Cb only)", ConvertCbOnly),
        MakeEntry("YCbCr (Cr only)", ConvertCrOnly),
    };
    return table;
}

} // namespace imaging
