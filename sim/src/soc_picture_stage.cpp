/*
 * Changes finished YCbCr samples in place: draws defects, applies effects, corrects shading and
 * smooths luma. The functions that alter samples first ask processed(), so a Bayer frame or a
 * buffer too short for its frame passes through unchanged. They share one layout: pixel n has its
 * luma at 2n + 1, and the even places alternate Cb and Cr. Shading runs in two steps: the column
 * and row terms are filled in first, starting from shadingTermsFor, and applyShading then combines
 * them into a gain for each pixel and colour.
 */
#include "soc_picture_stage.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zi::sim {

namespace {

constexpr int kLumaTop = 235; // the video range the renderer encodes in
constexpr int kLumaBottom = 16;

// The loops below index without bounds checks and rely on this test. There are two samples per
// pixel, so a 4 x 2 frame needs 16; starting the product from size_t keeps it from being worked
// out in 32 bits where size_t is wider.
bool processed(const OutputFrame& frame, const std::vector<uint16_t>& samples) {
    const SceneGeometry& g = frame.scene;
    return g.ycbcr && g.width > 0 && g.height > 0 &&
           samples.size() >= size_t{g.width} * g.height * 2;
}

// To the nearest code within 0..255 (the clamp keeps the sum positive, so truncation rounds).
uint16_t clamp8(float v) { return static_cast<uint16_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// The renderer's encoding (sRGB-like) and its inverse, on 0..255 codes. Encoding goes through a
// fine table, interpolated, as it runs three times for every pixel of a corrected frame.
struct Transfer {
    static constexpr size_t kEncodeSteps = 4096;
    std::array<float, 256> toLinear{};
    std::vector<float> encoded;
    // Two entries more than the steps: a linear value of 1 lands on entry 4096, and the
    // interpolation in encode() also reads entry 4097.
    Transfer() : encoded(kEncodeSteps + 2) {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            toLinear[static_cast<size_t>(i)] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (size_t i = 0; i < encoded.size(); ++i)
            encoded[i] = static_cast<float>(encodeExactly(static_cast<double>(i) / kEncodeSteps));
    }
    static double encodeExactly(double linear) {
        const double c = std::clamp(linear, 0.0, 1.0);
        return 255.0 * (c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
    }
    // Light above 1 saturates at code 255, and the clamp also keeps the index inside the table. A
    // linear 0.3 falls at 1228.8, so the result lies 0.8 of the way from entry 1228 to 1229.
    float encode(float linear) const {
        const float at = std::clamp(linear, 0.0f, 1.0f) * kEncodeSteps;
        const auto below = static_cast<size_t>(at);
        const float part = at - static_cast<float>(below);
        return encoded[below] + (encoded[below + 1] - encoded[below]) * part;
    }
};

} // namespace

void showDefects(const OutputFrame& frame, std::vector<uint16_t>& samples,
                 const std::vector<DefectPixel>& defects,
                 const std::function<bool(const DefectPixel&)>& corrected) {
    if (!processed(frame, samples))
        return;
    for (const DefectPixel& defect : defects) {
        // An empty `corrected` means that nothing is removed; calling it unchecked would throw.
        if (corrected && corrected(defect))
            continue;
        // A defect with no matching pixel in this frame is skipped.
        if (const std::optional<FramePixel> at =
                framePixelOf(frame.scene, defect.column, defect.row)) {
            const size_t pixel = size_t{at->y} * frame.scene.width + at->x;
            // Only luma is set, because the chroma is shared with the pair's other pixel.
            samples[2 * pixel + 1] = static_cast<uint16_t>(defect.hot ? kLumaTop : kLumaBottom);
        }
    }
}

void applyEffect(const OutputFrame& frame, std::vector<uint16_t>& samples,
                 const PictureEffect& effect) {
    // Mode 0 and modes above 5 leave the picture as it is.
    if (effect.mode == 0 || effect.mode > 5 || !processed(frame, samples))
        return;
    const size_t count = size_t{frame.scene.width} * frame.scene.height * 2;
    for (size_t i = 0; i < count; ++i) {
        const bool luma = (i & 1) != 0;
        // Samples repeat every four as Cb, Y0, Cr, Y1, so chroma that is not Cb is Cr: index 6 is
        // the second pair's Cr.
        const bool cb = (i & 3) == 0;
        uint16_t& v = samples[i];
        switch (effect.mode) {
        case 1: // mono
            if (!luma)
                v = 128;
            break;
        case 2: // sepia: grey tinted by the signed offsets
            // An offset of -20 gives 108; sums outside 0 to 255 stop at the limit.
            if (!luma)
                v = clamp8(128 + (cb ? effect.sepiaCb : effect.sepiaCr));
            break;
        case 3: // negative
            // Chroma is inverted too, which turns neutral 128 into 127.
            v = static_cast<uint16_t>(255 - v);
            break;
        case 4: // solarize the luma above the threshold
            if (luma && v > effect.threshold)
                v = static_cast<uint16_t>(255 - v);
            break;
        case 5: { // solarize luma and colour where the pixel pair's luma lies above it
            const size_t pair = i & ~size_t{3};
            const uint16_t y0 = samples[pair + 1];
            const bool above = luma ? v > effect.threshold : y0 > effect.threshold;
            if (above)
                v = static_cast<uint16_t>(255 - v);
            break;
        }
        default:
            break;
        }
    }
}

// applyShading refuses terms shorter than the frame, so callers fill these in rather than size
// their own.
ShadingTerms shadingTermsFor(const SceneGeometry& scene) {
    ShadingTerms terms;
    for (size_t c = 0; c < 3; ++c) {
        terms.across[c].assign(scene.width, 0.0f);
        terms.down[c].assign(scene.height, 0.0f);
    }
    return terms;
}

void correctLensShading(const OutputFrame& frame, std::vector<uint16_t>& samples,
                        const LensShadingGain& gain) {
    if (!processed(frame, samples))
        return;
    const SceneGeometry& g = frame.scene;
    const double stepX = g.arrayWidth / g.width;
    const double stepY = g.arrayHeight / g.height;
    ShadingTerms terms = shadingTermsFor(g);
    for (size_t c = 0; c < 3; ++c) {
        for (uint32_t x = 0; x < g.width; ++x) {
            // The distance from the lens centre in half widths, taken at the pixel's middle. With
            // centre and half width both 640 and a step of 2, column 0 gives (1 - 640) / 640,
            // about -0.998, and so uses the left factor. The half sizes must not be 0.
            const double dx = (g.arrayLeft + (x + 0.5) * stepX - gain.centreX) / gain.halfWidth;
            const double factor = dx < 0 ? gain.left[c] : gain.right[c];
            terms.across[c][x] = static_cast<float>(factor * dx * dx);
        }
        for (uint32_t y = 0; y < g.height; ++y) {
            const double dy = (g.arrayTop + (y + 0.5) * stepY - gain.centreY) / gain.halfHeight;
            // One factor serves above and below the centre, as squaring drops the sign. The cross
            // weight stays 0, so the column and row parts simply add.
            terms.down[c][y] = static_cast<float>(gain.vertical[c] * dy * dy);
        }
    }
    applyShading(frame, samples, terms);
}

void applyShading(const OutputFrame& frame, std::vector<uint16_t>& samples,
                  const ShadingTerms& terms) {
    if (!processed(frame, samples))
        return;
    // Never destroyed: frames are rendered for the threads that grab them up to the moment their
    // owner ends them, which may come after this static's destructor in a process's exit.
    static const Transfer& transfer = *new Transfer;
    const SceneGeometry& g = frame.scene;
    // Checked for all three colours before any sample changes, so terms that are too short leave
    // the whole picture untouched.
    for (size_t c = 0; c < 3; ++c) {
        if (terms.across[c].size() < g.width || terms.down[c].size() < g.height)
            return;
    }
    // Stretches video-range luma to full range: 235 gives 219 x 255 / 219 = 255.
    constexpr float kLumaScale = 255.0f / 219.0f;
    for (uint32_t y = 0; y < g.height; ++y) {
        // The row's part of each colour's gain: 1 + down + across x (1 + cross x down).
        float base[3], slope[3];
        for (size_t c = 0; c < 3; ++c) {
            const float down = terms.down[c][y];
            base[c] = 1.0f + down;
            // With across 0.1, down 0.2 and cross 0.5, base is 1.2 and slope 1.1, so the gain is
            // 1.2 + 0.1 x 1.1 = 1.31.
            slope[c] = 1.0f + terms.cross[c] * down;
        }
        const float* across[3] = {terms.across[0].data(), terms.across[1].data(),
                                  terms.across[2].data()};
        uint16_t* row = samples.data() + size_t{y} * g.width * 2;
        for (uint32_t x = 0; x < g.width; x += 2) {
            uint16_t* pairSamples = row + size_t{x} * 2;
            // In an odd width the last pixel has only Cb and Y. Its Cr counts as neutral and is
            // not written, since that place belongs to the next row or lies past the picture.
            const bool pair = x + 1 < g.width;
            const float cb = static_cast<float>(pairSamples[0]) - 128.0f;
            const float cr = pair ? static_cast<float>(pairSamples[2]) - 128.0f : 0.0f;
            float outCb = 0, outCr = 0;
            const int members = pair ? 2 : 1;
            for (int k = 0; k < members; ++k) {
                const uint32_t px = x + static_cast<uint32_t>(k);
                const float luma = (static_cast<float>(pairSamples[1 + 2 * k]) - 16.0f) * kLumaScale;
                // BT.601 back to the encoded red, green and blue.
                const float rgb[3] = {luma + 1.596f * cr, luma - 0.392f * cb - 0.813f * cr,
                                      luma + 2.017f * cb};
                float out[3];
                for (size_t c = 0; c < 3; ++c) {
                    // Rounded to the nearest code (the clamp keeps the sum positive).
                    const auto code = static_cast<size_t>(std::clamp(rgb[c], 0.0f, 255.0f) + 0.5f);
                    // Strongly negative terms stop at black instead of giving negative light.
                    const float gain = std::max(0.0f, base[c] + across[c][px] * slope[c]);
                    out[c] = transfer.encode(transfer.toLinear[code] * gain);
                }
                // Back to video range: white, 255 in each colour, gives 220 x 255 / 256 + 16,
                // which rounds to 235.
                pairSamples[1 + 2 * k] =
                    clamp8((66 * out[0] + 129 * out[1] + 25 * out[2]) * (1.0f / 256) + 16);
                // Each set of weights adds up to 0, so a grey pixel contributes no chroma.
                outCb += (-38 * out[0] - 74 * out[1] + 112 * out[2]) * (1.0f / 256);
                outCr += (112 * out[0] - 94 * out[1] - 18 * out[2]) * (1.0f / 256);
            }
            // Both pixels of a pair had their own gains, so the shared chroma is the mean of their
            // two results.
            const float share = pair ? 0.5f : 1.0f;
            pairSamples[0] = clamp8(128 + outCb * share);
            if (pair)
                pairSamples[2] = clamp8(128 + outCr * share);
        }
    }
}

void reduceNoise(const OutputFrame& frame, std::vector<uint16_t>& samples) {
    if (!processed(frame, samples))
        return;
    const uint32_t w = frame.scene.width;
    const uint32_t h = frame.scene.height;
    // The filter reads from this copy; working straight on the samples would mix already smoothed
    // neighbours into later pixels.
    std::vector<uint16_t> luma(size_t{w} * h);
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = samples[2 * i + 1];
    const auto at = [&](int64_t x, int64_t y) {
        // Places outside the picture repeat the nearest edge pixel. The coordinates are signed
        // because x - 1 and y - 1 reach -1.
        x = std::clamp<int64_t>(x, 0, w - 1);
        y = std::clamp<int64_t>(y, 0, h - 1);
        return int{luma[static_cast<size_t>(y) * w + static_cast<size_t>(x)]};
    };
    static constexpr int kWeight[3] = {1, 2, 1};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += kWeight[dx + 1] * kWeight[dy + 1] * at(int64_t{x} + dx, int64_t{y} + dy);
            // The weights add up to 16, and the 8 rounds to nearest. A lone 116 among 100s has
            // weight 4: (1664 + 8) / 16 gives 104.
            samples[2 * (size_t{y} * w + x) + 1] = static_cast<uint16_t>((sum + 8) / 16);
        }
    }
}

} // namespace zi::sim
