// The Bayer demosaic engines: known images mosaicked in all four Bayer phases come back as the
// text says, the raw views are pure rearrangements, the quality modes beat bilinear on sharp
// colour edges, the colour stages saturate instead of wrapping, and the vector forms give the
// scalar results bit for bit on every path (SSE2, and AVX2 and the AVX-512 colour stage where the
// processor has them).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/demosaic.h"
#include "imaging/demosaic_stages.h"
#include "imaging/zip_ccorrect.h"
#include "zidlib.h"

using namespace imaging;

namespace {

using Rgb = std::array<int, 3>;
using Image = std::function<Rgb(int x, int y)>;

// X and Y offset of the frame within the sensor's G R / B G pattern.
struct Phase {
    int x, y;
};
constexpr Phase kPhases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// 0 red, 1 green, 2 blue of the sample at frame position (x, y).
int SampleColour(Phase p, int x, int y) {
    const int sx = x + p.x, sy = y + p.y;
    if ((sy & 1) == 0)
        return (sx & 1) ? 0 : 1;
    return (sx & 1) ? 1 : 2;
}
bool SensorRowEven(Phase p, int y) {
    return ((y + p.y) & 1) == 0;
}

int Stride(int w) {
    return (w + 7) & ~7;
}

std::vector<int16_t> Mosaic(int w, int h, Phase p, const Image& image) {
    std::vector<int16_t> frame(static_cast<size_t>(Stride(w)) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            frame[static_cast<size_t>(y) * Stride(w) + x] =
                static_cast<int16_t>(image(x, y)[static_cast<size_t>(SampleColour(p, x, y))]);
        }
    }
    return frame;
}

struct Options {
    CZipCCorrect* colorCorrect = nullptr;
    int aperture = 0; // 0: off
};

struct Result {
    int w, h;
    uint32_t outputType;
    std::vector<uint8_t> bytes;

    // Sample values back from 48-bit output without a gamma table.
    Rgb At(int x, int y) const {
        const uint16_t* px =
            reinterpret_cast<const uint16_t*>(bytes.data()) + (static_cast<size_t>(y) * w + x) * 3;
        return {px[0] >> 4, px[1] >> 4, px[2] >> 4};
    }
    const uint8_t* Pixel32(int x, int y) const {
        return &bytes[(static_cast<size_t>(y) * w + x) * 4];
    }
};

Result Demosaic(const std::vector<int16_t>& frame, int w, int h, Phase p, int mode,
                uint32_t outputType = ZI_RGB48, Options options = {},
                SimdPath path = SimdPath::Vector) {
    ImageInfo input{ZI_BAYER_S12, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    ImageInfo output{outputType, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    BayerContext context;
    context.inputInfo = &input;
    context.greenFirst = p.x == p.y;
    context.blueRowFirst = p.y != 0;
    context.colorCorrect = options.colorCorrect;
    context.colorCorrectEnable = options.colorCorrect != nullptr;
    context.apertureEnable = options.aperture != 0;
    context.aperture = options.aperture;
    Result run{w, h, outputType, {}};
    run.bytes.assign(static_cast<size_t>(w) * h * (outputType == ZI_RGB48 ? 6 : 4), 0xCD);
    imaging::Demosaic(&context, &input, frame.data(), &output, run.bytes.data(), mode, path);
    return run;
}

// The scalar reference and every vector path the processor runs (AVX2 only where present: a
// request for it elsewhere would fall back to SSE2 and compare nothing new).
std::vector<SimdPath> AllPaths() {
    std::vector<SimdPath> paths{SimdPath::Scalar, SimdPath::SSE2};
    if (zi::simd::CpuHasAvx2())
        paths.push_back(SimdPath::AVX2);
    return paths;
}

const char* PathName(SimdPath path) {
    switch (path) {
    case SimdPath::Scalar:
        return "scalar";
    case SimdPath::SSE2:
        return "SSE2";
    case SimdPath::AVX2:
        return "AVX2";
    default:
        return "vector";
    }
}

std::string Where(Phase p, int mode, int x, int y) {
    return "phase (" + std::to_string(p.x) + "," + std::to_string(p.y) + ") mode " +
           std::to_string(mode) + " at (" + std::to_string(x) + "," + std::to_string(y) + ")";
}

} // namespace

TEST(Demosaic, LinearRampsComeBackExactInTheInterior) {
    const int w = 40, h = 30;
    const Image ramp = [](int x, int y) {
        return Rgb{100 + 7 * x + 3 * y, 2000 - 5 * x + 11 * y, 50 + 9 * x + 9 * y};
    };
    for (Phase p : kPhases) {
        const Result run = Demosaic(Mosaic(w, h, p, ramp), w, h, p, kDemosaicFastLinear);
        for (int y = 1; y < h - 1; ++y) {
            for (int x = 1; x < w - 1; ++x)
                ASSERT_EQ(run.At(x, y), ramp(x, y)) << Where(p, 0, x, y);
        }
    }
}

// The layout the converters read a frame with, as the pattern flags of a context say: the colour
// of each sample in all four phases.
TEST(Demosaic, LayoutNamesTheColourOfEverySample) {
    for (Phase p : kPhases) {
        const BayerLayout layout{p.x == p.y, p.y != 0};
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(BayerColourAt(layout, uint32_t(x), uint32_t(y)), SampleColour(p, x, y))
                    << Where(p, 0, x, y);
        }
    }
}

