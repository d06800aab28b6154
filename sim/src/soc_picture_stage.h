// What the colour pipes of the system-on-chip sensors do to their processed (YCbCr 4:2:2)
// picture besides its colour: defect pixels and their on-chip correction (families 8 and 14),
// special effects (family 8), lens-shading correction (family 6 here, and the gains every family's
// correction comes to) and noise reduction (family 6). Each works on the samples the renderer
// drew (Cb, Y0, Cr, Y1 per pixel pair) and leaves Bayer frames alone.
#pragma once

#include "sim/output_model.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zi::sim {

// A defect shows in the processed picture as the pixel its place scales to: hot at the top of
// the luma range, cold at its bottom. `corrected` says which ones the pipe removes.
void showDefects(const OutputFrame& frame, std::vector<uint16_t>& samples,
                 const std::vector<DefectPixel>& defects,
                 const std::function<bool(const DefectPixel&)>& corrected);

struct PictureEffect {
    uint16_t mode = 0; // 0 off, 1 mono, 2 sepia, 3 negative, 4 solarize, 5 solarize luma and colour
    int sepiaCb = 0;   // signed offsets from neutral
    int sepiaCr = 0;
    uint16_t threshold = 0; // solarization: luma above it is inverted
};
void applyEffect(const OutputFrame& frame, std::vector<uint16_t>& samples,
                 const PictureEffect& effect);

// Lens-shading correction: each colour gains 1 + h (dx / half width)^2 + v (dy / half height)^2
// at distance (dx, dy) from the lens centre (array pixels), h the left or right factor by side.
// A factor is register / 255 x kLensFactorReach.
struct LensShadingGain {
    double centreX = 0; // array pixels
    double centreY = 0;
    double halfWidth = 1;
    double halfHeight = 1;
    double left[3] = {0, 0, 0}; // red, green, blue
    double right[3] = {0, 0, 0};
    double vertical[3] = {0, 0, 0};
};
inline constexpr double kLensFactorReach = 0.5;
void correctLensShading(const OutputFrame& frame, std::vector<uint16_t>& samples,
                        const LensShadingGain& gain);

// A shading gain that parts into a term of the column and a term of the row, per colour (red,
// green, blue): gain = 1 + across + down + cross x across x down, never below 0, applied to each
// colour's light (the picture's levels taken back to linear and encoded again).
struct ShadingTerms {
    std::array<std::vector<float>, 3> across; // one per frame column
    std::array<std::vector<float>, 3> down;   // one per frame row
    std::array<float, 3> cross{0, 0, 0};
};
// The terms sized for the frame, all 0 (a gain of 1).
ShadingTerms shadingTermsFor(const SceneGeometry& scene);
void applyShading(const OutputFrame& frame, std::vector<uint16_t>& samples,
                  const ShadingTerms& terms);

// Noise reduction: the luma smoothed by a 3 x 3 binomial filter (1 2 1 each way).
void reduceNoise(const OutputFrame& frame, std::vector<uint16_t>& samples);

} // namespace zi::sim
