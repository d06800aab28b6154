// What the display thread finds under the view's cursor, for the info bar's cursor rows: the
// raw sample the board sent at that pixel and the picture's red, green and blue there.
#pragma once

#include "shell/frame_exchange.h"

#include "imaging/image_format.h"

#include <cstdint>
#include <optional>

namespace zi::shell {

struct CursorSample {
    int x = 0; // sensor pixels
    int y = 0;
    uint16_t raw = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const CursorSample&) const = default;
};

// The raw sample at (x, y): for a raw Bayer frame the sample value (swizzled frames as the
// board packs them), for any other type the pixel's bytes (two-byte pixels as a little-endian
// word). nullopt outside the frame or for a frame without data.
std::optional<uint16_t> RawSampleAt(const RawFrame& raw, uint32_t x, uint32_t y, bool swizzled);

// The cursor's sample of one shown frame: (x, y) in the raw frame's pixels, the picture (32-bit
// pixels blue, green, red, unused) scaled to the raw frame's size where the two differ.
std::optional<CursorSample> SampleAtCursor(const RawFrame& raw, const imaging::FrameBuffer& picture,
                                           int x, int y, bool swizzled);

} // namespace zi::shell
