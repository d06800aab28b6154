// Demosaic throughput per core: every mode with the colour stage (fixed-point matrix, gamma table,
// 32-bit output) at the two frame sizes of the evaluation sensors, in megapixels per second, and
// the colour stage alone. USB 2.0 delivers at most about 40 MP/s of 8-bit pixels; the targets
// are 1,500 MP/s for the colour stage alone and 900 MP/s for fast-linear with it. The rows
// without a suffix take the widest vector path of the processor; "SSE2" and "Scalar" rows force
// the narrower ones; "AVX2" reads the gamma table entry by entry where the widest path would read
// it in blocks with AVX-512.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/demosaic.h"
#include "imaging/demosaic_stages.h"
#include "imaging/zip_ccorrect.h"
#include "zidlib.h"

namespace {

struct Frame {
    Frame(int w, int h) : width(w), height(h), samples(static_cast<size_t>((w + 7) & ~7) * h) {
        // A textured scene: smooth shading with noise, so the pattern-recognition cases all occur.
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, 40.0f);
        const int stride = (w + 7) & ~7;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float level = 400.0f + 3000.0f * ((x * 7 + y * 3) % 1024) / 1024.0f;
                samples[static_cast<size_t>(y) * stride + x] =
                    static_cast<int16_t>(std::clamp(level + noise(rng), -200.0f, 4095.0f));
            }
        }
    }
    int width, height;
    std::vector<int16_t> samples;
};

const Frame& FrameOfSize(int w) {
    static const Frame small(1280, 1024), large(2048, 1536);
    return w == 1280 ? small : large;
}

// The colour correction the pipeline builds by default (saturation 1, gamma 0.6, black knee 9),
// with a white-balanced matrix between the two fluorescent references.
void SetUpColourCorrection(CZipCCorrect& cc) {
    cc.SetCurrentCCMs(tagCCM::Fluorescent, tagCCM::Fluorescent1, 0.4f, 1.1f, 0.9f);
}

void BM_Demosaic(benchmark::State& state, int mode, bool colourStage, bool aperture,
                 imaging::SimdPath path) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const Frame* frame = &FrameOfSize(w);
    CZipCCorrect cc(nullptr, 1.0f, 4096, 0.6, 9, false);
    SetUpColourCorrection(cc);
    ImageInfo input{ZI_BAYER_S12, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    ImageInfo output{ZI_RGB32, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    imaging::BayerContext context;
    context.inputInfo = &input;
    context.colorCorrect = &cc;
    context.colorCorrectEnable = colourStage;
    context.apertureEnable = aperture;
    context.aperture = 4;
    std::vector<uint8_t> destination(static_cast<size_t>(w) * h * 4);
    for (auto _ : state) {
        imaging::Demosaic(&context, &input, frame->samples.data(), &output, destination.data(),
                          mode, path);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The colour stage alone (matrix, gamma table, 32-bit output) over a frame's rows, with three
// rows of the textured scene standing in for the red, green and blue planes.
void BM_ColourStage(benchmark::State& state, imaging::SimdPath path, bool tableBlocks) {
    using namespace imaging::demosaic;
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const Frame& frame = FrameOfSize(w);
    CZipCCorrect cc(nullptr, 1.0f, 4096, 0.6, 9, false);
    SetUpColourCorrection(cc);
    const FixedMatrix matrix = ToFixedMatrix(*cc.GetFinalCCMSat());
    const int tableSize =
        (CZipCCorrect::kLowerMargin + 1 + CZipCCorrect::kUpperMargin) * cc.Levels();
    const GammaTable<uint8_t> gamma{cc.GammaTable8(), cc.GammaOffset(), tableSize};
    const int stride = PaddedWidth(w);
    std::vector<int16_t> planes(static_cast<size_t>(3) * (stride + 2 * kLineMargin));
    int16_t* plane[3];
    for (int i = 0; i < 3; ++i)
        plane[i] =
            planes.data() + static_cast<size_t>(i) * (stride + 2 * kLineMargin) + kLineMargin;
    std::vector<uint8_t> destination(static_cast<size_t>(w) * h * 4);
    for (auto _ : state) {
        // Building the compact table is part of the stage: the demosaic does it once a frame.
        CompactGamma compact;
        compact.Build(gamma);
        compact.blocks = compact.blocks && tableBlocks;
        for (int y = 0; y < h; ++y) {
            for (int i = 0; i < 3; ++i) {
                const int16_t* row =
                    frame.samples.data() + static_cast<size_t>((y + i) % h) * stride;
                std::copy(row, row + w, plane[i]);
            }
            ColourOutputRow32(&matrix, plane[0], plane[1], plane[2], nullptr, w, gamma, compact,
                              destination.data() + static_cast<size_t>(y) * w * 4, path);
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({1280, 1024})->Args({2048, 1536})->Unit(benchmark::kMillisecond);
}

const char* const kNames[11] = {
    "FastLinear",     "Grayscale", "Color", "Tiled", "Green",
    "Green1",         "Green2",    "Red",   "Blue",  "PatternRecognition",
    "LarochePrescott"};

const bool kRegistered = [] {
    using imaging::SimdPath;
    struct StagePath {
        const char* name;
        SimdPath path;
        bool tableBlocks;
    };
    for (const StagePath& p :
         {StagePath{"", SimdPath::Vector, true}, StagePath{"AVX2", SimdPath::AVX2, false},
          StagePath{"SSE2", SimdPath::SSE2, false}, StagePath{"Scalar", SimdPath::Scalar, false}}) {
        benchmark::RegisterBenchmark((std::string("ColourStage") + p.name).c_str(), BM_ColourStage,
                                     p.path, p.tableBlocks)
            ->Apply(Sizes);
    }
    for (int mode = 0; mode <= 10; ++mode) {
        benchmark::RegisterBenchmark((std::string("Colour/") + kNames[mode]).c_str(), BM_Demosaic,
                                     mode, true, false, imaging::SimdPath::Vector)
            ->Apply(Sizes);
    }
    for (int mode : {0, 9, 10}) {
        benchmark::RegisterBenchmark((std::string("ColourAperture/") + kNames[mode]).c_str(),
                                     BM_Demosaic, mode, true, true, imaging::SimdPath::Vector)
            ->Apply(Sizes);
        benchmark::RegisterBenchmark((std::string("Plain/") + kNames[mode]).c_str(), BM_Demosaic,
                                     mode, false, false, imaging::SimdPath::Vector)
            ->Apply(Sizes);
        benchmark::RegisterBenchmark((std::string("ColourSSE2/") + kNames[mode]).c_str(),
                                     BM_Demosaic, mode, true, false, imaging::SimdPath::SSE2)
            ->Apply(Sizes);
        benchmark::RegisterBenchmark((std::string("ColourScalar/") + kNames[mode]).c_str(),
                                     BM_Demosaic, mode, true, false, imaging::SimdPath::Scalar)
            ->Apply(Sizes);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
