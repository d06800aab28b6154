// Frames per second on one core: the per-frame sequence (unpack, software gain, white balance,
// demosaic, output) at 1280x1024 and 2048x1536 8-bit Bayer: with default parameters (the colour
// stage off), with the colour stage on (matrix, gamma, RGB32) behind the default demosaic
// (pattern recognition) and behind fast-linear; the same again with the automatic controls (auto
// exposure measuring every 4th frame, defect correction, focus), and with lens-shading correction
// and a whole-frame noise run on top; the automatic controls' stages one by one at 2048x1536;
// lens-shading correction, a noise statistics frame, and the detection and fits of the lens
// curves, which run on request only; and the rate the display thread shows while a simulated
// board delivers frames as fast as they are read (the "fps" counter). "MP/s" is the frame rate in
// megapixels.
#include <benchmark/benchmark.h>

#include "shell/camera_grab.h"
#include "shell/display_thread.h"
#include "shell/frame_sequence.h"
#include "shell/raw_file_samples.h"

#include "imaging/auto_exposure.h"
#include "imaging/defect_correct.h"
#include "imaging/focus.h"
#include "imaging/lens_correct.h"
#include "imaging/noise_removal.h"
#include "imaging/noise_stats.h"
#include "imaging/pipe_params.h"
#include "imaging/raw_unpack.h"
#include "sensorctl/reg_list.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zi::shell;

