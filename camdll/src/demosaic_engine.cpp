#include "demosaic_engine.h"

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

namespace ravicam {
namespace {

enum Channel { kBlue = 0, kGreen = 1, kRed = 2 };
enum class Edge { Top, Bottom, Left, Right };

// The colour of the mosaic at (row, column): G R on even rows, B G on odd rows.
inline int colourAt(int row, int column) {
    if ((row & 1) == 0)
        return (column & 1) == 0 ? kGreen : kRed;
    return (column & 1) == 0 ? kBlue : kGreen;
}

inline int opposite(int channel) { return channel == kRed ? kBlue : kRed; }

inline int clampTo(int value, int max) { return value < 0 ? 0 : (value > max ? max : value); }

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

template <typename Sample>
class Demosaic {
public:
    Demosaic(const Sample* src, uint8_t* dst, int width, int height, int depth, int outBpp,
             bool flip)
        : src_(src), dst_(dst), w_(width), h_(height), shift_(depth - 8),
          max_((1 << depth) - 1), pixelSize_((outBpp != 24 && !flip) ? 4 : 3),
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
        for (int r = 1; r < h_ - 1; ++r) {
            for (int c = 1; c < w_ - 1; ++c) {
                const int own = raw(r, c);
                const int n = raw(r - 1, c), s = raw(r + 1, c), west = raw(r, c - 1),
                          e = raw(r, c + 1);
                const int ch = colourAt(r, c);
                if (ch == kGreen) {
                    const int horizontal = (r & 1) == 0 ? kRed : kBlue;
                    put(r, c, kGreen, own >> shift_);
                    put(r, c, horizontal, ((west + e) >> 1) >> shift_);
                    put(r, c, opposite(horizontal), ((n + s) >> 1) >> shift_);
                    continue;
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
        }
    }

    void greenGradientCorrected() {
        for (int r = 1; r < h_ - 1; ++r) {
            for (int c = 1; c < w_ - 1; ++c) {
                if (colourAt(r, c) == kGreen) {
                    put(r, c, kGreen, raw(r, c) >> shift_);
                } else if (r >= 2 && r <= h_ - 3 && c >= 2 && c <= w_ - 3) {
                    put(r, c, kGreen, greenAtRedBlue(r, c) >> shift_);
                } else {
                    const int mean = (raw(r - 1, c) + raw(r + 1, c) + raw(r, c - 1) + raw(r, c + 1)) >> 2;
                    put(r, c, kGreen, mean >> shift_);
                }
            }
        }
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

private:
    int raw(int r, int c) const { return src_[static_cast<size_t>(r) * w_ + c] & max_; }
    uint8_t* out(int r, int c) const {
        const int outputRow = flip_ ? h_ - 1 - r : r;
        return dst_ + static_cast<size_t>(outputRow) * rowSize_ + static_cast<size_t>(c) * pixelSize_;
    }
    int outValue(int r, int c, int ch) const { return out(r, c)[ch]; }
    void put(int r, int c, int ch, int value) { out(r, c)[ch] = static_cast<uint8_t>(value); }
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
        const int l1 = scaleUp(2 * go - outValue(r - 1, c - 1, kGreen) - outValue(r + 1, c + 1, kGreen));
        const int l2 = scaleUp(2 * go - outValue(r - 1, c + 1, kGreen) - outValue(r + 1, c - 1, kGreen));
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

    void edgePixel(int r, int c, Edge edge, int phase, bool inCornerPass) {
        const bool alongRow = edge == Edge::Top || edge == Edge::Bottom;
        const int ay = alongRow ? 0 : 1, ax = alongRow ? 1 : 0; // step along the edge
        const int iy = edge == Edge::Top ? 1 : (edge == Edge::Bottom ? -1 : 0);
        const int ix = edge == Edge::Left ? 1 : (edge == Edge::Right ? -1 : 0);
        const int ch = colourAt(r, c);
        if (phase == 0) {
            if (ch == kGreen) {
                put(r, c, kGreen, raw(r, c) >> shift_);
            } else {
                put(r, c, kGreen,
                    anchoredMean(raw(r - ay, c - ax), raw(r + ay, c + ax), raw(r + iy, c + ix)) >> shift_);
            }
            return;
        }
        if (ch != kGreen) {
            put(r, c, ch, raw(r, c) >> shift_);
            const int d1 = raw(r + iy - ay, c + ix - ax), d2 = raw(r + iy + ay, c + ix + ax);
            put(r, c, opposite(ch), ((d1 + d2) >> 1) >> shift_);
            return;
        }
        const int alongColour = colourAt(r - ay, c - ax);
        put(r, c, alongColour, ((raw(r - ay, c - ax) + raw(r + ay, c + ax)) >> 1) >> shift_);
        const int acrossColour = opposite(alongColour);
        if (inCornerPass) {
            put(r, c, acrossColour, cornerBlock(r, c, acrossColour));
        } else {
            put(r, c, acrossColour,
                anchoredMean(outValue(r + iy - ay, c + ix - ax, acrossColour),
                             outValue(r + iy + ay, c + ix + ax, acrossColour),
                             outValue(r + iy, c + ix, acrossColour)));
        }
    }

    void cornerPass(int r, int c, int phase) {
        const int dx = c == 0 ? 1 : -1;
        const int dy = r == 0 ? 1 : -1;
        edgePixel(r, c + dx, r == 0 ? Edge::Top : Edge::Bottom, phase, true);
        edgePixel(r + dy, c, c == 0 ? Edge::Left : Edge::Right, phase, true);
        const int ch = colourAt(r, c);
        if (phase == 0) {
            if (ch == kGreen)
                put(r, c, kGreen, raw(r, c) >> shift_);
            else
                put(r, c, kGreen, ((raw(r, c + dx) + raw(r + dy, c)) >> 1) >> shift_);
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

template <typename Sample>
void runEdgeSensing(const void* src, uint8_t* dst, int width, int height, int depth, int outBpp,
                    bool flip, bool blankFrame) {
    Demosaic<Sample> d(static_cast<const Sample*>(src), dst, width, height, depth, outBpp, flip);
    if (blankFrame)
        d.blankOuterFrame();
    d.interiorEdgeSensing();
    if (blankFrame)
        return;
    d.framePasses(0);
    d.framePasses(1);
    d.smallFrameBorder();
}

template <typename Sample>
void runGradientCorrected(const void* src, uint8_t* dst, int width, int height, int depth,
                          int outBpp, bool flip) {
    Demosaic<Sample> d(static_cast<const Sample*>(src), dst, width, height, depth, outBpp, flip);
    d.greenGradientCorrected();
    d.framePasses(0);
    // Before the red/blue pass, which reads the greens of the frame.
    d.smallFrameBorder();
    d.redBlueGradientCorrected();
    d.framePasses(1);
}

bool validFrame(const void* src, const uint8_t* dst, int width, int height, int depth) {
    return src != nullptr && dst != nullptr && width >= 1 && height >= 1 &&
           (depth == 8 || depth == 10 || depth == 12);
}

} // namespace

bool BayerDemosaicEngine::DemosaicEdgeSensing(const void* src, uint8_t* dst, int width,
                                              int height, int depth, int outBpp, bool flip,
                                              bool blankFrame) const {
    if (!validFrame(src, dst, width, height, depth))
        return false;
    if (depth == 8)
        runEdgeSensing<uint8_t>(src, dst, width, height, depth, outBpp, flip, blankFrame);
    else
        runEdgeSensing<uint16_t>(src, dst, width, height, depth, outBpp, flip, blankFrame);
    return true;
}

bool BayerDemosaicEngine::DemosaicGradientCorrected(const void* src, uint8_t* dst, int width,
                                                    int height, int depth, int outBpp,
                                                    bool flip) const {
    if (!validFrame(src, dst, width, height, depth))
        return false;
    if (depth == 8)
        runGradientCorrected<uint8_t>(src, dst, width, height, depth, outBpp, flip);
    else
        runGradientCorrected<uint16_t>(src, dst, width, height, depth, outBpp, flip);
    return true;
}

} // namespace ravicam
