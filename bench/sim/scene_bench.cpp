// Speed of the simulated sensor: a live 1280 x 1024 stream needs well over 30 frames a second
// from one core, for the render alone and for a whole frame read off a board.
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

zi::sim::SceneGeometry sxga(bool ycbcr, unsigned bits) {
    zi::sim::SceneGeometry g;
    g.width = 1280;
    g.height = 1024;
    g.ycbcr = ycbcr;
    g.sampleBits = bits;
    g.arrayWidth = g.fullWidth = 1280;
    g.arrayHeight = g.fullHeight = 1024;
    return g;
}

void renderFrame(benchmark::State& state, bool ycbcr, unsigned bits) {
    zi::sim::SceneRenderer renderer(1);
    std::vector<uint16_t> frame;
    uint32_t number = 0;
    renderer.render(sxga(ycbcr, bits), {}, number, frame); // the once-per-geometry work
    for (auto _ : state) {
        renderer.render(sxga(ycbcr, bits), {}, ++number, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderBayer8(benchmark::State& state) {
    renderFrame(state, false, 8);
}
void BM_RenderBayer10(benchmark::State& state) {
    renderFrame(state, false, 10);
}
void BM_RenderYCbCr(benchmark::State& state) {
    renderFrame(state, true, 8);
}

void BM_BoardFrameS110(benchmark::State& state) {
    zi::sim::BoardConfig config;
    config.sdatPath = ZI_SOURCE_DIR "/sensor_data/ZI-S110.sdat";
    std::string error;
    auto board = zi::sim::SimBoard::create(config, error);
    if (!board) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<uint8_t> buffer(2u << 20);
    for (auto _ : state) {
        uint32_t got = 0;
        board->bulkRead(buffer.data(), static_cast<uint32_t>(buffer.size()), got);
        benchmark::DoNotOptimize(got);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A whole frame of a board whose sensor has an output model, in the format a register value
// selects: YCbCr and packed RGB at 1280 x 1024 (context B), raw Bayer in two clocks.
void boardFrameS108Soc(benchmark::State& state, uint16_t format) {
    zi::sim::BoardConfig config;
    config.sdatPath = ZI_SOURCE_DIR "/sensor_data/ZI-S108SOC.sdat";
    std::string error;
    auto board = zi::sim::SimBoard::create(config, error);
    if (!board) {
        state.SkipWithError(error.c_str());
        return;
    }
    board->setSensorRegister("CONTEXT_CONTROL", 0x00C8);
    board->setSensorRegister("FORMAT_OUTPUT_CONTROL2B", format);
    std::vector<uint8_t> buffer(4u << 20);
    for (auto _ : state) {
        uint32_t got = 0;
        board->bulkRead(buffer.data(), static_cast<uint32_t>(buffer.size()), got);
        benchmark::DoNotOptimize(got);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BoardFrameS108SocYCbCr(benchmark::State& state) {
    boardFrameS108Soc(state, 0x0000);
}
void BM_BoardFrameS108SocRgb565(benchmark::State& state) {
    boardFrameS108Soc(state, 0x0001);
}
void BM_BoardFrameS108SocRawTwoClocks(benchmark::State& state) {
    boardFrameS108Soc(state, 0x0100);
}

} // namespace

BENCHMARK(BM_RenderBayer8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBayer10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderYCbCr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS110)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS108SocYCbCr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS108SocRgb565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS108SocRawTwoClocks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
