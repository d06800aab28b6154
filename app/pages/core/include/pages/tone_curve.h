// The tone-curve graph of the "SW Color Correction" page: where its grid, frame and curve lie in
// a client area of width x height pixels, and their colours. The curve samples the pipeline's
// 8-bit gamma table densely where the curve is steep (inputs 0 to 32) and every second input
// above.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zi::pages {

struct GraphPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GraphPoint&) const = default;
};

struct GraphLine {
    GraphPoint from;
    GraphPoint to;
};

struct GraphColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const GraphColor&) const = default;
};

struct ToneCurveColors {
    GraphColor background;
    GraphColor grid;
    GraphColor frame;
    GraphColor curve;
};

// The graph's colours; a disabled graph is all light grey.
ToneCurveColors ToneCurveColorsFor(bool enabled);

// The inputs the curve passes through, in order: 0 to 32, then 34, 36, ... up to 254.
std::vector<int> ToneCurveInputs();

// Four horizontal and four vertical grid lines (the last of each on the frame).
std::vector<GraphLine> ToneCurveGrid(int width, int height);
// The four sides of the frame, 3 pixels inside the client area.
std::vector<GraphLine> ToneCurveFrame(int width, int height);

// The curve as a polyline: from the frame's bottom-left corner through the point of each input
// x with output v = table[x], at (3 + ((W - 7) x + 127) / 255, H - 4 - ((H - 7) v + 127) / 255).
std::vector<GraphPoint> ToneCurvePolyline(const std::array<uint8_t, 256>& table, int width,
                                          int height);

} // namespace zi::pages
