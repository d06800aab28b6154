#include "sim/scene_renderer.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zi::sim {

namespace {

// Reflectances are linear; the chart's colours are given as 8-bit display values.
double displayToLinear(double encoded) {
    double c = encoded / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

const std::array<std::array<int, 3>, 24> kPatchDisplayValues = {{
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157}, {87, 108, 67},   {133, 128, 177},
    {103, 189, 170}, {214, 126, 44},  {80, 91, 166},  {193, 90, 99},   {94, 60, 108},
    {157, 188, 64},  {224, 163, 46},  {56, 61, 150},  {70, 148, 73},   {175, 54, 60},
    {231, 199, 31},  {187, 86, 149},  {8, 133, 161},  {243, 243, 242}, {200, 200, 200},
    {160, 160, 160}, {122, 122, 121}, {85, 85, 85},   {52, 52, 52},
}};

// Chart layout, in fractions of the pixel array.
constexpr double kChartLeft = 0.05, kChartTop = 0.06, kChartRight = 0.65, kChartBottom = 0.56;
constexpr int kChartColumns = 6, kChartRows = 4;
constexpr double kPatchFill = 0.8; // part of each cell the patch covers; the rest is gutter
constexpr double kEdgeLeft = 0.70, kEdgeTop = 0.06, kEdgeRight = 0.95, kEdgeBottom = 0.56;
constexpr double kRampLeft = 0.05, kRampRight = 0.95, kRampTop = 0.62, kRampBottom = 0.70;
constexpr double kStepsTop = 0.74, kStepsBottom = 0.86;
constexpr int kGreySteps = 12;
constexpr double kBackground = 0.18, kGutter = 0.03, kEdgeLight = 0.80, kEdgeDark = 0.05;
constexpr double kWallTile = 12;        // array pixels
constexpr double kWallTileSpread = 0.2; // red and blue of a tile within this of the wall's
constexpr double kEdgeAngle = 5.0 * std::numbers::pi / 180.0; // slant of the edge square

// White (reflectance 0.9) at nominal exposure lands here, as a fraction of full scale.
constexpr double kWhiteLevel = 0.85;
constexpr double kWhiteReflectance = 0.9;
constexpr double kVignetting = 0.30; // light lost in the array's corners
constexpr double kPhotoResponseSpread = 0.01;
constexpr int kDefectPixels = 12;      // hot ones and as many cold ones
constexpr uint32_t kDefectBorder = 2;  // a defect this close to the frame's edge is never found
constexpr uint32_t kDefectSpacing = 3; // nor one this close to another
constexpr uint32_t kNoiseTableSize = 1u << 16;

struct Rgb {
    double r, g, b;
};

uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double uniform01(uint64_t& state) {
    return static_cast<double>(splitmix(state) >> 11) * (1.0 / 9007199254740992.0);
}

double normal(uint64_t& state) {
    double u1 = std::max(uniform01(state), 1e-12);
    double u2 = uniform01(state);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// The wall behind the chart at a point given in array pixels. A tinted wall is laid in tiles
// whose red and blue vary around its colour, so that its hue varies from place to place as a
// multi-coloured scene's does; a neutral one is plain.
Rgb wallAt(double x, double y, const Rgb& wall) {
    if (wall.r == wall.g && wall.b == wall.g) {
        return wall;
    }
    uint64_t tile = static_cast<uint64_t>(static_cast<int64_t>(x / kWallTile)) * 0x9E3779B1ull ^
                    static_cast<uint64_t>(static_cast<int64_t>(y / kWallTile)) * 0x85EBCA77ull;
    const double redJitter = (uniform01(tile) * 2 - 1) * kWallTileSpread;
    const double blueJitter = (uniform01(tile) * 2 - 1) * kWallTileSpread;
    return {wall.r * (1 + redJitter), wall.g, wall.b * (1 + blueJitter)};
}

// The chart's linear reflectance at a point given in array pixels; outside the chart, the wall.
Rgb chartAt(double x, double y, double fullWidth, double fullHeight, const Rgb& wall) {
    double u = x / fullWidth;
    double v = y / fullHeight;
    if (u >= kChartLeft && u < kChartRight && v >= kChartTop && v < kChartBottom) {
        double cellU = (u - kChartLeft) / (kChartRight - kChartLeft) * kChartColumns;
        double cellV = (v - kChartTop) / (kChartBottom - kChartTop) * kChartRows;
        int column = std::min(static_cast<int>(cellU), kChartColumns - 1);
        int row = std::min(static_cast<int>(cellV), kChartRows - 1);
        double inU = cellU - column;
        double inV = cellV - row;
        double margin = (1.0 - kPatchFill) / 2;
        if (inU < margin || inU > 1 - margin || inV < margin || inV > 1 - margin) {
            return {kGutter, kGutter, kGutter};
        }
        const PatchColour& patch = colourChartPatches()[static_cast<size_t>(row * 6 + column)];
        return {patch.red, patch.green, patch.blue};
    }
    if (u >= kEdgeLeft && u < kEdgeRight && v >= kEdgeTop && v < kEdgeBottom) {
        // A dark square turned by a few degrees: its edges are the slanted edges.
        double cx = (kEdgeLeft + kEdgeRight) / 2 * fullWidth;
        double cy = (kEdgeTop + kEdgeBottom) / 2 * fullHeight;
        double half = (kEdgeBottom - kEdgeTop) * fullHeight * 0.3;
        double dx = x - cx, dy = y - cy;
        double rx = dx * std::cos(kEdgeAngle) + dy * std::sin(kEdgeAngle);
        double ry = -dx * std::sin(kEdgeAngle) + dy * std::cos(kEdgeAngle);
        double level = std::abs(rx) < half && std::abs(ry) < half ? kEdgeDark : kEdgeLight;
        return {level, level, level};
    }
    if (u >= kRampLeft && u < kRampRight && v >= kRampTop && v < kRampBottom) {
        double level = displayToLinear(255.0 * (u - kRampLeft) / (kRampRight - kRampLeft));
        return {level, level, level};
    }
    if (u >= kRampLeft && u < kRampRight && v >= kStepsTop && v < kStepsBottom) {
        int step =
            std::min(static_cast<int>((u - kRampLeft) / (kRampRight - kRampLeft) * kGreySteps),
                     kGreySteps - 1);
        double level = displayToLinear(255.0 * step / (kGreySteps - 1));
        return {level, level, level};
    }
    return wallAt(x, y, wall);
}

// The chart averaged over a pixel (2 x 2 samples), so edges are not aliased.
Rgb chartOverPixel(double x, double y, double stepX, double stepY, double fullWidth,
                   double fullHeight, const Rgb& wall) {
    Rgb sum{0, 0, 0};
    for (double oy : {0.25, 0.75}) {
        for (double ox : {0.25, 0.75}) {
            Rgb c = chartAt(x + ox * stepX, y + oy * stepY, fullWidth, fullHeight, wall);
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
        }
    }
    return {sum.r / 4, sum.g / 4, sum.b / 4};
}

// The Bayer colour at (x, y): 0 R, 1 G on red rows, 2 G on blue rows, 3 B.
uint8_t bayerChannel(uint32_t x, uint32_t y, int phase) {
    uint32_t cx = (x + static_cast<uint32_t>(phase & 1)) & 1;
    uint32_t cy = (y + static_cast<uint32_t>((phase >> 1) & 1)) & 1;
    static constexpr uint8_t kPattern[2][2] = {{1, 0}, {3, 2}}; // G R / B G
    return kPattern[cy][cx];
}

} // namespace

const std::vector<PatchColour>& colourChartPatches() {
    // Never destroyed: a board renders frames for the threads that grab them up to the moment
    // their owner ends them, which may come after this static's destructor in a process's exit.
    static const std::vector<PatchColour>* const patches = [] {
        auto* list = new std::vector<PatchColour>;
        for (const auto& p : kPatchDisplayValues) {
            list->push_back({displayToLinear(p[0]), displayToLinear(p[1]), displayToLinear(p[2])});
        }
        return list;
    }();
    return *patches;
}

ChartRect colourChartPatchRect(int index) {
    int row = index / kChartColumns;
    int column = index % kChartColumns;
    double cellW = (kChartRight - kChartLeft) / kChartColumns;
    double cellH = (kChartBottom - kChartTop) / kChartRows;
    double margin = (1.0 - kPatchFill) / 2;
    return {kChartLeft + (column + margin) * cellW, kChartTop + (row + margin) * cellH,
            kChartLeft + (column + 1 - margin) * cellW, kChartTop + (row + 1 - margin) * cellH};
}

SceneRenderer::SceneRenderer(uint64_t seed) : seed_(seed) {
    uint64_t state = seed_ ^ 0x5EED0000ull;
    noiseTable_.resize(kNoiseTableSize);
    for (float& n : noiseTable_) {
        n = static_cast<float>(normal(state));
    }
    gammaTable_.resize(4096);
    for (size_t i = 0; i < gammaTable_.size(); ++i) {
        double c = static_cast<double>(i) / 4095.0;
        double encoded = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        gammaTable_[i] = static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
    }
}

namespace {

// The output line that shows what an unmirrored read-out puts at `line`: a mirrored one reads
// its image lines (those after the dark ones) in the other order. It is its own inverse.
uint32_t mirroredLine(bool mirror, uint32_t darkCount, uint32_t size, uint32_t line) {
    if (!mirror || line < darkCount || line >= size) {
        return line;
    }
    return size - 1 - (line - darkCount);
}

} // namespace

void SceneRenderer::prepare(const SceneGeometry& g) {
    geometry_ = g;
    prepared_ = true;
    size_t pixels = static_cast<size_t>(g.width) * g.height;
    uint64_t state = seed_;
    uint32_t imageColumns = g.width > g.darkColumns ? g.width - g.darkColumns : 1;
    uint32_t imageRows = g.height > g.darkRows ? g.height - g.darkRows : 1;
    double stepX = g.arrayWidth / imageColumns;
    double stepY = g.arrayHeight / imageRows;
    // A flat field reflects so much that its centre lands at the chosen level.
    const double flatReflectance = content_.level * kWhiteReflectance / kWhiteLevel;
    const Rgb wall{kBackground * g.wallRed, kBackground, kBackground * g.wallBlue};

    response_.assign(g.ycbcr ? pixels * 3 : pixels, 0.0f);
    channel_.assign(g.ycbcr ? 0 : pixels, 0);
    darkOffset_.assign(g.ycbcr ? 0 : pixels, 0.0f);
    double codeScale = std::ldexp(1.0, static_cast<int>(g.sampleBits) - 10);
    std::vector<float> columnOffset(g.width);
    for (float& c : columnOffset) {
        c = static_cast<float>(normal(state) * noise_.column * codeScale);
    }
    // Row offsets come from a stream of their own, so that the draws of the other terms (and the
    // defect places that continue them) stay as they were without row offsets.
    std::vector<float> rowOffset(g.height, 0.0f);
    if (noise_.row != 0) {
        uint64_t rowState = seed_ ^ 0x0FF5E7C0FF5E7ull;
        for (float& r : rowOffset) {
            r = static_cast<float>(normal(rowState) * noise_.row * codeScale);
        }
    }
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            size_t i = static_cast<size_t>(y) * g.width + x;
            const uint32_t sx = mirroredLine(g.mirrorColumns, g.darkColumns, g.width, x);
            const uint32_t sy = mirroredLine(g.mirrorRows, g.darkRows, g.height, y);
            double ax = g.arrayLeft + (static_cast<double>(sx) - g.darkColumns) * stepX;
            double ay = g.arrayTop + (static_cast<double>(sy) - g.darkRows) * stepY;
            bool dark = x < g.darkColumns || y < g.darkRows || ax < g.opticalBlackLeft ||
                        ay < g.opticalBlackTop;
            Rgb c = dark ? Rgb{0, 0, 0}
                    : content_.flat
                        ? Rgb{flatReflectance, flatReflectance, flatReflectance}
                        : chartOverPixel(ax, ay, stepX, stepY, g.fullWidth, g.fullHeight, wall);
            double light = content_.flat && !content_.vignetting
                               ? 1.0
                               : lensVignetting(g, ax + stepX / 2, ay + stepY / 2);
            double prnu = 1.0 + noise_.responseSpread * normal(state);
            double scale = light * prnu * kWhiteLevel / kWhiteReflectance;
            if (g.ycbcr) {
                response_[i * 3] = static_cast<float>(c.r * scale);
                response_[i * 3 + 1] = static_cast<float>(c.g * scale);
                response_[i * 3 + 2] = static_cast<float>(c.b * scale);
            } else {
                uint8_t ch = bayerChannel(x, y, g.bayerPhase);
                channel_[i] = ch;
                double reflectance = ch == 0 ? c.r : ch == 3 ? c.b : c.g;
                response_[i] = static_cast<float>(reflectance * scale);
                darkOffset_[i] = columnOffset[x] + rowOffset[y] +
                                 static_cast<float>(normal(state) * noise_.pixel * codeScale);
            }
        }
    }
    if (!g.ycbcr) {
        for (const DefectPixel& defect : defects_) {
            if (std::optional<FramePixel> at = framePixelOf(g, defect.column, defect.row)) {
                // Hot pixels saturate, cold ones stay black.
                response_[static_cast<size_t>(at->y) * g.width + at->x] = defect.hot ? 4.0f : 0.0f;
            }
        }
    }
}

