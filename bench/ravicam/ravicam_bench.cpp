// Ravicam's display chain on one core, as the display thread runs it for each frame: the raw
// Bayer frame demosaiced to 4-byte pixels (quality 1 or 2), the luma gamma and the colour
// matrix, then the conversion to the window's depth (none for 32 bits). At 1280x1024 with the
// 8-bit samples of the ZS1M200 and at 2048x1536 with the 10-bit samples of the ZS3M200. USB 2.0
// carries 12.7 frames a second of 2048x1536 8-bit pixels; the targets are four times that
// (51 fps, about 160 MP/s) for quality 2 and twice that again for quality 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "camera_dll_app.h"
#include "camera_record.h"
#include "display_thread.h"
#include "pixel_conversion.h"
#include "raw_format.h"

namespace {

// A textured scene with noise as raw Bayer samples (bytes or 16-bit words).
std::vector<uint8_t> RawFrame(int w, int h, int depth) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.02);
    const int top = (1 << depth) - 1;
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * (depth > 8 ? 2 : 1));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double level =
                0.5 + 0.35 * std::sin(x * 0.013 + y * 0.007) * std::cos(y * 0.021) + noise(rng);
            const int v = std::clamp(static_cast<int>(level * top), 0, top);
            const size_t i = static_cast<size_t>(y) * w + x;
            if (depth > 8) {
                raw[2 * i] = static_cast<uint8_t>(v & 0xFF);
                raw[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            } else {
                raw[i] = static_cast<uint8_t>(v);
            }
        }
    }
    return raw;
}

// Gamma 2.2 on the luma and a matrix that lifts saturation (scaled by 1024, rows for blue,
// green, red).
ravicam::ColourSettings ChainSettings(bool colourSteps) {
    ravicam::ColourSettings settings;
    settings.gammaOn = colourSteps;
    settings.gamma = 2.2f;
    settings.colorOn = colourSteps;
    settings.colorMode = 1;
    settings.colorMatrix = {1300, -180, -96, 0, -120, 1290, -146, 0, -60, -230, 1314, 0};
    return settings;
}

void BM_DisplayChain(benchmark::State& state, int quality, bool colourSteps) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const int bpp = static_cast<int>(state.range(2));
    // The sensors of these sizes: the ZS1M200 delivers 8-bit samples, the ZS3M200 10-bit ones.
    const int depth = w > 1280 ? 10 : 8;
    const int code = depth == 8 ? ravicam::kRawBayer8 : ravicam::kRawBayer10;
    const std::vector<uint8_t> raw = RawFrame(w, h, depth);
    const ravicam::ColourSettings settings = ChainSettings(colourSteps);
    ravicam::CCameraDllApp app;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    const int stride = ravicam::surfaceStride(w, bpp);
    std::vector<uint8_t> surface(static_cast<size_t>(stride) * h);
    for (auto _ : state) {
        app.ConvertRawFormat32(raw.data(), frame.data(), w, h, code, quality);
        ravicam::runColourChain(frame.data(), w, h, settings);
        if (bpp != 32)
            ravicam::PackPixels(frame.data(), surface.data(), w, h, bpp, stride);
        benchmark::DoNotOptimize(frame.data());
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["MP/s"] =
        benchmark::Counter(double(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Frames(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "bpp"})
        ->Args({1280, 1024, 32})
        ->Args({2048, 1536, 32})
        ->Args({2048, 1536, 16})
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_DisplayChain, quality2, 2, true)->Apply(Frames);
BENCHMARK_CAPTURE(BM_DisplayChain, quality1, 1, true)->Apply(Frames);
BENCHMARK_CAPTURE(BM_DisplayChain, quality2_no_colour_steps, 2, false)->Apply(Frames);

} // namespace

BENCHMARK_MAIN();
