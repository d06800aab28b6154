// Per-frame colour routines on a 1280 x 1024 frame of 4-byte pixels, single-threaded.
// The "megapixels" counter is a rate: megapixels per second.
#include "tvn_ImageProcessing.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// Random bytes from a fixed seed, so every benchmark starts from the same frame.
std::vector<unsigned char> testFrame() {
    std::mt19937 generator(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> frame(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto& b : frame)
        b = static_cast<unsigned char>(byte(generator));
    return frame;
}

void reportRate(benchmark::State& state) {
    state.counters["megapixels"] = benchmark::Counter(
        kMegapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A mild saturation boost, the kind of matrix a colour pipeline applies every frame.
constexpr double kMatrix[12] = {1.2, -0.1, -0.1, 2.0, -0.1, 1.2, -0.1, -1.0, -0.1, -0.1, 1.2, 0.5};
// kMatrix with 10 fraction bits: 1.2 x 1024 = 1228.8 gives 1229 and -0.1 x 1024 = -102.4 gives
// -102. The fourth entry of each row is not scaled: 2.0, -1.0 and 0.5 become 2, -1 and 0.
constexpr int kMatrixInt[12] = {1229, -102, -102, 2, -102, 1229, -102, -1, -102, -102, 1229, 0};

// The frame is made once and corrected in place, so later iterations work on already corrected
// pixels.
void colourCorrectionDouble(benchmark::State& state) {
    auto frame = testFrame();
    for (auto _ : state) {
        tvn_ColorCorrection(frame.data(), kWidth, kHeight, kMatrix);
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(colourCorrectionDouble)->Unit(benchmark::kMillisecond);

void colourCorrectionInt(benchmark::State& state) {
    auto frame = testFrame();
    for (auto _ : state) {
        // The 10 matches the scale of kMatrixInt, 1024 = 2^10; change them together.
        tvn_ColorCorrectionInt(frame.data(), kWidth, kHeight, kMatrixInt, 10);
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(colourCorrectionInt)->Unit(benchmark::kMillisecond);

void gammaCorrectionLuma(benchmark::State& state) {
    auto frame = testFrame();
    unsigned char table[256];
    // Built before the loop, so that only its use on the frame is timed; gammaTable times the
    // building.
    tvn_CalculateGammaTable(table, 2.2);
    for (auto _ : state) {
        tvn_GammaCorrection(frame.data(), kWidth, kHeight, table, 0, 1);
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(gammaCorrectionLuma)->Unit(benchmark::kMillisecond);

// Reports no pixel rate, because the work on the 256-entry table does not depend on the frame
// size.
void gammaTable(benchmark::State& state) {
    unsigned char table[256];
    for (auto _ : state) {
        tvn_CalculateGammaTable(table, 2.2);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(gammaTable)->Unit(benchmark::kMicrosecond);

void rgbToYCbCrFrame(benchmark::State& state) {
    // Any bytes are valid input, so converting the same frame again and again is fair.
    auto frame = testFrame();
    for (auto _ : state) {
        tvn_RGB2YCbCr_OneFrame(frame.data(), kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(rgbToYCbCrFrame)->Unit(benchmark::kMillisecond);

// Starts from random bytes, not from the output of tvn_RGB2YCbCr_OneFrame, so the input is not
// limited to values that conversion gives.
void yCbCrToRgbFrame(benchmark::State& state) {
    auto frame = testFrame();
    for (auto _ : state) {
        tvn_YCbCr2RGB_OneFrame(frame.data(), kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(yCbCrToRgbFrame)->Unit(benchmark::kMillisecond);

// The camera library's gamma step: to YCbCr, gamma on luma, back to RGB.
void lumaGammaChain(benchmark::State& state) {
    auto frame = testFrame();
    unsigned char table[256];
    tvn_CalculateGammaTable(table, 2.2);
    for (auto _ : state) {
        // The order matters: the gamma call works on the YCbCr that the first call leaves in the
        // frame, and the last call turns it back, so that the next iteration starts from RGB
        // again.
        tvn_RGB2YCbCr_OneFrame(frame.data(), kWidth, kHeight);
        tvn_GammaCorrection(frame.data(), kWidth, kHeight, table, 0, 1);
        tvn_YCbCr2RGB_OneFrame(frame.data(), kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    // Each pixel counts once although three passes touch it, so this is the rate of the whole
    // chain.
    reportRate(state);
}
BENCHMARK(lumaGammaChain)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
