// The frame rate a grabbing thread keeps on a simulated ZI-S110 board paced at 30 frames a
// second: alone, and while another thread's register reads hang (the board leaves every burst
// read unanswered until the driver's control time-out of 1 s). The grab takes no lock that
// register traffic takes, so both rows should show the board's 30 frames a second.
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"
#include "zidlib.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kBoardFramesPerSecond = 30.0;
constexpr uint8_t kBurstRead = 0xF2;

void grabRate(benchmark::State& state, bool hangingReader) {
    auto boards = std::make_shared<zi::sim::BoardSet>();
    zi::sim::BoardConfig config;
    config.sdatPath = ZI_SOURCE_DIR "/sensor_data/ZI-S110.sdat";
    config.framesPerSecond = kBoardFramesPerSecond;
    std::string error;
    std::shared_ptr<zi::sim::SimBoard> board = zi::sim::SimBoard::create(config, error);
    if (!board) {
        state.SkipWithError(error.c_str());
        return;
    }
    boards->install(0, board);
    zi::usbdrv::setBackendOverride(boards);
    _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {};
    unsigned short count = 0;
    if (zi_OpenCameras(cameras, &count, config.sdatPath.c_str()) != ZI_CAMERA_SUCCESS ||
        count != 1 || cameras[0]->startTransport(cameras[0]) != ZI_CAMERA_SUCCESS) {
        state.SkipWithError("the simulated board did not open");
        zi::usbdrv::setBackendOverride(nullptr);
        return;
    }
    _zi_camera_t* cam = cameras[0];
    std::vector<uint8_t> buffer(cam->sensor->bufferSize);

    std::atomic<bool> stop{false};
    std::thread reader;
    if (hangingReader) {
        board->hangRequests(kBurstRead, -1);
        reader = std::thread([&] {
            std::vector<uint16_t> values(4);
            while (!stop.load()) {
                cam->readSensorRegisters(cam, 0, 0, 4, values.data());
            }
        });
    }
    int failed = 0;
    for (auto _ : state) {
        if (cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0)
            ++failed;
    }
    stop.store(true);
    if (reader.joinable())
        reader.join();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed"] = failed;
    zi_CloseCameras();
    zi::usbdrv::setBackendOverride(nullptr);
}

void BM_GrabRate_Alone(benchmark::State& state) {
    grabRate(state, false);
}
void BM_GrabRate_BesideHangingRegisterReads(benchmark::State& state) {
    grabRate(state, true);
}

// Wall time: the grab waits for the board, not on the processor.
BENCHMARK(BM_GrabRate_Alone)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabRate_BesideHangingRegisterReads)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