TEST(Demosaic, UniformColoursEverywhere) {
    const Rgb colours[] = {
        {1000, 1000, 1000}, {3000, 1500, 200}, {0, 4095, 17}, {-100, -100, -100}};
    for (int w : {16, 17}) {
        for (int h : {9, 10}) {
            for (const Rgb& colour : colours) {
                const Image flat = [colour](int, int) { return colour; };
                for (Phase p : kPhases) {
                    const auto frame = Mosaic(w, h, p, flat);
                    for (int mode : {kDemosaicFastLinear, kDemosaicPatternRecognition,
                                     kDemosaicLarochePrescott}) {
                        const Result run = Demosaic(frame, w, h, p, mode);
                        const Result bytes = Demosaic(frame, w, h, p, mode, ZI_RGB32);
                        for (int y = 0; y < h; ++y) {
                            for (int x = 0; x < w; ++x) {
                                const Rgb expected = {std::clamp(colour[0], 0, 4095),
                                                      std::clamp(colour[1], 0, 4095),
                                                      std::clamp(colour[2], 0, 4095)};
                                ASSERT_EQ(run.At(x, y), expected) << Where(p, mode, x, y);
                                const uint8_t* px = bytes.Pixel32(x, y);
                                ASSERT_EQ(px[2], expected[0] >> 4);
                                ASSERT_EQ(px[1], expected[1] >> 4);
                                ASSERT_EQ(px[0], expected[2] >> 4);
                            }
                        }
                    }
                }
            }
        }
    }
    // The grey frame of 1000 shows as 62 in every byte.
    const auto grey = Mosaic(8, 4, {0, 0}, [](int, int) { return Rgb{1000, 1000, 1000}; });
    const Result run = Demosaic(grey, 8, 4, {0, 0}, kDemosaicFastLinear, ZI_RGB32);
    EXPECT_EQ(run.Pixel32(7, 3)[0], 62);
    EXPECT_EQ(run.Pixel32(7, 3)[3], 0);
}

// Every raw view only moves samples: a frame whose samples encode their own coordinates shows
// each sample where the view puts it and nothing else.
TEST(Demosaic, RawViewsAreRearrangements) {
    const auto code = [](int x, int y) { return 1 + (x * 37 + y * 101) % 4000; };
    for (int w : {11, 12}) {
        for (int h : {5, 6}) {
            for (Phase p : kPhases) {
                std::vector<int16_t> frame(static_cast<size_t>(Stride(w)) * h, 0);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x)
                        frame[static_cast<size_t>(y) * Stride(w) + x] =
                            static_cast<int16_t>(code(x, y));
                }
                for (int mode = kDemosaicGrayscale; mode <= kDemosaicBlue; ++mode) {
                    const Result run = Demosaic(frame, w, h, p, mode);
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x) {
                            const int v = code(x, y);
                            const int colour = SampleColour(p, x, y);
                            Rgb expected{0, 0, 0};
                            switch (mode) {
                            case kDemosaicGrayscale:
                                expected = {v, v, v};
                                break;
                            case kDemosaicColor:
                                expected[static_cast<size_t>(colour)] = v;
                                break;
                            case kDemosaicGreen:
                                if (colour == 1)
                                    expected[1] = v;
                                break;
                            case kDemosaicGreen1:
                                if (colour == 1 && SensorRowEven(p, y))
                                    expected[1] = v;
                                break;
                            case kDemosaicGreen2:
                                if (colour == 1 && !SensorRowEven(p, y))
                                    expected[1] = v;
                                break;
                            case kDemosaicRed:
                                if (colour == 0)
                                    expected[0] = v;
                                break;
                            case kDemosaicBlue:
                                if (colour == 2)
                                    expected[2] = v;
                                break;
                            default:
                                break;
                            }
                            if (mode == kDemosaicTiled) {
                                // Even columns to the left half, odd ones to the right; even rows
                                // to the top half, odd rows below.
                                const int tx = (x & 1) ? (w + 1) / 2 + x / 2 : x / 2;
                                const int ty = (y & 1) ? (h + 1) / 2 + y / 2 : y / 2;
                                ASSERT_EQ(run.At(tx, ty), (Rgb{v, v, v})) << Where(p, mode, x, y);
                            } else {
                                ASSERT_EQ(run.At(x, y), expected) << Where(p, mode, x, y);
                            }
                        }
                    }
                }
            }
        }
    }
}

