// Speed of the simulated sensor: a live 1280 x 1024 stream needs well over 30 frames a second
// from one core, for the render alone and for a whole frame read off a board. A system-on-chip
// sensor's YCbCr goes through its on-chip colour stage (at its defaults in BM_RenderYCbCr and in
// the board's frames, away from them in BM_RenderYCbCrLoadedCurve).
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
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

// The on-chip colour stage away from its defaults: a loaded tone curve (gamma 0.45 through its
// knees), a full colour matrix with white-balance gains, 150 % saturation.
void BM_RenderYCbCrLoadedCurve(benchmark::State& state) {
    zi::sim::OnChipColour colour;
    colour.matrix = {1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, -0.1f, -0.5f, 1.6f};
    colour.curve.resize(4096);
    for (size_t i = 0; i < colour.curve.size(); ++i)
        colour.curve[i] = static_cast<uint8_t>(224 * std::pow(i / 4095.0, 0.45));
    colour.saturation = 384;
    zi::sim::SceneRenderer renderer(1);
    std::vector<uint16_t> frame;
    uint32_t number = 0;
    renderer.render(sxga(true, 8), {}, number, frame, &colour);
    for (auto _ : state) {
        renderer.render(sxga(true, 8), {}, ++number, frame, &colour);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

// Whole frames of a ZI-S108SOC board in context B, its registers set as given.
void boardFramesS108Soc(benchmark::State& state,
                        std::initializer_list<std::pair<const char*, uint16_t>> registers) {
    zi::sim::BoardConfig config;
    config.sdatPath = ZI_SOURCE_DIR "/sensor_data/ZI-S108SOC.sdat";
    std::string error;
    auto board = zi::sim::SimBoard::create(config, error);
    if (!board) {
        state.SkipWithError(error.c_str());
        return;
    }
    board->setSensorRegister("CONTEXT_CONTROL", 0x00C8);
    for (const auto& [name, value] : registers)
        board->setSensorRegister(name, value);
    std::vector<uint8_t> buffer(4u << 20);
    for (auto _ : state) {
        uint32_t got = 0;
        board->bulkRead(buffer.data(), static_cast<uint32_t>(buffer.size()), got);
        benchmark::DoNotOptimize(got);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A whole frame in the format a register value selects: YCbCr and packed RGB at 1280 x 1024,
// raw Bayer in two clocks.
void boardFrameS108Soc(benchmark::State& state, uint16_t format) {
    boardFramesS108Soc(state, {{"FORMAT_OUTPUT_CONTROL2B", format}});
}

// The resizer magnifying a 640 x 512 zoom window, panned, to the full 1280 x 1024.
void BM_BoardFrameS108SocZoomed(benchmark::State& state) {
    boardFramesS108Soc(state, {{"HORIZ_ZOOM_RESIZE_B", 640},
                               {"VERT_ZOOM_RESIZE_B", 512},
                               {"HORIZ_PAN_RESIZE_B", 300},
                               {"VERT_PAN_RESIZE_B", 200}});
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

// YCbCr with the on-chip lens-shading correction lifting the corners: every colour's curves
// start at 57 with a first slope of -56.
void BM_BoardFrameS108SocLensShading(benchmark::State& state) {
    boardFramesS108Soc(state, {{"FORMAT_OUTPUT_CONTROL2B", 0x0000},
                               {"LENS_ADJ_PARAM_0_5", 0x0203},
                               {"LENS_ADJ_HORIZ_RED_0", 0xC839},
                               {"LENS_ADJ_HORIZ_GREEN_0", 0xC839},
                               {"LENS_ADJ_HORIZ_BLUE_0", 0xC839},
                               {"LENS_ADJ_VERT_RED_0", 0xC839},
                               {"LENS_ADJ_VERT_GREEN_0", 0xC839},
                               {"LENS_ADJ_VERT_BLUE_0", 0xC839}});
}

} // namespace

BENCHMARK(BM_RenderBayer8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBayer10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderYCbCr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderYCbCrLoadedCurve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS110)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS108SocYCbCr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS108SocRgb565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS108SocRawTwoClocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS108SocZoomed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameS108SocLensShading)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
