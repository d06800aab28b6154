// The frame rate a grabbing thread keeps on a simulated ZI-S110 board paced at 30 frames a
// second: alone, and while another thread's register reads or writes hang (the board leaves
// every burst read, or every burst write, unanswered until the driver's control time-out of
// 1 s); each with and without a transport restart every 10 grabs, as a program does after
// failed grabs. The grab takes no lock that register traffic takes, and a restart goes before
// register requests that wait (it waits for the one in flight at most), so every row should
// stay near the board's 30 frames a second; "longest" is the longest grab or restart in ms.
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"
#include "zidlib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kBoardFramesPerSecond = 30.0;
constexpr uint8_t kBurstRead = 0xF2;
constexpr uint8_t kBurstWrite = 0xF1;
constexpr int kGrabsPerRestart = 10;

enum class Beside { Nothing, HangingReads, HangingWrites };

void grabRate(benchmark::State& state, Beside beside, bool restarts) {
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
    std::thread registers;
    if (beside == Beside::HangingReads) {
        board->hangRequests(kBurstRead, -1);
        registers = std::thread([&] {
            std::vector<uint16_t> values(4);
            while (!stop.load()) {
                cam->readSensorRegisters(cam, 0, 0, 4, values.data());
            }
        });
    } else if (beside == Beside::HangingWrites) {
        board->hangRequests(kBurstWrite, -1);
        const zi_reg_t* gain = zi_FindRegister(cam, "GREEN1_GAIN_REG");
        registers = std::thread([&, gain] {
            const uint16_t value = gain->default_val;
            while (!stop.load()) {
                cam->writeSensorRegisters(cam, gain->reg_space, gain->reg_addr, 1, &value);
            }
        });
    }
    int failed = 0;
    int64_t grabs = 0;
    using Clock = std::chrono::steady_clock;
    Clock::duration longest{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (restarts && ++grabs % kGrabsPerRestart == 0 && cam->startTransport(cam) != 0)
            ++failed;
        if (cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0)
            ++failed;
        longest = std::max(longest, Clock::now() - start);
    }
    stop.store(true);
    if (registers.joinable())
        registers.join();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed"] = failed;
    state.counters["longest"] = std::chrono::duration<double, std::milli>(longest).count();
    zi_CloseCameras();
    zi::usbdrv::setBackendOverride(nullptr);
}

void BM_GrabRate_Alone(benchmark::State& state) {
    grabRate(state, Beside::Nothing, false);
}
void BM_GrabRate_BesideHangingRegisterReads(benchmark::State& state) {
    grabRate(state, Beside::HangingReads, false);
}
void BM_GrabRate_BesideHangingRegisterWrites(benchmark::State& state) {
    grabRate(state, Beside::HangingWrites, false);
}
void BM_GrabRate_Restarting(benchmark::State& state) {
    grabRate(state, Beside::Nothing, true);
}
void BM_GrabRate_RestartingBesideHangingRegisterReads(benchmark::State& state) {
    grabRate(state, Beside::HangingReads, true);
}
void BM_GrabRate_RestartingBesideHangingRegisterWrites(benchmark::State& state) {
    grabRate(state, Beside::HangingWrites, true);
}

// Wall time: the grab waits for the board, not on the processor.
BENCHMARK(BM_GrabRate_Alone)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabRate_BesideHangingRegisterReads)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabRate_BesideHangingRegisterWrites)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabRate_Restarting)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabRate_RestartingBesideHangingRegisterReads)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabRate_RestartingBesideHangingRegisterWrites)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
