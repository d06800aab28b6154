// Raw unpacking, software gain and the YCbCr converter at the sensor sizes the boards deliver,
// in megapixels per second on one core (the "Mpixels" counter, shown as a rate).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "imaging/builtin_converters.h"
#include "imaging/raw_unpack.h"
#include "zidlib.h"

using namespace imaging;

namespace {

// Multiplies by the iteration count because kIsRate divides the total by the elapsed time: 1280 x
// 1024 adds 1.31 megapixels an iteration. Call it after the timing loop, when the count is
// complete.
void AddRate(benchmark::State& state, unsigned width, unsigned height) {
    state.counters["Mpixels"] = benchmark::Counter(
        static_cast<double>(width) * height * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}

// The fixed seed gives the same bytes on every run, so that vector and scalar rows work on equal
// input.
std::vector<uint8_t> RandomBytes(size_t n) {
    std::mt19937 random(3);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Times UnpackRawFrame alone: both buffers are made before the loop, sized for the raw type and
// frame size of the row.
void BM_Unpack(benchmark::State& state, int type, bool swizzled, SimdPath path) {
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    const std::vector<uint8_t> raw = RandomBytes(RawFrameBytes(type, width, height));
    // The same flag, true, goes to UnpackRawFrame below; change both together, as the buffer is
    // sized with it.
    std::vector<int16_t> samples(UnpackedSampleCount(width, height, true));
    for (auto _ : state) {
        UnpackRawFrame(raw.data(), raw.size(), samples.data(), samples.size(), width, height, type,
                       16.0f, swizzled, true, path);
        // These two keep the compiler from dropping writes to a buffer that nothing reads.
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    AddRate(state, width, height);
}

// Samples start between 0 and 1499. The gain is applied in place, so each iteration works on the
// output of the one before.
void BM_Gain(benchmark::State& state, SimdPath path) {
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    std::vector<int16_t> frame(size_t{PaddedRowSamples(width)} * height);
    std::mt19937 random(4);
    for (auto& s : frame)
        s = static_cast<int16_t>(random() % 1500);
    std::vector<int16_t> work = frame;
    for (auto _ : state) {
        // Gains just above 1 keep the samples inside the range across iterations.
        ApplyGainRows(work.data(), work.size(), width, height, 1.01f, path);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    AddRate(state, width, height);
}

// Takes two bytes a pixel and has room for four: at 1280 x 1024, 2.6 MB in and 5.2 MB out an
// iteration.
void BM_YCbCr(benchmark::State& state, SimdPath path) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const std::vector<uint8_t> source = RandomBytes(size_t{width} * height * 2);
    std::vector<uint8_t> rgb(size_t{width} * height * 4);
    const YCbCrContext context;
    const ImageInfo in{ZI_YCBCR, width, height}, out{ZI_RGB32, width, height};
    for (auto _ : state) {
        ConvertYCbCrToRgb(context, in, source.data(), out, rgb.data(), path);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    AddRate(state, width, height);
}

// Each pair becomes range(0) and range(1), which the benchmarks above read as width and height.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({1280, 1024})->Args({2048, 1536})->Unit(benchmark::kMillisecond);
}

} // namespace

// The second argument only names the row; the rest are bound to the function's parameters after
// state. A vector row and its scalar twin differ in the path alone.
BENCHMARK_CAPTURE(BM_Unpack, bayer8_vector, ZI_BAYER_8, false, SimdPath::Vector)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Unpack, bayer8_scalar, ZI_BAYER_8, false, SimdPath::Scalar)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Unpack, bayer10_swizzled_vector, ZI_BAYER_10, true, SimdPath::Vector)
    ->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Unpack, bayer10_swizzled_scalar, ZI_BAYER_10, true, SimdPath::Scalar)
    ->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Unpack, bayer12_swizzled_vector, ZI_BAYER_12, true, SimdPath::Vector)
    ->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Unpack, bayer10_zoom2, ZI_BAYER_10_ZOOM2, false, SimdPath::Vector)
    ->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Gain, vector, SimdPath::Vector)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Gain, scalar, SimdPath::Scalar)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_YCbCr, vector, SimdPath::Vector)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_YCbCr, scalar, SimdPath::Scalar)->Apply(Sizes);

BENCHMARK_MAIN();