namespace {

// Defects planted on the chart; the list takes the first 1000 the rule finds ("Defect Max").
constexpr int kDefects = 1300;
constexpr int kListedDefects = 1000;

zi::sim::SceneGeometry ChartGeometry(uint32_t width, uint32_t height) {
    zi::sim::SceneGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.sampleBits = 8;
    geometry.arrayWidth = width;
    geometry.arrayHeight = height;
    geometry.fullWidth = width;
    geometry.fullHeight = height;
    return geometry;
}

// The simulated chart as an 8-bit Bayer frame (G R / B G), with `defects` hot and cold pixels
// spread over it.
RawFrame ChartFrame(uint32_t width, uint32_t height, int defects = 0) {
    const zi::sim::SceneGeometry geometry = ChartGeometry(width, height);
    zi::sim::SceneRenderer renderer(1);
    std::vector<zi::sim::DefectPixel> planted;
    for (int i = 0; i < defects; ++i) {
        // A grid of 40 columns: every defect stands apart from the others.
        planted.push_back({uint32_t(8 + (i % 40) * (width - 16) / 40),
                           uint32_t(8 + (i / 40) * (height - 16) / ((defects + 39) / 40)),
                           i % 2 == 0});
    }
    renderer.setDefects(std::move(planted));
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

// A sensor-control record without a sensor behind it: the timing of a 2048-column frame at
// 48 MHz, gains of 1/32, nothing written anywhere. The exposure object's arithmetic runs as it
// would on a real record; only the register traffic is missing.
class BenchExposureSensor : public imaging::ExposureSensor {
public:
    uint32_t readShutterWidth() override { return 1000; }
    uint32_t readShutterDelay() override { return 0; }
    uint32_t readGreen1Gain() override { return 32; }
    uint32_t readVblank() override { return 20; }
    uint32_t sensorWidth() const override { return 2048; }
    uint32_t getRowTime(uint32_t, uint32_t) const override { return 2200; }
    uint32_t getShutterOverhead() const override { return 64; }
    uint32_t getMaxShutterDelay(int32_t, int32_t) const override { return 0; }
    double shutterToExposure(uint32_t clock, uint32_t rows, uint32_t delay) const override {
        return (double(rows) * 2200 - 64 - delay) / clock;
    }
    float getMinGain() const override { return 1.0f; }
    float getMaxGain() const override { return 8.0f; }
    uint16_t gainToCode(float gain) const override { return uint16_t(gain * 32.0f); }
    float codeToGain(uint16_t code) const override { return code / 32.0f; }
    int32_t codeToGainIndex(uint16_t code) const override { return code; }
    uint16_t gainIndexToCode(int32_t index) const override { return uint16_t(index); }
    void applyGainIndex(uint16_t, int32_t, zi_regList_t*, bool) override {}
    void queueExposure(uint32_t, uint32_t, zi_regList_t*) override {}
    uint32_t shutterMin() const override { return 1; }
    uint32_t shutterMax() const override { return 65535; }
};

class BenchLink : public imaging::PipeSensorLink {
public:
    bool initSensorControl(_zi_camera_t*) override { return true; }
    float relativeRedGain() const override { return 1.0f; }
    float relativeBlueGain() const override { return 1.0f; }
    void setRelativeRedGain(float) override {}
    void setRelativeBlueGain(float) override {}
    double frameTime(int32_t) const override { return 1.0 / 30; }
    imaging::SensorBlackSettings readBlackSettings(_zi_camera_t*) override { return {}; }
    imaging::ExposureSensor* exposureSensor() override { return &sensor_; }

private:
    BenchExposureSensor sensor_;
};

struct BenchCamera {
    zi_sensor_t sensor{};
    _zi_camera_t camera{};
    BenchCamera(uint32_t width, uint32_t height) {
        sensor.sensorType = ZI_S111;
        sensor.imageType = ZI_BAYER_8;
        sensor.width = sensor.fullWidth = width;
        sensor.height = sensor.fullHeight = height;
        sensor.pixelBits = 8;
        camera.sensor = &sensor;
        std::strcpy(camera.productName, "KOTA2");
    }
};

// The sequence with colour correction behind the fast-linear demosaic (or the default one) on
// an attached camera, with the automatic controls off, and on: auto exposure measuring every 4th
// frame and queueing into a list the display thread would write, defect correction of 1000
// listed pixels, the focus figure of the centre third (any selection set) with its marks. The
// difference is what the controls cost a frame, on average over the measurement interval. With
// lens and noise, all of that and lens-shading correction and a noise run over the whole frame
// (as long as a run goes; its start and its end, which computes the figures, are timed apart).
void BM_FrameSequenceAutomaticControls(benchmark::State& state, bool on, bool lensAndNoise,
                                       int filter) {
    setenv("ZI_PLUGIN_DIR", "/nonexistent", 0);
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const RawFrame raw = ChartFrame(width, height, kDefects);
    BenchCamera camera(width, height);
    CColorPipe pipe;
    pipe.SetCamera(&camera.camera, nullptr, std::make_unique<BenchLink>());
    pipe.SetParam(imaging::param::ColorCorrection, 1);
    pipe.SetParam(imaging::param::Filter, filter);
    pipe.SetParam(imaging::param::AutoExposure, on ? 1 : 0);
    pipe.SetParam(imaging::param::DefectEnable, on ? 1 : 0);
    pipe.SetParam(imaging::param::DefectMax, kListedDefects);
    pipe.SetParam(imaging::param::CalculateFocus, on ? 1 : 0);
    pipe.SetParam(imaging::param::LensCorrectionEnable, lensAndNoise ? 1 : 0);
    pipe.SetParam(imaging::param::NoiseFrames, CNoiseStats::kMaxFrames);
    pipe.SetParam(imaging::param::BeginNoiseMeasurement, lensAndNoise ? 1 : 0);
    ProcessingBuffers buffers;
    auto list = std::make_unique<zi_regList_t>();
    FrameSequenceOptions options;
    options.frameRate = 30.0f;
    options.registerList = list.get();
    options.selection.set = on;
    // The first frame detects the defects, which happens on request only; then the steady state.
    RunFrameSequence(pipe, raw, buffers, options);
    for (auto _ : state) {
        list->count = 0;
        const imaging::FrameBuffer* picture = RunFrameSequence(pipe, raw, buffers, options);
        benchmark::DoNotOptimize(picture);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["defects"] = pipe.GetParam(imaging::param::DefectCount);
}
BENCHMARK_CAPTURE(BM_FrameSequenceAutomaticControls, off, false, false, 2)
    ->Args({2048, 1536})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameSequenceAutomaticControls, on, true, false, 2)
    ->Args({2048, 1536})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameSequenceAutomaticControls, on_with_lens_and_noise, true, true, 2)
    ->Args({2048, 1536})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameSequenceAutomaticControls, default_demosaic_off, false, false, 0)
    ->Args({2048, 1536})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameSequenceAutomaticControls, default_demosaic_on_with_lens_and_noise, true,
                  true, 0)
    ->Args({2048, 1536})
    ->Unit(benchmark::kMillisecond);

