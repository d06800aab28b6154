// Renders the simulated sensor's view of a test chart: a 24-patch colour chart, a grey ramp,
// grey steps and a slanted edge, seen through a lens with vignetting by a sensor with a Bayer
// mosaic (or an on-chip colour pipe putting out YCbCr 4:2:2), fixed-pattern and temporal noise,
// a black level and a few hot and cold pixels. Everything that does not change from frame to
// frame is computed once per geometry; a frame only scales, adds noise and quantises.
// Deterministic for a given seed and frame number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zi::sim {

struct SceneGeometry {
    uint32_t width = 0; // output frame
    uint32_t height = 0;
    bool ycbcr = false;
    unsigned sampleBits = 10; // Bayer samples; YCbCr is always 8
    int bayerPhase = 0;       // 0 G R / B G, 1 R G / G B, 2 B G / G R, 3 G B / R G
    uint32_t darkColumns = 0;
    uint32_t darkRows = 0;
    // The part of the pixel array the image covers, and the array's size.
    double arrayLeft = 0;
    double arrayTop = 0;
    double arrayWidth = 1;
    double arrayHeight = 1;
    double fullWidth = 1;
    double fullHeight = 1;
    // Array columns left of and rows above these are shielded from light (optically black).
    double opticalBlackLeft = 0;
    double opticalBlackTop = 0;
    // The sensor reads its image columns right to left, its rows bottom to top (the dark
    // columns and rows stay where they are, and so does the Bayer order of the output).
    bool mirrorColumns = false;
    bool mirrorRows = false;
    // The wall behind the chart: its red and blue over its green (1, 1 is a neutral grey).
    double wallRed = 1;
    double wallBlue = 1;

    bool operator==(const SceneGeometry&) const = default;
};

// Light gathered and amplified: 1.0 everywhere is the nominal exposure, where the chart's white
// lands at about 85% of full scale.
struct SceneExposure {
    double red = 1.0;
    double green1 = 1.0;
    double green2 = 1.0;
    double blue = 1.0;
    // The black level a Bayer frame's samples sit on, in codes of the sample depth: where the
    // sensor's black calibration puts it, 0 for a sensor without one (its output free of offset,
    // the negative half of its dark noise clipped).
    double black = 0.0;
    // Codes added to the black level of each channel (0 R, 1 G1, 2 G2, 3 B), as the sensor's
    // calibration offsets shift it.
    double blackOffset[4] = {0, 0, 0, 0};
};

// A pixel of the array that does not respond like the others: a hot one gives full scale, a cold
// one stays at the black level. It sits at a place of the pixel array (column, row), so a window
// pan moves it in the frame and a skip may leave it out.
struct DefectPixel {
    uint32_t column = 0;
    uint32_t row = 0;
    bool hot = true;
    bool operator==(const DefectPixel&) const = default;
};

struct FramePixel {
    uint32_t x = 0;
    uint32_t y = 0;
    bool operator==(const FramePixel&) const = default;
};
// The frame pixel that reads array pixel (column, row): the window starts at (arrayLeft,
// arrayTop) after the dark columns and rows, and a skip by f reads two neighbouring columns (rows)
// of every 2f, as a Bayer sensor skips. Nothing when the window or the skip leaves it out.
std::optional<FramePixel> framePixelOf(const SceneGeometry& geometry, uint32_t column,
                                       uint32_t row);
// A processed (YCbCr) picture scales its part of the array instead: the pixel a place scales to.
// The array pixel a frame pixel of the image area reads (the inverse of framePixelOf).
DefectPixel arrayPixelOf(const SceneGeometry& geometry, uint32_t x, uint32_t y);
// 12 hot and 12 cold pixels at places drawn from the seed, all inside the image area of the
// frame `geometry` shows, off its 2-pixel border and at least 3 pixels apart either way, so that
// each stands alone among its same-colour neighbours.
std::vector<DefectPixel> randomDefectPixels(const SceneGeometry& geometry, uint64_t seed);

// What the sensor looks at. The chart, or a flat white field (a diffuser in front of the lens,
// as one shoots for lens-shading and noise measurements): `level` is the signal at the centre of
// the array at nominal exposure, as a fraction of full scale, and the lens's fall-off toward the
// corners (lensVignetting) applies only with `vignetting` on.
struct SceneContent {
    bool flat = false;
    double level = 0.5;
    bool vignetting = true;
    bool operator==(const SceneContent&) const = default;
};

