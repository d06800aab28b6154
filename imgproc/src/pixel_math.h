// Small arithmetic shared by the routines: result codes, safe size products, saturating
// conversions and the byte addressing of the two image layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace tvn {

constexpr int kOk = 0;
constexpr int kRefused = 1;

// Offsets of the colour bytes in a 4-byte pixel.
constexpr int kBlue = 0;
constexpr int kGreen = 1;
constexpr int kRed = 2;
constexpr int kBytesPerColourPixel = 4;

// width * height pixels of 1 or 4 bytes, or nothing when either is not positive or the product
// does not fit a size_t.
inline bool imageByteCount(int width, int height, bool is4byte, std::size_t& bytes) {
    if (width <= 0 || height <= 0)
        return false;
    std::size_t pixels = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                               &pixels))
        return false;
    return !__builtin_mul_overflow(pixels, is4byte ? std::size_t{4} : std::size_t{1}, &bytes);
}

inline std::size_t pixelCount(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Truncates toward zero after limiting to 0..255; a NaN gives 0. Written with plain compares
// so that the colour loops still vectorise.
inline std::uint8_t truncToByte(double value) {
    value = value > 0.0 ? value : 0.0;
    value = value < 255.0 ? value : 255.0;
    return static_cast<std::uint8_t>(static_cast<int>(value));
}

inline std::uint8_t clampToByte(std::int64_t value) {
    value = value > 0 ? value : 0;
    value = value < 255 ? value : 255;
    return static_cast<std::uint8_t>(value);
}

// Truncates toward zero, saturating at the int range; a NaN gives 0. A double outside the int
// range has no defined conversion, so it must never reach a plain cast.
inline int truncToInt(double value) {
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Which byte of each pixel a routine works on: the plane's only byte, or one colour byte.
struct ByteLane {
    std::size_t stride; // bytes from one pixel to the next
    std::size_t offset; // byte of the pixel that is read and written
};

inline ByteLane byteLane(bool is4byte, int component) {
    if (!is4byte)
        return {1, 0};
    return {kBytesPerColourPixel, static_cast<std::size_t>(component)};
}

inline bool isColourComponent(int component) {
    return component >= 0 && component <= 2;
}

} // namespace tvn