// The stages alone at 2048x1536. The measurement frame for auto exposure: the fast-linear
// demosaic of the chart, as the measurement converter makes it.
std::vector<uint8_t> MeasurementFrame(uint32_t width, uint32_t height) {
    const RawFrame raw = ChartFrame(width, height);
    CColorPipe pipe;
    pipe.SetParam(imaging::param::Filter, 2);
    ProcessingBuffers buffers;
    const imaging::FrameBuffer* picture = RunFrameSequence(pipe, raw, buffers, {});
    const auto* bytes = static_cast<const uint8_t*>(picture->data);
    return std::vector<uint8_t>(bytes, bytes + size_t{width} * height * 4);
}

// Working samples of the chart with `defects` planted.
std::vector<int16_t> ChartSamples(uint32_t width, uint32_t height, int defects) {
    const RawFrame raw = ChartFrame(width, height, defects);
    std::vector<int16_t> samples(imaging::UnpackedSampleCount(width, height, true));
    imaging::UnpackRawFrame(raw.bytes.get(), raw.capacity, samples.data(), samples.size(), width,
                            height, ZI_BAYER_8, 0.0f, false, true);
    return samples;
}

// One auto-exposure step: the zone measurement and the decision (the step is forced to act),
// without a software gain and with one of 2.0 in force (argument: the gain x 1000), where the
// step counts its zone to judge what the gain shows.
void BM_AutoExposureStep(benchmark::State& state) {
    const uint32_t width = 2048, height = 1536;
    const std::vector<int16_t> samples = ChartSamples(width, height, 0);
    const std::vector<uint8_t> frame = MeasurementFrame(width, height);
    const imaging::ExposureSamples working{
        samples.data(), samples.size(), imaging::PaddedRowSamples(width), {}};
    BenchExposureSensor sensor;
    CAExposure exposure(sensor, 48000000);
    exposure.InitialExposure();
    const float inForce = static_cast<float>(state.range(0)) * 0.001f;
    for (auto _ : state) {
        float softGain = inForce;
        exposure.Set_AE_Flicker(exposure.Get_AE_Flicker() == 0 ? 50 : 0); // act every time
        exposure.AutoExposure(frame.data(), int(width), int(height), 7.5f, nullptr, &softGain,
                              false, &working);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AutoExposureStep)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_CorrectDefects(benchmark::State& state) {
    const uint32_t width = 2048, height = 1536;
    std::vector<int16_t> samples = ChartSamples(width, height, kDefects);
    CDefectCorrect defects(nullptr);
    defects.SetMaxDefects(kListedDefects);
    defects.Detect(samples.data(), samples.size(), width, height);
    for (auto _ : state) {
        defects.Correct(samples.data(), samples.size(), width, height);
        benchmark::ClobberMemory();
    }
    state.counters["defects"] = double(defects.GetDefectCount());
}
BENCHMARK(BM_CorrectDefects)->Unit(benchmark::kMicrosecond);

void BM_DetectDefects(benchmark::State& state) {
    const uint32_t width = 2048, height = 1536;
    const std::vector<int16_t> samples = ChartSamples(width, height, kDefects);
    CDefectCorrect defects(nullptr);
    defects.SetMaxDefects(10000); // the whole frame is searched
    for (auto _ : state) {
        benchmark::DoNotOptimize(defects.Detect(samples.data(), samples.size(), width, height));
    }
    state.counters["defects"] = double(defects.GetDefectCount());
}
BENCHMARK(BM_DetectDefects)->Unit(benchmark::kMillisecond);

// The focus figure of the centre third, with its edge map.
void BM_MeasureFocus(benchmark::State& state) {
    const uint32_t width = 2048, height = 1536;
    const std::vector<int16_t> samples = ChartSamples(width, height, 0);
    CFocus focus;
    for (auto _ : state) {
        focus.Calculate(samples.data(), samples.size(), width, height, int(width / 3),
                        int(2 * width / 3), int(height / 3), int(2 * height / 3));
        benchmark::DoNotOptimize(focus.focus());
    }
    state.counters["edges"] = focus.focus();
}
BENCHMARK(BM_MeasureFocus)->Unit(benchmark::kMicrosecond);

// A pixel array of 2048 x 1536 with a lens fall-off of a third toward the corners in every channel;
// family 8 corrects shading on the chip as well.
struct LensArray {
    BenchCamera camera{2048, 1536};
    std::unique_ptr<CLensCorrect> lens;
    explicit LensArray(zi_sensor_types family = ZI_S110) {
        camera.sensor.sensorType = family;
        lens = std::make_unique<CLensCorrect>(&camera.camera, nullptr);
        auto bowl = [](uint32_t n) {
            std::vector<float> curve(n);
            for (uint32_t i = 0; i < n; ++i) {
                const float u = (float(i) - float(n) / 2) / (float(n) / 2);
                curve[i] = 0.3f * u * u;
            }
            return curve;
        };
        const std::vector<float> hor = bowl(2048), ver = bowl(1536);
        for (auto ch : {CLensCorrect::Red, CLensCorrect::Green, CLensCorrect::Blue})
            lens->SetCorrectionCurve(ch, hor.data(), ver.data(), 0.0f);
    }
};

// A frame of width x height (state ranges 0 and 1) from the top left of the array.
void BM_LensCorrect(benchmark::State& state, imaging::SimdPath path) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    LensArray array;
    std::vector<int16_t> samples = ChartSamples(width, height, 0);
    const std::vector<int16_t> original = samples;
    for (auto _ : state) {
        array.lens->LensCorrectAt(samples.data(), samples.size(), width, height, 1, 0, {}, path);
        benchmark::ClobberMemory();
        state.PauseTiming();
        samples = original; // the same work every time, not samples already at the ceiling
        state.ResumeTiming();
    }
}
void FrameSizes(benchmark::internal::Benchmark* b) {
    b->Args({1280, 1024})->Args({2048, 1536})->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_LensCorrect, vector, imaging::SimdPath::Vector)->Apply(FrameSizes);