// The sensor's noise terms of a Bayer frame, in codes of a 10-bit sample (they scale with the
// sample depth, so a 12-bit sensor has four times these): temporal read noise and shot noise (a
// variance of `shot` per code of signal), the fixed offsets of whole columns, whole rows and
// single pixels, and the spread of the pixels' response (a fraction of their signal). Standard
// deviations of normal draws, from the board's seed for the fixed ones and from the seed and the
// frame number for the temporal ones.
struct NoiseTerms {
    double read = 1.2;
    double shot = 0.1;
    double column = 0.6;
    double row = 0.0;
    double pixel = 0.3;
    double responseSpread = 0.01;
    bool operator==(const NoiseTerms&) const = default;
};

// The light the lens lets through at an array position (in array pixels), relative to the array's
// centre: 1 there, falling with the squared distance to 0.70 in the array's corners.
double lensVignetting(const SceneGeometry& geometry, double arrayX, double arrayY);

// Linear reflectances of the 24 patches (red, green, blue), row by row, for tests.
struct PatchColour {
    double red, green, blue;
};
const std::vector<PatchColour>& colourChartPatches();
// Where patch `index` (0..23) lies on the array, as fractions of its width and height.
struct ChartRect {
    double left, top, right, bottom;
};
ChartRect colourChartPatchRect(int index);

// The colour stage of a system-on-chip sensor, from the light its pixels gathered to its YCbCr
// output (sim/README.md): the linear red, green and blue through one 3 x 3 matrix (white-balance
// gains and colour matrix together), one tone curve per channel, then luma and chroma; the luma
// gets an offset and is clipped, the chroma is scaled by the saturation. Left at its defaults it
// is the chip's factory curve (sRGB) into ITU-R 601 studio levels: the picture of a colour pipe
// nobody has told otherwise.
struct OnChipColour {
    // Out = matrix x in, row by row, on linear light (1.0 is full scale).
    std::array<float, 9> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A loaded tone curve: 4096 steps of linear light (0 to full scale) to levels that count as
    // luma levels above the offset, with chroma of +-0.5 of them (ITU-R 601 weights at full
    // swing). Empty: the factory curve, sRGB into 219 luma levels and chroma of +-112.
    std::vector<uint8_t> curve;
    int lumaOffset = 16;
    int lumaLower = 0; // the luma is clipped to lumaLower .. lumaUpper (within 0 .. 255)
    int lumaUpper = 255;
    int saturation = 256;    // the chroma times saturation / 256
    bool monochrome = false; // Cb = Cr = 128
};

class SceneRenderer {
public:
    explicit SceneRenderer(uint64_t seed);

    // Bayer: one sample per pixel (0 .. 2^sampleBits - 1). YCbCr: two samples per pixel in the
    // order Cb, Y0, Cr, Y1 per pixel pair, through the sensor's colour stage (its defaults when
    // null). Later on-chip stages of the YCbCr output act on `out` after this.
    void render(const SceneGeometry& geometry, const SceneExposure& exposure, uint32_t frameNumber,
                std::vector<uint16_t>& out, const OnChipColour* colour = nullptr);

    // The array's defective pixels (none until set).
    void setDefects(std::vector<DefectPixel> defects);
    // The chart (default) or a flat field, and the noise terms (today's sensor by default).
    void setContent(const SceneContent& content);
    void setNoise(const NoiseTerms& noise);
    // The temporal noise draws from a table of normal deviates made from the seed; its variance
    // (1 within about half a percent) is the unit of the temporal terms, for tests that hold
    // measured noise to the model.
    double noiseTableVariance() const;
    const std::vector<DefectPixel>& defects() const { return defects_; }

private:
    void prepare(const SceneGeometry& geometry);

    uint64_t seed_;
    std::vector<DefectPixel> defects_;
    SceneContent content_;
    NoiseTerms noise_;
    bool prepared_ = false;
    SceneGeometry geometry_;
    // Per sample: signal at nominal exposure as a fraction of full scale (Bayer), or the linear
    // RGB of each pixel (YCbCr, three values per pixel).
    std::vector<float> response_;
    std::vector<uint8_t> channel_;    // Bayer colour of each sample: 0 R, 1 G1, 2 G2, 3 B
    std::vector<float> darkOffset_;   // fixed dark-signal pattern in codes
    std::vector<float> noiseTable_;   // standard normal deviates
    std::vector<uint8_t> gammaTable_; // linear (12 bits) to 8-bit encoded, for YCbCr
};

} // namespace zi::sim
