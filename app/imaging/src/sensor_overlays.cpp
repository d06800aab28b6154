/*
 * Draws white defect marks and a window grid straight into a picture with four bytes per pixel.
 * Positions arrive in sensor array coordinates and are scaled to the picture size first. Both
 * drawing functions return without touching the picture if the buffer is too small or a dimension
 * is zero, and WhitePainter then clips each single pixel.
 */
#include "imaging/sensor_overlays.h"

#include <algorithm>

namespace imaging {

namespace {

bool fits(const uint8_t* rgb, size_t bytes, uint32_t width, uint32_t height) {
    // Dividing instead of multiplying avoids overflow for huge dimensions. A 640 x 480 picture
    // needs 1228800 bytes; one byte less gives 479 rows and is refused.
    return rgb != nullptr && width != 0 && height != 0 && bytes / 4 / width >= height;
}

// Borrows the buffer, which must outlive the painter and have passed fits. Coordinates are signed
// so that shapes may reach over any edge, and the fourth byte of a pixel is left unchanged.
class WhitePainter {
public:
    WhitePainter(uint8_t* rgb, uint32_t width, uint32_t height)
        : rgb_(rgb), width_(width), height_(height) {}
    void operator()(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= int64_t{width_} || y >= int64_t{height_})
            return;
        uint8_t* p = rgb_ + (static_cast<size_t>(y) * width_ + static_cast<size_t>(x)) * 4;
        p[0] = p[1] = p[2] = 255;
    }

private:
    uint8_t* rgb_;
    uint32_t width_;
    uint32_t height_;
};

// The product is formed in 64 bits and the quotient rounds down: 1001 of 2600 in a 640-pixel
// picture gives 246. arraySize must not be zero.
int64_t scaled(uint32_t value, uint32_t size, uint32_t arraySize) {
    return static_cast<int64_t>(uint64_t{value} * size / arraySize);
}

} // namespace

PicturePoint ArrayToPicture(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            uint32_t arrayWidth, uint32_t arrayHeight) {
    // An empty array has no valid scale, so the result is (-1, -1), a point outside any picture.
    if (arrayWidth == 0 || arrayHeight == 0)
        return {-1, -1};
    return {scaled(x, width, arrayWidth), scaled(y, height, arrayHeight)};
}

void DrawDefectMarks(uint8_t* rgb, size_t bytes, uint32_t width, uint32_t height,
                     std::span<const DefectMark> marks, uint32_t arrayWidth, uint32_t arrayHeight) {
    if (!fits(rgb, bytes, width, height) || arrayWidth == 0 || arrayHeight == 0)
        return;
    const WhitePainter white(rgb, width, height);
    constexpr int64_t kReach = 2;
    for (const DefectMark& mark : marks) {
        const PicturePoint p =
            ArrayToPicture(mark.x, mark.y, width, height, arrayWidth, arrayHeight);
        // A mark whose center lies outside is dropped whole; otherwise its near edge could still
        // show up to two pixels inside the border.
        if (p.x >= int64_t{width} || p.y >= int64_t{height})
            continue;
        // Traces the outline of a 5 x 5 square, leaving the defect pixel itself visible in the
        // middle.
        for (int64_t d = -kReach; d <= kReach; ++d) {
            white(p.x + d, p.y - kReach);
            white(p.x + d, p.y + kReach);
            white(p.x - kReach, p.y + d);
            white(p.x + kReach, p.y + d);
        }
    }
}

void DrawSensorWindowGrid(uint8_t* rgb, size_t bytes, uint32_t width, uint32_t height,
                          const SensorWindowGrid& grid, uint32_t arrayWidth, uint32_t arrayHeight) {
    if (!fits(rgb, bytes, width, height) || arrayWidth == 0 || arrayHeight == 0)
        return;
    const WhitePainter white(rgb, width, height);
    std::array<int64_t, 6> xs{}, ys{};
    for (size_t i = 0; i < 6; ++i) {
        xs[i] = scaled(grid.x[i], width, arrayWidth);
        ys[i] = scaled(grid.y[i], height, arrayHeight);
    }
    // The lines span the smallest to the largest edge, so the six edges need not be sorted.
    const auto [xMin, xMax] = std::minmax_element(xs.begin(), xs.end());
    const auto [yMin, yMax] = std::minmax_element(ys.begin(), ys.end());
    // Edges at the array's far end land one past the picture: they are drawn on its last pixel.
    const auto inside = [](int64_t v, uint32_t size) { return std::min(v, int64_t{size} - 1); };
    for (int64_t x : xs)
        for (int64_t y = *yMin; y <= inside(*yMax, height); ++y)
            white(inside(x, width), y);
    for (int64_t y : ys)
        for (int64_t x = *xMin; x <= inside(*xMax, width); ++x)
            white(x, inside(y, height));
}

} // namespace imaging
