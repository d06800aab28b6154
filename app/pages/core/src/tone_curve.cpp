/*
 * Builds the colours, grid, frame and curve of a tone-curve graph as plain lines and points for a
 * client area of a given size. The grid, frame and polyline share one plot area, from kMargin to
 * the size minus 4, so an inset changed in one must change in the others.
 */
#include "pages/tone_curve.h"

#include <cstddef>

namespace zi::pages {

namespace {

// Inside this margin of the client area lies the frame.
constexpr int kMargin = 3;
// The last input sampled one by one; above it every second input is enough.
constexpr int kDenseInputs = 32;

// Colours as the page's resources name them, 0x00BBGGRR.
constexpr GraphColor fromColorRef(uint32_t value) {
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
            static_cast<uint8_t>((value >> 16) & 0xFF)};
}

} // namespace

ToneCurveColors ToneCurveColorsFor(bool enabled) {
    if (!enabled) {
        const GraphColor grey = fromColorRef(0xC0C0C0);
        return {fromColorRef(0xDDDDDD), grey, grey, grey};
    }
    return {fromColorRef(0xEEE0DD), fromColorRef(0xC0C0C0), fromColorRef(0x808080),
            fromColorRef(0x447733)};
}

std::vector<int> ToneCurveInputs() {
    std::vector<int> inputs;
    // Steps through 0 to 31 singly and then 32 to 254 by twos, 144 inputs in all.
    for (int x = 0; x < 256; x += x < kDenseInputs ? 1 : 2)
        inputs.push_back(x);
    return inputs;
}

std::vector<GraphLine> ToneCurveGrid(int width, int height) {
    std::vector<GraphLine> lines;
    for (int i = 1; i <= 4; ++i) {
        // Dividing last keeps the spacing even; a height of 107 puts the lines at 28, 53, 78 and
        // 103, the last on the frame's bottom edge.
        const int y = (height - 7) * i / 4 + kMargin;
        lines.push_back({{kMargin, y}, {width - 4, y}});
    }
    for (int i = 1; i <= 4; ++i) {
        const int x = (width - 7) * i / 4 + kMargin;
        lines.push_back({{x, kMargin}, {x, height - 4}});
    }
    return lines;
}

std::vector<GraphLine> ToneCurveFrame(int width, int height) {
    return {{{kMargin, kMargin}, {width - 4, kMargin}},
            {{kMargin, kMargin}, {kMargin, height - 4}},
            {{width - 4, kMargin}, {width - 4, height - 4}},
            {{kMargin, height - 4}, {width - 3, height - 4}}};
}

std::vector<GraphPoint> ToneCurvePolyline(const std::array<uint8_t, 256>& table, int width,
                                          int height) {
    std::vector<GraphPoint> points{{kMargin, height - 4}};
    for (const int x : ToneCurveInputs()) {
        const int v = table[static_cast<std::size_t>(x)];
        // Adding 127 before dividing by 255 rounds to the nearest pixel, and subtracting from the
        // bottom edge makes larger outputs rise. With a height of 262, an output of 255 lands on y
        // = 3.
        points.push_back(
            {kMargin + ((width - 7) * x + 127) / 255, height - 4 - ((height - 7) * v + 127) / 255});
    }
    return points;
}

} // namespace zi::pages