BENCHMARK_CAPTURE(BM_LensCorrect, scalar, imaging::SimdPath::Scalar)->Apply(FrameSizes);

// Noise removal on a chart frame with its hot and cold pixels, from one buffer into another as
// the display thread runs it; the scalar path is the per-sample rule as first written.
void BM_RemoveNoise(benchmark::State& state, imaging::SimdPath path) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const std::vector<int16_t> samples = ChartSamples(width, height, 40);
    std::vector<int16_t> out(samples.size());
    const size_t stride = imaging::PaddedRowSamples(width);
    for (auto _ : state) {
        imaging::RemoveNoiseFrame(samples.data(), out.data(), stride, width, height, path);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_RemoveNoise, vector, imaging::SimdPath::Vector)->Apply(FrameSizes);
BENCHMARK_CAPTURE(BM_RemoveNoise, sse2, imaging::SimdPath::SSE2)->Apply(FrameSizes);
BENCHMARK_CAPTURE(BM_RemoveNoise, scalar, imaging::SimdPath::Scalar)->Apply(FrameSizes);

// One frame into the four Bayer planes of a whole-frame run.
void BM_NoiseAddFrame(benchmark::State& state) {
    const std::vector<int16_t> samples = ChartSamples(2048, 1536, 0);
    CNoiseStats stats;
    const int stride = int(imaging::PaddedRowSamples(2048)) * 2;
    stats.Setup(CNoiseStats::kBayer, 2048, 1536, stride);
    for (auto _ : state) {
        if (stats.framesAdded() == CNoiseStats::kMaxFrames) {
            state.PauseTiming();
            stats.Setup(CNoiseStats::kBayer, 2048, 1536, stride);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(stats.AddFrame(samples.data(), samples.size() * 2));
    }
}
BENCHMARK(BM_NoiseAddFrame)->Unit(benchmark::kMillisecond);

// The start and the end of a whole-frame run of 30 frames: the planes set up, the figures
// computed and the planes freed.
void BM_NoiseStartAndCompute(benchmark::State& state) {
    const std::vector<int16_t> samples = ChartSamples(2048, 1536, 0);
    const int stride = int(imaging::PaddedRowSamples(2048)) * 2;
    CNoiseStats stats;
    for (auto _ : state) {
        stats.Setup(CNoiseStats::kBayer, 2048, 1536, stride);
        state.PauseTiming();
        for (int frame = 0; frame < 30; ++frame)
            stats.AddFrame(samples.data(), samples.size() * 2);
        state.ResumeTiming();
        benchmark::DoNotOptimize(stats.Compute());
    }
}
BENCHMARK(BM_NoiseStartAndCompute)->Unit(benchmark::kMillisecond);

// On request only: the detection on a flat field, the Bezier fit of one channel, and the
// piecewise-quadratic fit of all three at every scale.
void BM_DetectLensShading(benchmark::State& state) {
    LensArray array;
    std::vector<int16_t> samples(size_t{imaging::PaddedRowSamples(2048)} * 1536);
    for (uint32_t y = 0; y < 1536; ++y)
        for (uint32_t x = 0; x < 2048; ++x) {
            const float u = (float(x) - 1024) / 1024, v = (float(y) - 768) / 768;
            samples[size_t{y} * imaging::PaddedRowSamples(2048) + x] =
                int16_t(3000 * (1 - 0.15f * (u * u + v * v)));
        }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            array.lens->AutoSetCorrection(samples.data(), samples.size(), 2048, 1536, 1, 0));
}
BENCHMARK(BM_DetectLensShading)->Unit(benchmark::kMillisecond);

