/*
 * Converts four packed 16-bit RGB layouts to 32-bit pixels stored as blue, green, red and a zero
 * byte. Each public converter runs the shared ConvertPacked loop with its own unpacking function,
 * which turns two source bytes into one Rgb value. PackedRgbConverterTable lists the converters
 * with their names and input types so that callers can find them by format.
 */
#include <algorithm>

#include "imaging/builtin_converters.h"
#include "zidlib.h"

namespace imaging {

namespace {

struct Rgb {
    uint8_t red, green, blue;
};

// Low-bit-depth values are shifted up without replicating their high bits (31 gives 248); 4-bit
// values are multiplied by 17 so that 15 reaches 255.
inline Rgb Unpack565(uint8_t b0, uint8_t b1) {
    return {static_cast<uint8_t>(b0 & 0xF8),
            static_cast<uint8_t>((((b0 & 7) << 3) | (b1 >> 5)) << 2),
            static_cast<uint8_t>((b1 & 0x1F) << 3)};
}

// The top bit of b0 is ignored. Green has two bits in b0 and three in b1, and all three channels
// reach at most 248.
inline Rgb Unpack555(uint8_t b0, uint8_t b1) {
    return {static_cast<uint8_t>(((b0 >> 2) & 0x1F) << 3),
            static_cast<uint8_t>((((b0 & 3) << 3) | (b1 >> 5)) << 3),
            static_cast<uint8_t>((b1 & 0x1F) << 3)};
}

// The unused nibble is the low one of b1; in UnpackX444 it is the high one of b0, which moves each
// channel along by one nibble.
inline Rgb Unpack444X(uint8_t b0, uint8_t b1) {
    return {static_cast<uint8_t>((b0 >> 4) * 17), static_cast<uint8_t>((b0 & 0x0F) * 17),
            static_cast<uint8_t>((b1 >> 4) * 17)};
}

inline Rgb UnpackX444(uint8_t b0, uint8_t b1) {
    return {static_cast<uint8_t>((b0 & 0x0F) * 17), static_cast<uint8_t>((b1 >> 4) * 17),
            static_cast<uint8_t>((b1 & 0x0F) * 17)};
}

// The unpacker is a template argument, so each layout gets its own loop with the call open to
// inlining. A null argument makes the conversion do nothing.
template <Rgb (*Unpack)(uint8_t, uint8_t)>
void ConvertPacked(const ImageInfo* input, const void* source, const ImageInfo* output,
                   void* destination) {
    if (!input || !source || !output || !destination)
        return;
    // Only the area common to both images is converted, and output pixels outside it keep their
    // old contents.
    const uint32_t width = std::min(input->width, output->width);
    const uint32_t height = std::min(input->height, output->height);
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    for (uint32_t y = 0; y < height; ++y) {
        // Each side steps by its own full width, not by the common one, or rows would drift when
        // the widths differ. Rows are taken as tightly packed, and size_t keeps the product from
        // wrapping at 32 bits on 64-bit targets.
        const uint8_t* srcRow = src + size_t{y} * input->width * 2;
        uint8_t* dstRow = dst + size_t{y} * output->width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb rgb = Unpack(srcRow[2 * x], srcRow[2 * x + 1]);
            dstRow[4 * x] = rgb.blue;
            dstRow[4 * x + 1] = rgb.green;
            dstRow[4 * x + 2] = rgb.red;
            dstRow[4 * x + 3] = 0;
        }
    }
}

constexpr ConverterDescriptor MakeEntry(const char* name, uint32_t inputType,
                                        ZiConvertFunction convert) {
    ConverterDescriptor entry{};
    // The entry starts zeroed and the loop leaves the last position free, so a name that is too
    // long is cut but still terminated.
    for (size_t i = 0; name[i] != '\0' && i + 1 < ZI_CONVERTER_NAME_LEN; ++i)
        entry.name[i] = name[i];
    entry.inputType = inputType;
    entry.outputType = ZI_RGB32;
    entry.convert = convert;
    return entry;
}

} // namespace

void ConvertRgb565(void*, const ImageInfo* in, const void* src, const ImageInfo* out, void* dst) {
    ConvertPacked<Unpack565>(in, src, out, dst);
}

void ConvertRgb555(void*, const ImageInfo* in, const void* src, const ImageInfo* out, void* dst) {
    ConvertPacked<Unpack555>(in, src, out, dst);
}

void ConvertRgb444X(void*, const ImageInfo* in, const void* src, const ImageInfo* out, void* dst) {
    ConvertPacked<Unpack444X>(in, src, out, dst);
}

void ConvertRgbX444(void*, const ImageInfo* in, const void* src, const ImageInfo* out, void* dst) {
    ConvertPacked<UnpackX444>(in, src, out, dst);
}

// The span refers to a static array and stays valid after the call.
std::span<const ConverterDescriptor> PackedRgbConverterTable() {
    static const ConverterDescriptor table[] = {
        MakeEntry("RGB 565 to RGB", ZI_RGB565, ConvertRgb565),
        MakeEntry("RGB 555 to RGB", ZI_RGB555, ConvertRgb555),
        MakeEntry("RGB 444X to RGB", ZI_RGB444X, ConvertRgb444X),
        MakeEntry("RGB X444 to RGB", ZI_RGBX444, ConvertRgbX444),
    };
    return table;
}

} // namespace imaging