double lensVignetting(const SceneGeometry& g, double arrayX, double arrayY) {
    const double centreX = g.fullWidth / 2, centreY = g.fullHeight / 2;
    const double dx = arrayX - centreX, dy = arrayY - centreY;
    return 1.0 - kVignetting * (dx * dx + dy * dy) / (centreX * centreX + centreY * centreY);
}

double SceneRenderer::noiseTableVariance() const {
    double sum = 0, squares = 0;
    for (float n : noiseTable_)
        sum += n;
    const double mean = sum / static_cast<double>(noiseTable_.size());
    for (float n : noiseTable_)
        squares += (n - mean) * (n - mean);
    return squares / static_cast<double>(noiseTable_.size());
}

void SceneRenderer::setContent(const SceneContent& content) {
    if (content == content_)
        return;
    content_ = content;
    prepared_ = false;
}

void SceneRenderer::setNoise(const NoiseTerms& noise) {
    if (noise == noise_)
        return;
    noise_ = noise;
    prepared_ = false;
}

void SceneRenderer::setDefects(std::vector<DefectPixel> defects) {
    defects_ = std::move(defects);
    prepared_ = false;
}

namespace {

// The skip factor of one direction: the array pitch of one output pixel, whole.
uint32_t skipOf(double arraySize, uint32_t size, uint32_t darkCount) {
    const uint32_t image = size > darkCount ? size - darkCount : 1;
    return static_cast<uint32_t>(std::max(1l, std::lround(arraySize / image)));
}

// An array line (column or row) seen from the window start: two of every 2f lines are read.
std::optional<uint32_t> outputLineOf(double arrayStart, uint32_t skip, uint32_t darkCount,
                                     uint32_t size, uint32_t line) {
    const long offset = static_cast<long>(line) - std::lround(arrayStart);
    if (offset < 0)
        return std::nullopt;
    const auto period = static_cast<long>(2 * skip);
    if (offset % period >= 2)
        return std::nullopt;
    const long output = (offset / period) * 2 + offset % period + static_cast<long>(darkCount);
    if (output >= static_cast<long>(size))
        return std::nullopt;
    return static_cast<uint32_t>(output);
}

uint32_t arrayLineOf(double arrayStart, uint32_t skip, uint32_t darkCount, uint32_t output) {
    const uint32_t inImage = output > darkCount ? output - darkCount : 0;
    return static_cast<uint32_t>(std::lround(arrayStart)) + (inImage / 2) * 2 * skip + inImage % 2;
}

} // namespace