void BM_BezierFit(benchmark::State& state) {
    LensArray array;
    float hor[16], ver[16];
    for (auto _ : state)
        benchmark::DoNotOptimize(array.lens->GetCorrectionBezier(CLensCorrect::Green, hor, ver));
}
BENCHMARK(BM_BezierFit)->Unit(benchmark::kMillisecond);

void BM_PiecewiseQuadraticFit(benchmark::State& state) {
    LensArray array(ZI_S108_SOC);
    std::vector<float> hor(2048), ver(1536);
    float weight = 0;
    array.lens->GetCorrectionCurve(CLensCorrect::Red, hor.data(), ver.data(), &weight);
    int regsHor[18], regsVer[14];
    for (auto _ : state) {
        // Setting the curves again makes the next call fit afresh.
        array.lens->SetCorrectionCurve(CLensCorrect::Red, hor.data(), ver.data(), 0.0f);
        int scale = 100;
        benchmark::DoNotOptimize(
            array.lens->GetCorrectionPwQuadratic(CLensCorrect::Red, regsHor, regsVer, &scale));
    }
}
BENCHMARK(BM_PiecewiseQuadraticFit)->Unit(benchmark::kMillisecond);

// Grab thread and display thread on a simulated board without frame pacing (the ZI-S110 at
// 1280x1024 8-bit, the ZI-S111 at 2048x1536 12-bit), with the colour stage off (the default)
// or on: each iteration waits for the next frame the display thread shows. "grab fps" is the
// rate the board delivers; the display keeps up when "fps" matches it.
// Frames shown before the measurement starts, and the least time measured: enough frames at the
// display's pace (tens a second) for a rate, where the default half second would hold a handful.
constexpr uint64_t kWarmUpFrames = 5;
constexpr double kDisplayMinSeconds = 3.0;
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
        std::mutex cameraLock;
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
        // The first frames carry the start-up (the pipe's tables and converters, the board's
        // first transfers): they are shown before the measurement, which then sees the steady
        // state only.
        const auto warmUpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (display.framesShown.load() < kWarmUpFrames &&
               std::chrono::steady_clock::now() < warmUpEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    ->MinTime(kDisplayMinSeconds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplayThreadOnSimulatedBoard, zi_s110_colour_corrected, "ZI-S110.sdat", true)
    ->UseRealTime()
    ->MinTime(kDisplayMinSeconds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplayThreadOnSimulatedBoard, zi_s111_colour_corrected, "ZI-S111.sdat", true)
    ->UseRealTime()
    ->MinTime(kDisplayMinSeconds)
    ->Unit(benchmark::kMillisecond);

} // namespace

// What a raw recording writes for each frame of a 12-bit sensor at 2048x1536 in the board's
// packed order: the samples (the wire order undone, as a raw still holds them), against the
// plain copy of the frame as grabbed that sequences used to be.
void BM_RawRecordingFrame(benchmark::State& state, bool samples) {
    constexpr unsigned kWidth = 2048, kHeight = 1536;
    RawFrame raw;
    raw.Reserve(size_t{kWidth} * kHeight * 2);
    for (size_t i = 0; i < size_t{kWidth} * kHeight * 2; ++i)
        raw.bytes[i] = static_cast<uint8_t>(i * 37);
    raw.geometry = {kWidth, kHeight, ZI_BAYER_12};
    std::vector<uint8_t> out(size_t{kWidth} * kHeight * 2);
    _zi_camera_t camera{}; // a board that sends its packed order
    camera.getMode = [](_zi_camera_t*, zi_modes, int32_t* value) -> uint16_t {
        *value = 1;
        return 0;
    };
    for (auto _ : state) {
        if (samples) {
            RawFileBytes(&camera, raw, 2, out);
        } else {
            std::memcpy(out.data(), raw.bytes.get(), out.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] = benchmark::Counter(double{kWidth} * kHeight / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_RawRecordingFrame, copy_as_grabbed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawRecordingFrame, samples_unpacked, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
