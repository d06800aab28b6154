/*
 * Holds the pixel work behind a Surface, with no window system involved. A frame first goes
 * through loadOffscreen(), which copies it into the off-screen picture and applies the scroll;
 * stretchInto() then scales that picture into memory the caller supplies. Both rely on the size,
 * depth and stride that allocateOffscreen() set, so it must have succeeded before either runs.
 */
#include "xwindow/xwindow.h"

#include <algorithm>
#include <cstring>

namespace zi::xwindow {

// Rounds the row's bits up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which makes 4
// words, or 16 bytes.
int paddedStride(int width, int bitsPerPixel) {
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

Surface::~Surface() = default;

bool Surface::allocateOffscreen(int width, int height, int bitsPerPixel) {
    // Refused before any field changes, so the earlier picture stays usable.
    if (width < 1 || height < 1)
        return false;
    offscreen_.width = width;
    offscreen_.height = height;
    offscreen_.bitsPerPixel = bitsPerPixel;
    offscreen_.stride = paddedStride(width, bitsPerPixel);
    offscreen_.pixels.assign(static_cast<size_t>(offscreen_.stride) * height, 0);
    return true;
}

void Surface::loadOffscreen(const uint8_t* pixels, int stride, int scrollX, int scrollY) {
    // Without the padding, since the frame's stride may differ from the picture's.
    const int rowBytes = offscreen_.width * offscreen_.bitsPerPixel / 8;
    for (int y = 0; y < offscreen_.height; ++y)
        std::memcpy(&offscreen_.pixels[static_cast<size_t>(y) * offscreen_.stride],
                    pixels + static_cast<size_t>(y) * stride, rowBytes);
    if (scrollX == 0 && scrollY == 0)
        return;
    // A scrolled device context moves the picture and leaves the uncovered strip as it was.
    const int bytesPerPixel = offscreen_.bitsPerPixel / 8;
    const int w = offscreen_.width, h = offscreen_.height;
    const int dx = -scrollX, dy = -scrollY;
    // The part of the picture the shifted frame still covers. With w = 640 and scrollX = 100, dx
    // is -100: columns 0 to 539 receive frame columns 100 to 639, and 540 to 639 keep the
    // unshifted frame.
    const int destX0 = std::max(0, dx), destX1 = std::min(w, w + dx);
    const int destY0 = std::max(0, dy), destY1 = std::min(h, h + dy);
    if (destX0 >= destX1 || destY0 >= destY1)
        return;
    const size_t runBytes = static_cast<size_t>(destX1 - destX0) * bytesPerPixel;
    const auto moveRow = [&](int y) {
        const int sourceY = y - dy;
        // Reads from the caller's frame and not from the picture being overwritten, so the order
        // of rows does not matter.
        std::memcpy(&offscreen_.pixels[static_cast<size_t>(y) * offscreen_.stride +
                                       static_cast<size_t>(destX0) * bytesPerPixel],
                    pixels + static_cast<size_t>(sourceY) * stride +
                        static_cast<size_t>(destX0 - dx) * bytesPerPixel,
                    runBytes);
    };
    for (int y = destY0; y < destY1; ++y)
        moveRow(y);
}

void Surface::stretchInto(uint8_t* target, int targetStride, int destWidth, int destHeight,
                          int clipWidth, int clipHeight) const {
    const int bytesPerPixel = offscreen_.bitsPerPixel / 8;
    const int w = std::min(destWidth, clipWidth);
    const int h = std::min(destHeight, clipHeight);
    if (w < 1 || h < 1)
        return;
    if (destWidth == offscreen_.width) {
        // Unzoomed across: whole runs of a row at once (the live picture's usual case).
        for (int y = 0; y < h; ++y) {
            // Rows may still be stretched here. The product is taken in 64 bits so it cannot
            // overflow, and y < destHeight keeps the result below the picture's height: 480 rows
            // shown on 960 map y = 959 to 479.
            const int sourceY =
                static_cast<int>(static_cast<int64_t>(y) * offscreen_.height / destHeight);
            std::memcpy(target + static_cast<size_t>(y) * targetStride,
                        &offscreen_.pixels[static_cast<size_t>(sourceY) * offscreen_.stride],
                        static_cast<size_t>(w) * bytesPerPixel);
        }
        return;
    }
    // Worked out once, as every row uses the same columns; 320 pixels stretched to 640 give 0, 0,
    // 1, 1 and so on up to 319.
    std::vector<int> sourceColumn(w);
    for (int x = 0; x < w; ++x)
        sourceColumn[x] = static_cast<int>(static_cast<int64_t>(x) * offscreen_.width / destWidth);
    for (int y = 0; y < h; ++y) {
        const int sourceY =
            static_cast<int>(static_cast<int64_t>(y) * offscreen_.height / destHeight);
        const uint8_t* sourceRow =
            &offscreen_.pixels[static_cast<size_t>(sourceY) * offscreen_.stride];
        uint8_t* targetRow = target + static_cast<size_t>(y) * targetStride;
        for (int x = 0; x < w; ++x)
            std::memcpy(targetRow + static_cast<size_t>(x) * bytesPerPixel,
                        sourceRow + static_cast<size_t>(sourceColumn[x]) * bytesPerPixel,
                        bytesPerPixel);
    }
}

} // namespace zi::xwindow