// The quality modes exist for sharp colour edges: against the true image they err less than
// bilinear interpolation, in every phase.
TEST(Demosaic, QualityModesBeatBilinearOnSharpEdges) {
    const int w = 96, h = 80;
    // Colour blocks of different hue and brightness meeting at vertical, horizontal and
    // diagonal edges.
    const Rgb palette[] = {{2400, 1800, 1200}, {1200, 2000, 2600}, {3000, 2600, 1400},
                           {800, 900, 700},    {3600, 3500, 3300}, {1500, 1000, 1800}};
    const Image edges = [&palette](int x, int y) {
        int index = (x < 40 ? 0 : 1) + (y < 30 ? 0 : 2);
        if (x + y > 110)
            index = 4;
        if (x - y > 50)
            index = 5;
        return palette[index];
    };
    for (Phase p : kPhases) {
        const auto frame = Mosaic(w, h, p, edges);
        double error[11] = {};
        for (int mode :
             {kDemosaicFastLinear, kDemosaicPatternRecognition, kDemosaicLarochePrescott}) {
            const Result run = Demosaic(frame, w, h, p, mode);
            for (int y = 2; y < h - 2; ++y) {
                for (int x = 2; x < w - 2; ++x) {
                    const Rgb got = run.At(x, y), truth = edges(x, y);
                    for (int c = 0; c < 3; ++c)
                        error[mode] += std::pow(
                            got[static_cast<size_t>(c)] - truth[static_cast<size_t>(c)], 2);
                }
            }
        }
        EXPECT_LT(error[kDemosaicPatternRecognition], error[kDemosaicFastLinear]) << p.x << p.y;
        EXPECT_LT(error[kDemosaicLarochePrescott], error[kDemosaicFastLinear]) << p.x << p.y;
    }
}

