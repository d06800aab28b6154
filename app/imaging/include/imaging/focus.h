#pragma once

// CFocus: a focus figure for a window of a working Bayer frame (ZI_BAYER_S12: signed 16-bit
// samples on a 12-bit scale, rows padded to a multiple of 8 samples): the number of samples whose
// same-colour Laplacian exceeds a threshold. The edge map of the last figure is kept so that the
// displayed picture can show the sharp edges in white; the samples themselves are never marked,
// so captures, recordings and later stages see the frame as the sensor gave it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/raw_unpack.h"

class CFocus {
public:
    // |L| above this counts as an edge (L = 4c minus the four same-colour neighbours).
    static constexpr int kEdgeThreshold = 800;

    CFocus() = default;

    // The edge map for the window [x0, x1) x [y0, y1), kept when its size is unchanged; null for
    // an empty window.
    uint8_t* FocusBuffer(int x0, int x1, int y0, int y1);
    // The figure of the window [x0, x1) x [y0, y1) of a frame of width x height samples held in
    // sampleCount samples. The window is clamped to two samples inside the frame; an empty or
    // inverted window (also after clamping) and a frame smaller than its geometry give 0.
    void Calculate(const int16_t* frame, size_t sampleCount, unsigned long width,
                   unsigned long height, int x0, int x1, int y0, int y1,
                   imaging::SimdPath path = imaging::SimdPath::Vector);

    uint32_t focus() const { return focus_; }
    // Paints every edge of the last figure white on a ZI_RGB32 picture (blue, green, red, x) of
    // the frame's size; nothing for a picture of another size.
    void PaintEdges(uint8_t* rgb, size_t bytes, unsigned long width, unsigned long height) const;

    // The last map (1 for an edge), one byte per window sample in row order, and its window.
    const std::vector<uint8_t>& EdgeMap() const { return edgeMap_; }
    int left() const { return x0_; }
    int right() const { return x1_; } // exclusive
    int top() const { return y0_; }
    int bottom() const { return y1_; } // exclusive

private:
    uint32_t focus_ = 0;
    std::vector<uint8_t> edgeMap_; // copied whole with the object, never shared
    int x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    unsigned long frameWidth_ = 0, frameHeight_ = 0;
};
