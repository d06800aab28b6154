#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

// Bytes one frame of an image type occupies as the pipeline stores it: working Bayer frames
// (ZI_BAYER_S12) have rows padded to a multiple of 8 samples, every other type packed rows.
// ZI_RGB32 pixels are bytes blue, green, red, unused; ZI_RGB48 pixels are three 16-bit words in
// the order red, green, blue. 0 for a type with no fixed size.
size_t FrameBytes(uint32_t imageType, uint32_t width, uint32_t height);

// Where one frame's pixels live: its geometry and the room behind the pointer. Frames carry their
// own geometry so that a stage never trusts a size taken from elsewhere.
struct FrameGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t imageType = 0;
    bool operator==(const FrameGeometry&) const = default;
};

struct FrameBuffer {
    void* data = nullptr;
    size_t capacity = 0; // bytes
    FrameGeometry geometry;
};

struct ConstFrameBuffer {
    const void* data = nullptr;
    size_t capacity = 0; // bytes
    FrameGeometry geometry;
};

// True when the buffer exists and holds a whole frame of its geometry.
bool HoldsFrame(const void* data, size_t capacity, const FrameGeometry& geometry);

} // namespace imaging