std::optional<FramePixel> framePixelOf(const SceneGeometry& g, uint32_t column, uint32_t row) {
    if (g.ycbcr) {
        // The colour pipe scales its part of the array to the picture.
        const double x = std::floor((column - g.arrayLeft) * g.width / g.arrayWidth);
        const double y = std::floor((row - g.arrayTop) * g.height / g.arrayHeight);
        if (x < 0 || y < 0 || x >= g.width || y >= g.height)
            return std::nullopt;
        return FramePixel{mirroredLine(g.mirrorColumns, 0, g.width, static_cast<uint32_t>(x)),
                          mirroredLine(g.mirrorRows, 0, g.height, static_cast<uint32_t>(y))};
    }
    const std::optional<uint32_t> x = outputLineOf(
        g.arrayLeft, skipOf(g.arrayWidth, g.width, g.darkColumns), g.darkColumns, g.width, column);
    const std::optional<uint32_t> y = outputLineOf(
        g.arrayTop, skipOf(g.arrayHeight, g.height, g.darkRows), g.darkRows, g.height, row);
    if (!x || !y)
        return std::nullopt;
    return FramePixel{mirroredLine(g.mirrorColumns, g.darkColumns, g.width, *x),
                      mirroredLine(g.mirrorRows, g.darkRows, g.height, *y)};
}

