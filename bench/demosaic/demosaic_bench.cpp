// Demosaic throughput per core: every mode with the colour stage (fixed-point matrix, gamma table,
// 32-bit output) at the two frame sizes of the evaluation sensors, in megapixels per second.
// USB 2.0 delivers at most about 40 MP/s of 8-bit pixels; the targets are 400 MP/s for
// fast-linear and 150 MP/s for the quality modes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "imaging/demosaic.h"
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

void BM_Demosaic(benchmark::State& state, int mode, bool colourStage, bool aperture,
                 imaging::SimdPath path) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    static const Frame small(1280, 1024), large(2048, 1536);
    const Frame* frame = w == 1280 ? &small : &large;
    CZipCCorrect cc(nullptr, 1.0f, 4096, 0.6, 9, false);
    cc.SetCurrentCCMs(tagCCM::Fluorescent, tagCCM::Fluorescent1, 0.4f, 1.1f, 0.9f);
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

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({1280, 1024})->Args({2048, 1536})->Unit(benchmark::kMillisecond);
}

const char* const kNames[11] = {
    "FastLinear",     "Grayscale", "Color", "Tiled", "Green",
    "Green1",         "Green2",    "Red",   "Blue",  "PatternRecognition",
    "LarochePrescott"};

const bool kRegistered = [] {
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
        benchmark::RegisterBenchmark((std::string("ColourScalar/") + kNames[mode]).c_str(),
                                     BM_Demosaic, mode, true, false, imaging::SimdPath::Scalar)
            ->Apply(Sizes);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
