// The per-pixel rules of the Bayer demosaic engine, written straight into the output buffer: the
// reference that every vector form is held to byte for byte. The rule of each pixel is exposed
// beside the whole passes, so the vector engine can run the rows itself and leave the frame
// and whatever its vectors do not cover to this same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace ravicam::demosaic {

enum Channel { kBlue = 0, kGreen = 1, kRed = 2 };
enum class Edge { Top, Bottom, Left, Right };

// The colour of the mosaic at (row, column): G R on even rows, B G on odd rows.
inline int colourAt(int row, int column) {
    if ((row & 1) == 0)
        return (column & 1) == 0 ? kGreen : kRed;
    return (column & 1) == 0 ? kBlue : kGreen;
}

inline int opposite(int channel) {
    return channel == kRed ? kBlue : kRed;
}

inline int clampTo(int value, int max) {
    return value < 0 ? 0 : (value > max ? max : value);
}

// Mean of a and b anchored on c: the one closer to c is averaged with it. The tie uses the
// factor 0.333333 on purpose, so three equal values v give v - 1.
inline int anchoredMean(int a, int b, int c) {
    const int da = std::abs(a - c);
    const int db = std::abs(b - c);
    if (da < db)
        return (a + c) >> 1;
    if (da > db)
        return (b + c) >> 1;
    return static_cast<int>((a + b + c) * 0.333333);
}

// Bytes of one output pixel: 4 (the fourth never written) for 32-bit output without flip, else 3.
inline int outputPixelSize(int outBpp, bool flip) {
    return (outBpp != 24 && !flip) ? 4 : 3;
}

