// Frames per second on one core: the per-frame sequence (unpack, software gain, white balance,
// demosaic, output) at 1280x1024 and 2048x1536 8-bit Bayer: with default parameters (the colour
// stage off), with the colour stage on (matrix, gamma, RGB32) behind the default demosaic
// (pattern recognition) and behind fast-linear; and the rate the display thread shows while a
// simulated board delivers frames as fast as they are read (the "fps" counter). "MP/s" is the
// frame rate in megapixels.
#include <benchmark/benchmark.h>

#include "shell/camera_grab.h"
#include "shell/display_thread.h"
#include "shell/frame_sequence.h"

#include "imaging/pipe_params.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zi::shell;

namespace {

// The simulated chart as an 8-bit Bayer frame (G R / B G).
RawFrame ChartFrame(uint32_t width, uint32_t height) {
    zi::sim::SceneGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.sampleBits = 8;
    geometry.arrayWidth = width;
    geometry.arrayHeight = height;
    geometry.fullWidth = width;
    geometry.fullHeight = height;
    zi::sim::SceneRenderer renderer(1);
    std::vector<uint16_t> samples;
    renderer.render(geometry, {}, 1, samples);
    RawFrame frame;
    frame.Reserve(size_t{width} * height);
    for (size_t i = 0; i < samples.size() && i < frame.capacity; ++i)
        frame.bytes[i] = static_cast<uint8_t>(samples[i]);
    frame.geometry = {width, height, ZI_BAYER_8};
    return frame;
}

void BM_FrameSequence(benchmark::State& state, bool colorCorrection, int filter) {
    setenv("ZI_PLUGIN_DIR", "/nonexistent", 0);
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const RawFrame raw = ChartFrame(width, height);
    CColorPipe pipe;
    pipe.SetParam(imaging::param::ColorCorrection, colorCorrection ? 1 : 0);
    pipe.SetParam(imaging::param::Filter, filter);
    ProcessingBuffers buffers;
    FrameSequenceOptions options;
    for (auto _ : state) {
        const imaging::FrameBuffer* picture = RunFrameSequence(pipe, raw, buffers, options);
        benchmark::DoNotOptimize(picture);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["MP/s"] = benchmark::Counter(double(width) * height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_FrameSequence, defaults, false, 0)
    ->Args({1280, 1024})
    ->Args({2048, 1536})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameSequence, default_demosaic_colour_corrected, true, 0)
    ->Args({1280, 1024})
    ->Args({2048, 1536})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameSequence, fast_linear_colour_corrected, true, 2)
    ->Args({1280, 1024})
    ->Args({2048, 1536})
    ->Unit(benchmark::kMillisecond);

// Grab thread and display thread on a simulated board without frame pacing (the ZI-S110 at
// 1280x1024 8-bit, the ZI-S111 at 2048x1536 12-bit), with the colour stage off (the default)
// or on: each iteration waits for the next frame the display thread shows. "grab fps" is the
// rate the board delivers; the display keeps up when "fps" matches it.
void BM_DisplayThreadOnSimulatedBoard(benchmark::State& state, const char* sdat, bool colourStage) {
    setenv("ZI_PLUGIN_DIR", "/nonexistent", 0);
    unsetenv("ZIUSB_SIM_FPS");
    auto boards = std::make_shared<zi::sim::BoardSet>();
    zi::usbdrv::setBackendOverride(boards);
    zi::sim::BoardConfig config;
    config.sdatPath = std::string(ZI_SOURCE_DIR "/sensor_data/") + sdat;
    std::string error;
    auto board = zi::sim::SimBoard::create(config, error);
    if (!board) {
        state.SkipWithError(error.c_str());
        return;
    }
    boards->install(0, board);
    _zi_camera_t* list[ZI_MAX_CAMERAS] = {};
    unsigned short count = 0;
    if (zi_OpenCameras(list, &count, ZI_SOURCE_DIR "/sensor_data") != 0 || count == 0 ||
        list[0]->startTransport(list[0]) != 0) {
        state.SkipWithError("the simulated board did not open");
        zi::usbdrv::setBackendOverride(nullptr);
        return;
    }
    _zi_camera_t* camera = list[0];
    {
        FrameExchange exchange;
        exchange.Allocate(camera->sensor->bufferSize);
        StreamFlags flags;
        std::recursive_mutex cameraLock;
        CCamera grabber;
        CDisplay display;
        display.SetCamera(camera, nullptr, 0);
        display.colorPipe().SetParam(imaging::param::ColorCorrection, colourStage ? 1 : 0);
        flags.running = true;
        grabber.Start(camera, exchange, flags, cameraLock);
        CDisplay::StartArgs args;
        args.exchange = &exchange;
        args.flags = &flags;
        args.cameraLock = &cameraLock;
        args.grabHold = &grabber.grabHold;
        display.Start(args);
        uint64_t shown = display.framesShown.load();
        const uint64_t handedOverAtStart = grabber.framesHandedOver.load();
        for (auto _ : state) {
            while (display.framesShown.load() == shown)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            shown = display.framesShown.load();
        }
        flags.running = false;
        grabber.Join(std::chrono::seconds(10));
        display.Join(std::chrono::seconds(10));
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
        state.counters["grab fps"] = benchmark::Counter(
            static_cast<double>(grabber.framesHandedOver.load() - handedOverAtStart),
            benchmark::Counter::kIsRate);
        state.counters["width"] = camera->sensor->width;
        state.counters["height"] = camera->sensor->height;
        display.SetCamera(nullptr, nullptr, 0);
    }
    zi_CloseCameras();
    zi::usbdrv::setBackendOverride(nullptr);
}
BENCHMARK_CAPTURE(BM_DisplayThreadOnSimulatedBoard, zi_s110, "ZI-S110.sdat", false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplayThreadOnSimulatedBoard, zi_s110_colour_corrected, "ZI-S110.sdat", true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplayThreadOnSimulatedBoard, zi_s111_colour_corrected, "ZI-S111.sdat", true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