// Padded lines for the green estimates: five rows r-2 .. r+2, each given as values at columns
// x-2 .. x+2 around a non-green column x = 4 of a row that begins with green (parity 0).
TEST(DemosaicGreen, EstimatesAtOneSample) {
    struct Case {
        const char* name;
        bool patternRecognition;
        int rows[5][5]; // rows r-2 .. r+2, columns x-2 .. x+2
        int expected;
    };
    const Case cases[] = {
        // Gradient choice: equal horizontal and vertical gradients average H and V.
        {"gradient equal",
         false,
         {{0, 0, 50, 0, 0},
          {0, 0, 20, 0, 0},
          {50, 40, 100, 60, 50},
          {0, 0, 80, 0, 0},
          {0, 0, 50, 0, 0}},
         (((40 + 60) >> 1) + ((20 + 80) >> 1)) >> 1},
        // Gradient choice: flat row, steep column: horizontal wins.
        {"gradient horizontal",
         false,
         {{0, 0, 400, 0, 0},
          {0, 0, 20, 0, 0},
          {100, 40, 100, 60, 100},
          {0, 0, 80, 0, 0},
          {0, 0, 400, 0, 0}},
         50},
        // Pattern recognition: N = W = 100, E = S = 0 is a corner (mask 3); clamped to [lo, hi].
        {"corner",
         true,
         {{0, 0, 0, 90, 0},
          {0, 0, 100, 0, 30},
          {0, 100, 70, 0, 0},
          {30, 0, 0, 0, 0},
          {0, 40, 0, 0, 0}},
         // lo = 0, hi = 100, v = (a2[x+1] 90 + a1[x+2] 30 + b1[x-2] 30 + b2[x-1] 40 + 2) >> 2 = 48
         100 - 48},
        {"corner clamped",
         true,
         {{0, 0, 0, 0, 0}, {0, 0, 100, 0, 0}, {0, 100, 70, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
         100},
        // All four equal: N.
        {"flat",
         true,
         {{9, 9, 9, 9, 9}, {9, 9, 77, 9, 9}, {9, 77, 5, 77, 9}, {9, 9, 77, 9, 9}, {9, 9, 9, 9, 9}},
         77},
        // One neighbour above the mean: an edge, (lo + hi) >> 1 = (10 + 10) >> 1.
        {"edge",
         true,
         {{0, 0, 0, 0, 0}, {0, 0, 90, 0, 0}, {0, 10, 0, 10, 0}, {0, 0, 10, 0, 0}, {0, 0, 0, 0, 0}},
         10},
        // A vertical stripe (W and E above the mean): 2m - v clamped to [lo, hi].
        {"stripe",
         true,
         {{0, 0, 0, 0, 0}, {0, 0, 10, 0, 0}, {0, 90, 0, 90, 0}, {0, 0, 10, 0, 0}, {0, 0, 0, 0, 0}},
         // m = (10 + 90 + 90 + 10 + 2) >> 2 = 50, v = (0 + 4) >> 3 = 0, 2m - v = 100 -> hi = 90
         90},
    };
    const int w = 12, x = 5;
    for (const Case& k : cases) {
        std::vector<std::vector<int16_t>> store(
            5, std::vector<int16_t>(w + 2 * demosaic::kLineMargin, 0));
        const int16_t* rows[5];
        for (int r = 0; r < 5; ++r) {
            int16_t* line = store[static_cast<size_t>(r)].data() + demosaic::kLineMargin;
            for (int d = -2; d <= 2; ++d)
                line[x + d] = static_cast<int16_t>(k.rows[r][d + 2]);
            rows[r] = line;
        }
        for (SimdPath path : AllPaths()) {
            std::vector<int16_t> green(w + 2 * demosaic::kLineMargin, 0);
            demosaic::GreenLine(rows, w, 0, k.patternRecognition,
                                green.data() + demosaic::kLineMargin, path);
            EXPECT_EQ(green[demosaic::kLineMargin + x], k.expected) << k.name;
            EXPECT_EQ(green[demosaic::kLineMargin + x - 1], k.rows[2][1])
                << k.name; // green stays raw
        }
    }
}

// The matrix stage against double arithmetic: coefficients that 12 fraction bits hold exactly
// give the floor of the exact product, so within 1; large values saturate instead of wrapping.
TEST(DemosaicColourStage, MatrixAgainstDoubleAndSaturation) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> coefficient(-3 * 4096, 3 * 4096);
    std::uniform_int_distribution<int> sample(-4096, 4095);
    std::uniform_int_distribution<int> aperture(-300, 300);
    const int n = 37;
    for (int trial = 0; trial < 200; ++trial) {
        float m[9];
        for (float& v : m)
            v = static_cast<float>(coefficient(rng)) / 4096.0f;
        const CMatrixCC matrix(m);
        const demosaic::FixedMatrix fixed = demosaic::ToFixedMatrix(matrix);
        std::vector<int16_t> planes[3], a(n);
        for (auto& plane : planes) {
            plane.resize(n);
            for (auto& v : plane)
                v = static_cast<int16_t>(sample(rng));
        }
        for (auto& v : a)
            v = static_cast<int16_t>(aperture(rng));
        for (SimdPath path : AllPaths()) {
            std::vector<int16_t> out[3] = {planes[0], planes[1], planes[2]};
            demosaic::ColourMatrixRow(&fixed, out[0].data(), out[1].data(), out[2].data(), a.data(),
                                      n, path);
            for (int x = 0; x < n; ++x) {
                for (int i = 0; i < 3; ++i) {
                    double exact = a[static_cast<size_t>(x)];
                    for (int j = 0; j < 3; ++j)
                        exact += double{m[i * 3 + j]} * planes[j][static_cast<size_t>(x)];
                    exact = std::clamp(exact, -32768.0, 32767.0);
                    const int got = out[i][static_cast<size_t>(x)];
                    ASSERT_LE(got, exact + 1e-9);
                    ASSERT_GT(got, exact - 1.0);
                }
            }
        }
    }
    // Very bright and very dark against large coefficients: the ends of the 16-bit range.
    const CMatrixCC strong(7.9f, 7.9f, 7.9f, -7.9f, -7.9f, -7.9f, 7.9f, -7.9f, 0);
    const demosaic::FixedMatrix fixed = demosaic::ToFixedMatrix(strong);
    for (SimdPath path : AllPaths()) {
        std::vector<int16_t> r(8, 4095), g(8, 4095), b(8, 4095), a(8, 32000);
        demosaic::ColourMatrixRow(&fixed, r.data(), g.data(), b.data(), a.data(), 8, path);
        EXPECT_EQ(r[7], 32767);
        EXPECT_EQ(g[7], -32768 + 32000); // -3 x 7.9 x 4095 held at -32768 first
        EXPECT_EQ(b[7], 32000);          // 7.9 x 4095 - 7.9 x 4095 = 0, plus the aperture
    }
    // Coefficients of 8 and more keep their ratios with fewer fraction bits.
    const demosaic::FixedMatrix wide =
        demosaic::ToFixedMatrix(CMatrixCC(9.0f, -9.0f, 0.5f, 0, 1, 0, 0, 0, 1));
    EXPECT_EQ(wide.shift, 11);
    EXPECT_EQ(wide.k[0][0], 9 * 2048);
    EXPECT_EQ(wide.k[0][1], -9 * 2048);
    EXPECT_EQ(wide.k[0][2], 1024);
    EXPECT_EQ(demosaic::ToFixedMatrix(CMatrixCC()).shift, 12);
    EXPECT_EQ(demosaic::ToFixedMatrix(CMatrixCC()).k[1][1], 4096);
}

// Through the engine: bright values under a strong matrix, high saturation and the gamma table
// stay white, dark ones stay black; a strong aperture never turns the bright side of an edge
// darker or the dark side brighter.
TEST(DemosaicColourStage, NoWrapAround) {
    const int w = 32, h = 16;
    CZipCCorrect cc(nullptr, 1.0f, 4096, 0.6, 9, false);
    ASSERT_TRUE(cc.UpdateFinalCCM(CMatrixCC(7.9f, -3.0f, -3.0f, 0, 1, 0, -3.0f, -3.0f, 7.9f)));
    ASSERT_TRUE(cc.UpdateSat(3.0f));
    struct Case {
        Rgb colour;
        uint8_t expected[3]; // blue, green, red
    };
    const Case cases[] = {
        {{4095, 4095, 4095}, {255, 255, 255}},
        {{4095, 0, 0}, {0, 0, 255}}, // red far past the table's end, blue far below it
        {{0, 0, 4095}, {255, 0, 0}},
        {{-4000, -4000, -4000}, {0, 0, 0}}, // below the black level
    };
    for (const Case& k : cases) {
        for (Phase p : kPhases) {
            const auto frame = Mosaic(w, h, p, [&k](int, int) { return k.colour; });
            for (int mode : {kDemosaicFastLinear, kDemosaicPatternRecognition}) {
                const Result run = Demosaic(frame, w, h, p, mode, ZI_RGB32, {&cc, 0});
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* px = run.Pixel32(x, y);
                        ASSERT_EQ(px[0], k.expected[0]) << Where(p, mode, x, y);
                        ASSERT_EQ(px[1], k.expected[1]) << Where(p, mode, x, y);
                        ASSERT_EQ(px[2], k.expected[2]) << Where(p, mode, x, y);
                    }
                }
            }
        }
    }

    const Image edge = [](int x, int) { return x < 16 ? Rgb{0, 0, 0} : Rgb{4095, 4095, 4095}; };
    const auto frame = Mosaic(w, h, {0, 0}, edge);
    for (int mode : {kDemosaicFastLinear, kDemosaicLarochePrescott}) {
        const Result plain = Demosaic(frame, w, h, {0, 0}, mode, ZI_RGB32);
        for (int strength : {4, 127, 1000}) {
            const Result sharp = Demosaic(frame, w, h, {0, 0}, mode, ZI_RGB32, {nullptr, strength});
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        if (x < 16) {
                            ASSERT_LE(sharp.Pixel32(x, y)[c], plain.Pixel32(x, y)[c])
                                << x << "," << y;
                        } else {
                            ASSERT_GE(sharp.Pixel32(x, y)[c], plain.Pixel32(x, y)[c])
                                << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(DemosaicConverters, EntriesCheckTheirInput) {
    ASSERT_NE(BayerConvertFunction(10), nullptr);
    EXPECT_EQ(BayerConvertFunction(11), nullptr);
    const int w = 8, h = 4;
    const auto frame = Mosaic(w, h, {0, 0}, [](int, int) { return Rgb{1000, 1000, 1000}; });
    ImageInfo input{ZI_BAYER_S12, w, h};
    ImageInfo output{ZI_RGB32, w, h};
    BayerContext context;
    context.inputInfo = &input;
    std::vector<uint8_t> destination(w * h * 4, 0xAB);
    for (size_t i = 0; i < 11; ++i) {
        // Another input type, a missing input info, a different output size: nothing written.
        input.type = ZI_RGB32;
        BayerConvertFunction(i)(&context, &input, frame.data(), &output, destination.data());
        input.type = ZI_BAYER_S12;
        context.inputInfo = nullptr;
        BayerConvertFunction(i)(&context, &input, frame.data(), &output, destination.data());
        context.inputInfo = &input;
        ImageInfo larger{ZI_RGB32, w, h + 1};
        BayerConvertFunction(i)(&context, &input, frame.data(), &larger, destination.data());
        BayerConvertFunction(i)(nullptr, &input, frame.data(), &output, destination.data());
        BayerConvertFunction(i)(&context, &input, nullptr, &output, destination.data());
        for (uint8_t byte : destination)
            ASSERT_EQ(byte, 0xAB) << i;
    }
    BayerConvertFunction(2)(&context, &input, frame.data(), &output, destination.data());
    EXPECT_EQ(destination[0], 62);
    // Modes the quality engine does not know do nothing.
    std::vector<uint8_t> untouched(w * h * 4, 0x11);
    imaging::Demosaic(&context, &input, frame.data(), &output, untouched.data(), 11);
    imaging::Demosaic(&context, &input, frame.data(), &output, untouched.data(), -1);
    for (uint8_t byte : untouched)
        ASSERT_EQ(byte, 0x11);
}

// 8-bit gamma tables of every kind the colour stage must read as the scalar stage does: the
// pipeline's curves, and tables built to sit on either side of what the block form of
// CompactGamma takes (at most 4096 entries between the flat ends, each within a block of 16 equal
// to the one before or one above it). `blocks` is whether that form exists for the table.
struct TestTable {
    std::string name;
    std::vector<uint8_t> entries;
    int offset;
    bool blocks;
};

std::vector<uint8_t> CurveTable(double gamma, int knee) {
    const CZipCCorrect cc(nullptr, 1.0f, 4096, gamma, knee, false);
    const int size = (CZipCCorrect::kLowerMargin + 1 + CZipCCorrect::kUpperMargin) * cc.Levels();
    return {cc.GammaTable8(), cc.GammaTable8() + size};
}

// A slow rise from 0 to 255 over `count` entries whose first and last entries differ from their
// neighbours, so that all of them stay between the flat ends.
std::vector<uint8_t> SlowRise(int count) {
    std::vector<uint8_t> entries(static_cast<size_t>(count));
    for (int i = 1; i < count - 1; ++i)
        entries[static_cast<size_t>(i)] = static_cast<uint8_t>(1 + (i - 1) * 253 / (count - 3));
    entries.back() = 255;
    return entries;
}

std::vector<TestTable> TestTables() {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> random(5000), ramp(8 * 4096), blockJumps(1024),
        oneStepOfTwo = SlowRise(3000);
    for (auto& v : random)
        v = static_cast<uint8_t>(byte(rng));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(std::clamp<int>(static_cast<int>(i) / 16 - 700, 0, 255));
    // Rises of 1 within the blocks and of 2 from one block to the next.
    for (size_t i = 0; i < blockJumps.size(); ++i)
        blockJumps[i] = static_cast<uint8_t>(4 * (i / 16) + std::min<size_t>(i % 16, 2));
    oneStepOfTwo[1500] = static_cast<uint8_t>(oneStepOfTwo[1499] + 2);
    std::vector<uint8_t> falls = SlowRise(2000);
    falls[1001] = static_cast<uint8_t>(falls[1000] - 1);
    return {
        {"constant", std::vector<uint8_t>(300, 7), 100, true},
        {"random", random, 2000, false},
        {"tiny", {9, 1, 200, 3, 77}, 2, false},
        {"offset below", ramp, -5000, true},
        {"offset beyond", ramp, 40000, true},
        {"ramp", ramp, 12288, true},
        {"gamma 0.6 knee 9", CurveTable(0.6, 9), 12288, true},
        {"gamma 1.0 knee 0", CurveTable(1.0, 0), 12288, true},
        {"gamma 2.0 knee 127", CurveTable(2.0, 127), 12288, true},
        {"gamma 0.05 (steep toe)", CurveTable(0.05, 0), 12288, false},
        {"gamma 0.05 knee 255", CurveTable(0.05, 255), 12288, true},
        {"4096 entries", SlowRise(4096), 0, true},
        {"4097 entries", SlowRise(4097), 0, false},
        {"jumps between blocks", blockJumps, 300, true},
        {"one step of two", oneStepOfTwo, 1000, false},
        {"one fall", falls, 1000, false},
    };
}

// Which table the block form was built for, and that it gives every entry back.
TEST(DemosaicColourStage, BlockFormHoldsEveryEntry) {
    for (const TestTable& t : TestTables()) {
        demosaic::CompactGamma compact;
        compact.Build({t.entries.data(), t.offset, static_cast<int>(t.entries.size())});
        ASSERT_TRUE(compact.usable) << t.name;
        ASSERT_EQ(compact.blocks, t.blocks) << t.name;
        if (!compact.blocks)
            continue;
        for (int i = 0; i <= compact.last; ++i) {
            const size_t block = static_cast<size_t>(i >> 4);
            const unsigned rises = compact.blockRiseLow[block] | compact.blockRiseHigh[block] << 8;
            const unsigned upTo = (2u << (i & 15)) - 1;
            ASSERT_EQ(compact.blockBase[block] + std::popcount(rises & upTo),
                      int{compact.entries[static_cast<size_t>(i)]})
                << t.name << " entry " << i;
        }
    }
}

// The ways the colour stage runs here: the scalar reference, SSE2, and on AVX2 both readings of a
// table with blocks (the block form where the processor has it, and the entries).
struct ColourForm {
    SimdPath path;
    bool blocks;
    const char* name;
};

std::vector<ColourForm> ColourForms() {
    std::vector<ColourForm> forms{{SimdPath::Scalar, false, "scalar"},
                                  {SimdPath::SSE2, false, "SSE2"}};
    if (zi::simd::CpuHasAvx2()) {
        forms.push_back({SimdPath::AVX2, false, "AVX2 entries"});
        if (demosaic::ColourOutputReadsBlocks())
            forms.push_back({SimdPath::AVX2, true, "AVX-512 blocks"});
    }
    return forms;
}

// The colour stage reads any gamma table as the scalar stage does, whatever it holds, at widths
// around the vector lengths, with and without matrix and aperture: random samples over the whole
// 16-bit range, and a sweep over every index of the table and a little beyond.
TEST(DemosaicColourStage, AnyGammaTableReadsAsTheScalarStage) {
    std::mt19937 rng(37);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int> apertureValue(-600, 600);
    const demosaic::FixedMatrix matrix =
        demosaic::ToFixedMatrix(CMatrixCC(1.5f, -0.3f, -0.2f, -0.2f, 1.4f, -0.2f, 0, -0.5f, 1.5f));
    // A matrix too strong for 12 fraction bits, which takes the shift from the matrix.
    const demosaic::FixedMatrix strong = demosaic::ToFixedMatrix(
        CMatrixCC(9.5f, -7.9f, 3.0f, -6.0f, 7.9f, -2.0f, 5.0f, -7.9f, 7.9f));
    ASSERT_LT(strong.shift, demosaic::kCoefficientBits);
    const std::vector<ColourForm> forms = ColourForms();
    const auto compare = [&](const TestTable& t, const demosaic::FixedMatrix* m,
                             const std::array<std::vector<int16_t>, 3>& planes,
                             const std::vector<int16_t>* aperture, const std::string& what) {
        const int n = static_cast<int>(planes[0].size());
        const demosaic::GammaTable<uint8_t> gamma{t.entries.data(), t.offset,
                                                  static_cast<int>(t.entries.size())};
        demosaic::CompactGamma compact;
        compact.Build(gamma);
        std::vector<uint8_t> reference;
        for (const ColourForm& form : forms) {
            demosaic::CompactGamma read = compact;
            read.blocks = compact.blocks && form.blocks;
            // Room for the vector forms to run past the row, as the demosaic's lines have.
            std::array<std::vector<int16_t>, 3> work;
            for (size_t i = 0; i < 3; ++i) {
                work[i] = planes[i];
                work[i].resize(
                    static_cast<size_t>(demosaic::PaddedWidth(n) + demosaic::kLineMargin));
            }
            std::vector<uint8_t> out(static_cast<size_t>(n) * 4 + 256, 0xCD);
            demosaic::ColourOutputRow32(m, work[0].data(), work[1].data(), work[2].data(),
                                        aperture ? aperture->data() : nullptr, n, gamma, read,
                                        out.data(), form.path);
            for (size_t i = static_cast<size_t>(n) * 4; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xCD)
                    << t.name << " " << form.name << " " << what << ": written past the row";
            if (form.path == SimdPath::Scalar)
                reference = out;
            else
                ASSERT_EQ(out, reference) << t.name << " " << form.name << " " << what;
        }
    };
    for (const TestTable& t : TestTables()) {
        for (int n : {1, 7, 31, 32, 33, 63, 64, 65, 67, 97, 129, 1280}) {
            std::array<std::vector<int16_t>, 3> planes;
            for (auto& plane : planes) {
                plane.resize(static_cast<size_t>(n));
                for (auto& v : plane)
                    v = static_cast<int16_t>(sample(rng) / (byte(rng) < 128 ? 1 : 8));
            }
            std::vector<int16_t> aperture(static_cast<size_t>(demosaic::PaddedWidth(n) + 32));
            for (auto& v : aperture)
                v = static_cast<int16_t>(apertureValue(rng));
            for (const demosaic::FixedMatrix* m :
                 {&matrix, &strong, static_cast<const demosaic::FixedMatrix*>(nullptr)})
                for (const std::vector<int16_t>* a :
                     {&aperture, static_cast<std::vector<int16_t>*>(nullptr)})
                    compare(t, m, planes, a,
                            "width " + std::to_string(n) + (m ? " matrix" : "") +
                                (m == &strong ? " (strong)" : "") + (a ? " aperture" : ""));
        }
        // Every index: sample values from just below the table's first entry to just past its
        // last, on each plane with the others shifted.
        const int from = std::max(-32768, -t.offset - 3);
        const int to = std::min(32767, static_cast<int>(t.entries.size()) - t.offset + 3);
        if (from > to)
            continue;
        std::array<std::vector<int16_t>, 3> sweep;
        for (size_t i = 0; i < 3; ++i) {
            for (int v = from; v <= to; ++v)
                sweep[i].push_back(
                    static_cast<int16_t>(std::clamp(v + 5 * static_cast<int>(i), -32768, 32767)));
        }
        compare(t, nullptr, sweep, nullptr, "sweep of every index");
    }
}

// The block form on a whole frame of the larger sensor with the pipeline's default colour
// correction and sharpening, where the processor has it (the comparisons above then take it too).
TEST(DemosaicColourStage, BlockFormGivesTheScalarFrame) {
    if (!demosaic::ColourOutputReadsBlocks())
        GTEST_SKIP() << "this processor lacks AVX-512 VBMI and BITALG: the block form of the "
                        "gamma table does not run here; the vector paths read its entries";
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> sample(-300, 4400);
    const int w = 2048, h = 16;
    std::vector<int16_t> frame(static_cast<size_t>(Stride(w)) * h);
    for (auto& v : frame)
        v = static_cast<int16_t>(sample(rng));
    CZipCCorrect cc(nullptr, 1.0f, 4096, 0.6, 9, false);
    cc.SetCurrentCCMs(tagCCM::Fluorescent, tagCCM::Fluorescent1, 0.4f, 1.1f, 0.9f);
    for (int aperture : {0, 4}) {
        const Options options{&cc, aperture};
        const Result reference = Demosaic(frame, w, h, kPhases[1], kDemosaicPatternRecognition,
                                          ZI_RGB32, options, SimdPath::Scalar);
        const Result vector = Demosaic(frame, w, h, kPhases[1], kDemosaicPatternRecognition,
                                       ZI_RGB32, options, SimdPath::Vector);
        EXPECT_EQ(reference.bytes, vector.bytes) << "aperture " << aperture;
    }
}

// Every mode, phase, size and option through every path: the bytes of the scalar reference.
// Samples run past the 12-bit range on purpose, to the ends of 16 bits; the options take the
// aperture to its limits, saturation to none and to a matrix the fixed-point form must scale
// down, and gamma tables of both kinds.
TEST(DemosaicPaths, EveryPathWritesTheScalarBytes) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> sample(-6000, 6000);
    std::bernoulli_distribution extreme(0.05);
    CZipCCorrect strong(nullptr, 2.5f, 4096, 0.6, 9, false);
    ASSERT_TRUE(strong.UpdateFinalCCM(
        CMatrixCC(2.2f, -0.9f, -0.3f, -0.4f, 1.6f, -0.2f, -0.5f, -1.3f, 2.8f)));
    CZipCCorrect grey(nullptr, 0.0f, 4096, 1.0, 0, false); // saturation 0, linear table
    CZipCCorrect saturated(nullptr, 25.5f, 4096, 2.0, 127, false);
    ASSERT_TRUE(saturated.UpdateFinalCCM(
        CMatrixCC(7.9f, -7.9f, 3.0f, -6.0f, 7.9f, -2.0f, 5.0f, -7.9f, 7.9f)));
    const Options options[] = {{nullptr, 0},   {nullptr, 1}, {nullptr, 127},  {&strong, 0},
                               {&strong, 127}, {&grey, 64},  {&saturated, 0}, {&saturated, 127}};
    const auto check = [&](int w, int h, const std::vector<int16_t>& frame, int mode, Phase p,
                           const Options& o, uint32_t type) {
        const Result reference = Demosaic(frame, w, h, p, mode, type, o, SimdPath::Scalar);
        for (SimdPath path : AllPaths()) {
            if (path == SimdPath::Scalar)
                continue;
            const Result vector = Demosaic(frame, w, h, p, mode, type, o, path);
            ASSERT_EQ(reference.bytes, vector.bytes)
                << PathName(path) << " w " << w << " h " << h << " " << Where(p, mode, 0, 0)
                << " aperture " << o.aperture << " cc " << (o.colorCorrect != nullptr) << " type "
                << type;
        }
    };
    const auto randomFrame = [&](int w, int h) {
        std::vector<int16_t> frame(static_cast<size_t>(Stride(w)) * h);
        for (auto& v : frame)
            v = static_cast<int16_t>(extreme(rng) ? (sample(rng) < 0 ? -32768 : 32767)
                                                  : sample(rng));
        return frame;
    };
    for (int w = 1; w <= 21; ++w) {
        for (int h : {1, 3, 5, 7}) {
            const std::vector<int16_t> frame = randomFrame(w, h);
            for (int mode = 0; mode <= kDemosaicLarochePrescott; ++mode)
                for (Phase p : kPhases)
                    for (const Options& o : options)
                        for (uint32_t type : {uint32_t{ZI_RGB32}, uint32_t{ZI_RGB48}})
                            check(w, h, frame, mode, p, o, type);
        }
    }
    // A whole frame of the larger sensors through the default and the fast demosaic.
    const int w = 1280, h = 1024;
    const std::vector<int16_t> frame = randomFrame(w, h);
    for (int mode : {kDemosaicPatternRecognition, kDemosaicFastLinear, kDemosaicLarochePrescott})
        for (const Options& o : {options[3], options[7]})
            check(w, h, frame, mode, kPhases[1], o, ZI_RGB32);
}