template <typename Sample> class ReferenceDemosaic {
public:
    ReferenceDemosaic(const Sample* src, uint8_t* dst, int width, int height, int depth, int outBpp,
                      bool flip)
        : src_(src), dst_(dst), w_(width), h_(height), shift_(depth - 8), max_((1 << depth) - 1),
          pixelSize_(outputPixelSize(outBpp, flip)),
          rowSize_(static_cast<size_t>(width) * pixelSize_), flip_(flip) {}

    void blankOuterFrame() {
        for (int c = 0; c < w_; ++c) {
            setBlack(0, c);
            setBlack(h_ - 1, c);
        }
        for (int r = 0; r < h_; ++r) {
            setBlack(r, 0);
            setBlack(r, w_ - 1);
        }
    }

    void interiorEdgeSensing() {
        for (int r = 1; r < h_ - 1; ++r)
            for (int c = 1; c < w_ - 1; ++c)
                edgeSensingPixel(r, c);
    }

    // Quality 0 and 1 at an interior pixel.
    void edgeSensingPixel(int r, int c) {
        const int own = raw(r, c);
        const int n = raw(r - 1, c), s = raw(r + 1, c), west = raw(r, c - 1), e = raw(r, c + 1);
        const int ch = colourAt(r, c);
        if (ch == kGreen) {
            const int horizontal = (r & 1) == 0 ? kRed : kBlue;
            put(r, c, kGreen, own >> shift_);
            put(r, c, horizontal, ((west + e) >> 1) >> shift_);
            put(r, c, opposite(horizontal), ((n + s) >> 1) >> shift_);
            return;
        }
        put(r, c, ch, own >> shift_);
        const int dH = std::abs(west - e), dV = std::abs(n - s);
        int green;
        if (dH < dV)
            green = (west + e) >> 1;
        else if (dH > dV)
            green = (n + s) >> 1;
        else
            green = (n + s + west + e) >> 2;
        put(r, c, kGreen, green >> shift_);
        const int nw = raw(r - 1, c - 1), ne = raw(r - 1, c + 1), sw = raw(r + 1, c - 1),
                  se = raw(r + 1, c + 1);
        const int d1 = std::abs(nw - se), d2 = std::abs(ne - sw);
        int other;
        if (d1 < d2)
            other = (nw + se) >> 1;
        else if (d1 > d2)
            other = (ne + sw) >> 1;
        else
            other = (nw + ne + sw + se) >> 2;
        put(r, c, opposite(ch), other >> shift_);
    }

    void greenGradientCorrected() {
        for (int r = 1; r < h_ - 1; ++r)
            for (int c = 1; c < w_ - 1; ++c)
                put(r, c, kGreen, interiorGreen(r, c));
    }

    // The output green of quality 2 at an interior pixel: the sample at a green site, the
    // gradient-corrected value at red and blue sites, the four-neighbour mean on the ring one
    // pixel inside the frame.
    int interiorGreen(int r, int c) const {
        if (colourAt(r, c) == kGreen)
            return raw(r, c) >> shift_;
        if (r >= 2 && r <= h_ - 3 && c >= 2 && c <= w_ - 3)
            return greenAtRedBlue(r, c) >> shift_;
        return ((raw(r - 1, c) + raw(r + 1, c) + raw(r, c - 1) + raw(r, c + 1)) >> 2) >> shift_;
    }

    void redBlueGradientCorrected() {
        for (const int wanted : {kRed, kBlue}) {
            for (int r = 1; r < h_ - 1; ++r) {
                const int horizontal = (r & 1) == 0 ? kRed : kBlue;
                for (int c = 1; c < w_ - 1; ++c) {
                    const int ch = colourAt(r, c);
                    int value;
                    if (ch == wanted)
                        value = raw(r, c);
                    else if (ch == kGreen)
                        value = wanted == horizontal ? colourAtGreen(r, c, 0, 1)
                                                     : colourAtGreen(r, c, 1, 0);
                    else
                        value = colourAtOppositeSite(r, c);
                    put(r, c, wanted, value >> shift_);
                }
            }
        }
    }

    void framePasses(int phase) {
        if (w_ < 5 || h_ < 5)
            return;
        for (int r = 2; r <= h_ - 3; ++r) {
            edgePixel(r, 0, Edge::Left, phase, false);
            edgePixel(r, w_ - 1, Edge::Right, phase, false);
        }
        for (int c = 2; c <= w_ - 3; ++c) {
            edgePixel(0, c, Edge::Top, phase, false);
            edgePixel(h_ - 1, c, Edge::Bottom, phase, false);
        }
        cornerPass(0, 0, phase);
        cornerPass(0, w_ - 1, phase);
        cornerPass(h_ - 1, 0, phase);
        cornerPass(h_ - 1, w_ - 1, phase);
    }

    // The green the first frame pass writes at a pixel of the outermost rows or columns (frames
    // of 5 x 5 and more). It depends on samples only.
    int frameGreen(int r, int c) const {
        const bool cornerRow = r == 0 || r == h_ - 1;
        const bool cornerColumn = c == 0 || c == w_ - 1;
        if (cornerRow && cornerColumn)
            return cornerGreen(r, c);
        if (cornerRow)
            return edgeGreen(r, c, r == 0 ? Edge::Top : Edge::Bottom);
        return edgeGreen(r, c, c == 0 ? Edge::Left : Edge::Right);
    }

    // Frames too small for the frame passes: every outermost pixel takes, per channel, the mean
    // of the samples of that colour around it (3 x 3, clipped), so no pixel keeps stale bytes.
    void smallFrameBorder() {
        if (w_ >= 5 && h_ >= 5)
            return;
        for (int r = 0; r < h_; ++r) {
            for (int c = 0; c < w_; ++c) {
                if (r != 0 && r != h_ - 1 && c != 0 && c != w_ - 1)
                    continue;
                int sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
                for (int y = r - 1; y <= r + 1; ++y)
                    for (int x = c - 1; x <= c + 1; ++x)
                        if (y >= 0 && y < h_ && x >= 0 && x < w_) {
                            sum[colourAt(y, x)] += raw(y, x);
                            ++count[colourAt(y, x)];
                        }
                for (int ch = 0; ch < 3; ++ch)
                    put(r, c, ch, count[ch] == 0 ? 0 : (sum[ch] / count[ch]) >> shift_);
            }
        }
    }

    uint8_t* out(int r, int c) const {
        const int outputRow = flip_ ? h_ - 1 - r : r;
        return dst_ + static_cast<size_t>(outputRow) * rowSize_ +
               static_cast<size_t>(c) * pixelSize_;
    }
    void put(int r, int c, int ch, int value) { out(r, c)[ch] = static_cast<uint8_t>(value); }

private:
    int raw(int r, int c) const { return src_[static_cast<size_t>(r) * w_ + c] & max_; }
    int outValue(int r, int c, int ch) const { return out(r, c)[ch]; }
    void setBlack(int r, int c) {
        uint8_t* p = out(r, c);
        p[0] = p[1] = p[2] = 0;
    }
    int scaleUp(int greenTerm) const { return greenTerm * (1 << shift_); }

    int greenAtRedBlue(int r, int c) const {
        const int own = raw(r, c);
        const int n = raw(r - 1, c), s = raw(r + 1, c), west = raw(r, c - 1), e = raw(r, c + 1);
        const int lh = 2 * own - raw(r, c - 2) - raw(r, c + 2);
        const int lv = 2 * own - raw(r - 2, c) - raw(r + 2, c);
        const int gH = std::abs(west - e) + std::abs(lh);
        const int gV = std::abs(n - s) + std::abs(lv);
        int value;
        if (gH < gV)
            value = ((west + e) >> 1) + (lh >> 2);
        else if (gH > gV)
            value = ((n + s) >> 1) + (lv >> 2);
        else
            value = ((n + s + west + e) >> 2) + ((lh + lv) >> 3);
        return clampTo(value, max_);
    }

    // Red or blue at a green site from the two neighbours (dy, dx apart) that carry it.
    int colourAtGreen(int r, int c, int dy, int dx) const {
        const int go = outValue(r, c, kGreen);
        const int g1 = outValue(r - dy, c - dx, kGreen), g2 = outValue(r + dy, c + dx, kGreen);
        const int c1 = raw(r - dy, c - dx), c2 = raw(r + dy, c + dx);
        return clampTo(((c1 + c2) >> 1) + scaleUp((2 * go - g1 - g2) >> 2), max_);
    }

    int colourAtOppositeSite(int r, int c) const {
        const int go = outValue(r, c, kGreen);
        const int nw = raw(r - 1, c - 1), ne = raw(r - 1, c + 1), sw = raw(r + 1, c - 1),
                  se = raw(r + 1, c + 1);
        const int l1 =
            scaleUp(2 * go - outValue(r - 1, c - 1, kGreen) - outValue(r + 1, c + 1, kGreen));
        const int l2 =
            scaleUp(2 * go - outValue(r - 1, c + 1, kGreen) - outValue(r + 1, c - 1, kGreen));
        const int g1 = std::abs(nw - se) + std::abs(l1);
        const int g2 = std::abs(ne - sw) + std::abs(l2);
        int value;
        if (g1 < g2)
            value = (nw + se + l1) >> 1;
        else if (g1 > g2)
            value = (ne + sw + l2) >> 1;
        else
            value = (nw + ne + sw + se + l1 + l2) >> 2;
        return clampTo(value, max_);
    }

    // Anchored mean of the output values of the 2 x 2 block that extends inward from (r, c).
    int cornerBlock(int r, int c, int ch) const {
        const int dx = c < w_ / 2 ? 1 : -1;
        const int dy = r < h_ / 2 ? 1 : -1;
        return anchoredMean(outValue(r, c + dx, ch), outValue(r + dy, c, ch),
                            outValue(r + dy, c + dx, ch));
    }

    // Steps along an edge and inward from it.
    struct EdgeSteps {
        int ay, ax, iy, ix;
    };
    static EdgeSteps stepsOf(Edge edge) {
        const bool alongRow = edge == Edge::Top || edge == Edge::Bottom;
        return {alongRow ? 0 : 1, alongRow ? 1 : 0,
                edge == Edge::Top ? 1 : (edge == Edge::Bottom ? -1 : 0),
                edge == Edge::Left ? 1 : (edge == Edge::Right ? -1 : 0)};
    }

    int edgeGreen(int r, int c, Edge edge) const {
        if (colourAt(r, c) == kGreen)
            return raw(r, c) >> shift_;
        const EdgeSteps s = stepsOf(edge);
        return anchoredMean(raw(r - s.ay, c - s.ax), raw(r + s.ay, c + s.ax),
                            raw(r + s.iy, c + s.ix)) >>
               shift_;
    }

    int cornerGreen(int r, int c) const {
        if (colourAt(r, c) == kGreen)
            return raw(r, c) >> shift_;
        const int dx = c == 0 ? 1 : -1;
        const int dy = r == 0 ? 1 : -1;
        return ((raw(r, c + dx) + raw(r + dy, c)) >> 1) >> shift_;
    }

    void edgePixel(int r, int c, Edge edge, int phase, bool inCornerPass) {
        if (phase == 0) {
            put(r, c, kGreen, edgeGreen(r, c, edge));
            return;
        }
        const EdgeSteps s = stepsOf(edge);
        const int ch = colourAt(r, c);
        if (ch != kGreen) {
            put(r, c, ch, raw(r, c) >> shift_);
            const int d1 = raw(r + s.iy - s.ay, c + s.ix - s.ax),
                      d2 = raw(r + s.iy + s.ay, c + s.ix + s.ax);
            put(r, c, opposite(ch), ((d1 + d2) >> 1) >> shift_);
            return;
        }
        const int alongColour = colourAt(r - s.ay, c - s.ax);
        put(r, c, alongColour,
            ((raw(r - s.ay, c - s.ax) + raw(r + s.ay, c + s.ax)) >> 1) >> shift_);
        const int acrossColour = opposite(alongColour);
        if (inCornerPass) {
            put(r, c, acrossColour, cornerBlock(r, c, acrossColour));
        } else {
            put(r, c, acrossColour,
                anchoredMean(outValue(r + s.iy - s.ay, c + s.ix - s.ax, acrossColour),
                             outValue(r + s.iy + s.ay, c + s.ix + s.ax, acrossColour),
                             outValue(r + s.iy, c + s.ix, acrossColour)));
        }
    }

    void cornerPass(int r, int c, int phase) {
        const int dx = c == 0 ? 1 : -1;
        const int dy = r == 0 ? 1 : -1;
        edgePixel(r, c + dx, r == 0 ? Edge::Top : Edge::Bottom, phase, true);
        edgePixel(r + dy, c, c == 0 ? Edge::Left : Edge::Right, phase, true);
        const int ch = colourAt(r, c);
        if (phase == 0) {
            put(r, c, kGreen, cornerGreen(r, c));
            return;
        }
        if (ch == kGreen) {
            put(r, c, kRed, cornerBlock(r, c, kRed));
            put(r, c, kBlue, cornerBlock(r, c, kBlue));
        } else {
            put(r, c, ch, raw(r, c) >> shift_);
            put(r, c, opposite(ch), cornerBlock(r, c, opposite(ch)));
        }
    }

    const Sample* src_;
    uint8_t* dst_;
    int w_, h_;
    int shift_;
    int max_;
    int pixelSize_;
    size_t rowSize_;
    bool flip_;
};

} // namespace ravicam::demosaic