DefectPixel arrayPixelOf(const SceneGeometry& g, uint32_t x, uint32_t y) {
    DefectPixel pixel;
    x = mirroredLine(g.mirrorColumns, g.ycbcr ? 0 : g.darkColumns, g.width, x);
    y = mirroredLine(g.mirrorRows, g.ycbcr ? 0 : g.darkRows, g.height, y);
    if (g.ycbcr) {
        // The array pixel nearest the middle of the picture pixel.
        pixel.column = static_cast<uint32_t>(
            std::lround(g.arrayLeft + (x + 0.5) * g.arrayWidth / std::max(g.width, 1u) - 0.5));
        pixel.row = static_cast<uint32_t>(
            std::lround(g.arrayTop + (y + 0.5) * g.arrayHeight / std::max(g.height, 1u) - 0.5));
        return pixel;
    }
    pixel.column =
        arrayLineOf(g.arrayLeft, skipOf(g.arrayWidth, g.width, g.darkColumns), g.darkColumns, x);
    pixel.row = arrayLineOf(g.arrayTop, skipOf(g.arrayHeight, g.height, g.darkRows), g.darkRows, y);
    return pixel;
}

std::vector<DefectPixel> randomDefectPixels(const SceneGeometry& g, uint64_t seed) {
    std::vector<DefectPixel> defects;
    const uint64_t pixels = uint64_t{g.width} * g.height;
    if (pixels == 0)
        return defects;
    // The draws continue the seed's stream where the preparation of this frame leaves it (one
    // normal deviate, two draws, per column and two per sample), so the power-up frame keeps the
    // defects this sensor always had; a place on the border, in the dark pixels or next to
    // another is drawn again.
    uint64_t state = seed + (2 * uint64_t{g.width} + 4 * pixels) * 0x9E3779B97F4A7C15ull;
    std::vector<FramePixel> placed;
    int hot = 0, cold = 0;
    // Tries are bounded: a frame too small for all of them gets fewer.
    for (int attempt = 0; attempt < 10000 && hot + cold < 2 * kDefectPixels; ++attempt) {
        const uint64_t index = splitmix(state) % pixels;
        const FramePixel at{static_cast<uint32_t>(index % g.width),
                            static_cast<uint32_t>(index / g.width)};
        const bool inside = at.x >= g.darkColumns + kDefectBorder &&
                            at.y >= g.darkRows + kDefectBorder && at.x + kDefectBorder < g.width &&
                            at.y + kDefectBorder < g.height;
        const bool alone = std::none_of(placed.begin(), placed.end(), [&](const FramePixel& p) {
            const uint32_t dx = at.x > p.x ? at.x - p.x : p.x - at.x;
            const uint32_t dy = at.y > p.y ? at.y - p.y : p.y - at.y;
            return dx < kDefectSpacing && dy < kDefectSpacing;
        });
        if (!inside || !alone)
            continue;
        DefectPixel defect = arrayPixelOf(g, at.x, at.y);
        defect.hot = hot < kDefectPixels;
        ++(defect.hot ? hot : cold);
        placed.push_back(at);
        defects.push_back(defect);
    }
    return defects;
}

