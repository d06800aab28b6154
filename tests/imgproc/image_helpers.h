// Exact-size image buffers for the image-routine tests, so that AddressSanitizer catches any
// access one byte past the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace imgtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(byte(generator));
    return bytes;
}

// A 4-byte frame of width * height pixels, every pixel blue, green, red and the unused byte.
inline Bytes uniformFrame(int width, int height, std::uint8_t blue, std::uint8_t green,
                          std::uint8_t red, std::uint8_t unused) {
    Bytes frame(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = blue;
        frame[i + 1] = green;
        frame[i + 2] = red;
        frame[i + 3] = unused;
    }
    return frame;
}

// Byte `index` (0..3) of every pixel of a 4-byte frame.
inline Bytes byteOfEveryPixel(const Bytes& frame, int index) {
    Bytes out;
    for (std::size_t i = static_cast<std::size_t>(index); i < frame.size(); i += 4)
        out.push_back(frame[i]);
    return out;
}

} // namespace imgtest