void SceneRenderer::render(const SceneGeometry& g, const SceneExposure& exposure,
                           uint32_t frameNumber, std::vector<uint16_t>& out,
                           const OnChipColour* colour) {
    if (!prepared_ || !(g == geometry_)) {
        prepare(g);
    }
    size_t pixels = static_cast<size_t>(g.width) * g.height;
    uint64_t frameState = seed_ * 0x2545F4914F6CDD1Dull + frameNumber;
    uint32_t rng = static_cast<uint32_t>(splitmix(frameState)) | 1u;
    const float* noise = noiseTable_.data();
    auto nextNoise = [&rng, noise]() {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return noise[rng >> 16];
    };

    if (!g.ycbcr) {
        out.resize(pixels);
        float maxCode = static_cast<float>((1u << g.sampleBits) - 1);
        float codeScale = static_cast<float>(std::ldexp(1.0, static_cast<int>(g.sampleBits) - 10));
        const float baseBlack = static_cast<float>(exposure.black);
        const float blacks[4] = {baseBlack + static_cast<float>(exposure.blackOffset[0]),
                                 baseBlack + static_cast<float>(exposure.blackOffset[1]),
                                 baseBlack + static_cast<float>(exposure.blackOffset[2]),
                                 baseBlack + static_cast<float>(exposure.blackOffset[3])};
        float readNoiseSquared =
            static_cast<float>(noise_.read * noise_.read) * codeScale * codeScale;
        float shotFactor = static_cast<float>(noise_.shot) * codeScale;
        float gains[4] = {static_cast<float>(exposure.red) * maxCode,
                          static_cast<float>(exposure.green1) * maxCode,
                          static_cast<float>(exposure.green2) * maxCode,
                          static_cast<float>(exposure.blue) * maxCode};
        const float* response = response_.data();
        const uint8_t* channel = channel_.data();
        const float* darkOffset = darkOffset_.data();
        uint16_t* dst = out.data();
        for (size_t i = 0; i < pixels; ++i) {
            float signal = response[i] * gains[channel[i]];
            float sigma = std::sqrt(readNoiseSquared + shotFactor * signal);
            float v = blacks[channel[i]] + darkOffset[i] + signal + sigma * nextNoise();
            v = std::clamp(v, 0.0f, maxCode);
            dst[i] = static_cast<uint16_t>(v + 0.5f);
        }
        return;
    }

    out.resize(pixels * 2);
    // Never destroyed, as the colour chart above.
    static const OnChipColour& kDefaults = *new OnChipColour;
    const OnChipColour& stage = colour != nullptr ? *colour : kDefaults;
    const bool factory = stage.curve.size() < 4096;
    // Luma and chroma weights x 256: studio levels after the factory curve, full swing after a
    // loaded one (whose levels are the luma's own).
    static constexpr int kStudio[9] = {66, 129, 25, -38, -74, 112, 112, -94, -18};
    static constexpr int kFullSwing[9] = {77, 150, 29, -43, -85, 128, 128, -107, -21};
    const int* w = factory ? kStudio : kFullSwing;
    const uint8_t* curve = factory ? gammaTable_.data() : stage.curve.data();
    const int lower = std::clamp(stage.lumaLower, 0, 255);
    const int upper = std::clamp(stage.lumaUpper, lower, 255);
    const int offset = stage.lumaOffset;
    const int saturation = stage.monochrome ? 0 : stage.saturation;
    float gains[3] = {static_cast<float>(exposure.red),
                      static_cast<float>((exposure.green1 + exposure.green2) / 2),
                      static_cast<float>(exposure.blue)};
    const float* m = stage.matrix.data();
    const float* response = response_.data();
    // The chip's colours are read from raw samples: each colour of each pixel carries their
    // temporal noise (read and shot noise in codes of a 10-bit sample) before the stage mixes and
    // codes it, so the luma and the chroma carry what the stage makes of it. A pixel's three
    // colours go through the stage side by side in the lanes of one vector (the fourth is idle).
    constexpr float kRawFullScale = 1023.0f;
    const __m128 gain4 = _mm_setr_ps(gains[0], gains[1], gains[2], 0.0f);
    const __m128 readSquared = _mm_set1_ps(static_cast<float>(noise_.read * noise_.read) /
                                           (kRawFullScale * kRawFullScale));
    const __m128 shotPerLight = _mm_set1_ps(static_cast<float>(noise_.shot) / kRawFullScale);
    const __m128 column[3] = {_mm_setr_ps(m[0], m[3], m[6], 0.0f),
                              _mm_setr_ps(m[1], m[4], m[7], 0.0f),
                              _mm_setr_ps(m[2], m[5], m[8], 0.0f)};
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 curveSteps = _mm_set1_ps(4095.0f), half = _mm_set1_ps(0.5f);
    // A stream of draws per colour, each draw's halves for the two pixels of a pair: three
    // independent streams step together where one stream would step six times in a row.
    uint32_t streams[3];
    for (uint32_t& stream : streams) {
        stream = static_cast<uint32_t>(splitmix(frameState)) | 1u;
    }
    uint32_t draws[3];
    auto drawPair = [&] {
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t& x = streams[k];
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            draws[k] = x;
        }
    };
    auto encode = [&](size_t pixel, int shift, int(&c)[3]) {
        const float* p = response + pixel * 3;
        const __m128 light = _mm_mul_ps(_mm_setr_ps(p[0], p[1], p[2], 0.0f), gain4);
        // Light is never negative.
        const __m128 deviation =
            _mm_sqrt_ps(_mm_add_ps(readSquared, _mm_mul_ps(shotPerLight, light)));
        const __m128 deviates =
            _mm_setr_ps(noise[(draws[0] >> shift) & 0xFFFFu], noise[(draws[1] >> shift) & 0xFFFFu],
                        noise[(draws[2] >> shift) & 0xFFFFu], 0.0f);
        const __m128 v = _mm_add_ps(light, _mm_mul_ps(deviation, deviates));
        __m128 mixed = _mm_mul_ps(column[0], _mm_shuffle_ps(v, v, 0x00));
        mixed = _mm_add_ps(mixed, _mm_mul_ps(column[1], _mm_shuffle_ps(v, v, 0x55)));
        mixed = _mm_add_ps(mixed, _mm_mul_ps(column[2], _mm_shuffle_ps(v, v, 0xAA)));
        mixed = _mm_min_ps(_mm_max_ps(mixed, zero), one);
        const __m128i step = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(mixed, curveSteps), half));
        c[0] = curve[_mm_cvtsi128_si32(step)];
        c[1] = curve[_mm_cvtsi128_si32(_mm_shuffle_epi32(step, 0x55))];
        c[2] = curve[_mm_cvtsi128_si32(_mm_shuffle_epi32(step, 0xAA))];
    };
    auto chroma = [saturation](int weighted) {
        return std::clamp((((weighted + 128) >> 8) * saturation >> 8) + 128, 0, 255);
    };
    uint16_t* dst = out.data();
    for (size_t pair = 0; pair + 1 < pixels + 1; pair += 2) {
        size_t second = std::min(pair + 1, pixels - 1);
        int c0[3], c1[3];
        drawPair();
        encode(pair, 16, c0);
        encode(second, 0, c1);
        int y0 = ((w[0] * c0[0] + w[1] * c0[1] + w[2] * c0[2] + 128) >> 8) + offset;
        int y1 = ((w[0] * c1[0] + w[1] * c1[1] + w[2] * c1[2] + 128) >> 8) + offset;
        int r = (c0[0] + c1[0]) / 2, gr = (c0[1] + c1[1]) / 2, b = (c0[2] + c1[2]) / 2;
        int cb = chroma(w[3] * r + w[4] * gr + w[5] * b);
        int cr = chroma(w[6] * r + w[7] * gr + w[8] * b);
        y0 = std::clamp(y0, lower, upper);
        y1 = std::clamp(y1, lower, upper);
        dst[pair * 2] = static_cast<uint16_t>(cb);
        dst[pair * 2 + 1] = static_cast<uint16_t>(y0);
        if (pair + 1 < pixels) {
            dst[pair * 2 + 2] = static_cast<uint16_t>(cr);
            dst[pair * 2 + 3] = static_cast<uint16_t>(y1);
        }
    }
}

} // namespace zi::sim
