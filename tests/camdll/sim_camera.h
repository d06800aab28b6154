// A camera record on a simulated board, set up as a connect with display leaves it: transport
// started, frame cells and rgbBuffer allocated, capture and display threads running, listed in
// the module under index 1. Time runs on a virtual clock.
#pragma once

#include "camera_dll_app.h"
#include "camera_lifecycle.h"
#include "camera_record.h"
#include "sim/sim_board.h"
#include "small_quintar.h"
#include "usbdrv/board_driver.h"
#include "virtual_clock.h"
#include "zidlib.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ravicam::test {

// A description file of this test process (other processes, other worktrees' tests among them,
// may write theirs at the same time), removed when the process ends.
inline std::string testSensorPath(const std::string& name) {
    struct Written {
        std::vector<std::string> paths;
        ~Written() {
            for (const std::string& path : paths)
                std::remove(path.c_str());
        }
    };
    static Written written;
    const std::string path =
        ::testing::TempDir() + "ravicam_" + std::to_string(getpid()) + "_" + name + ".sdat";
    written.paths.push_back(path);
    return path;
}

// Small sensors, so that every frame is quick to render and convert under the sanitizers.
inline std::string tinySensor(const std::string& name, const char* imageType, int bits, int clocks,
                              int width, int height) {
    const std::string path = testSensorPath(name);
    std::ofstream file(path, std::ios::trunc);
    file << "[CHIP_DESCRIPTOR]\nSENSORNAME = \"" << name << "\"\nWIDTH = " << width
         << "\nHEIGHT = " << height << "\nIMAGE_TYPE = " << imageType
         << "\nBITS_PER_CLOCK = " << bits << "\nCLOCKS_PER_PIXEL = " << clocks
         << "\nPIXEL_CLOCK_POLARITY = 1\nSHIP_BASE_ADDRESS = BA\n[END]\n"
         << "[REGISTERS]\n"
         << "CHIP_VERSION_REG = {0x00, SENSOR, 0xFFFF, RO, 0x1101, \"Chip version\", \"\"}\n"
         << "ROW_WINDOW_SIZE_REG = {0x03, SENSOR, 0x07FF, RW, 0x0000, \"Rows\", \"\"}\n"
         << "COL_WINDOW_SIZE_REG = {0x04, SENSOR, 0x07FF, RW, 0x0000, \"Columns\", \"\"}\n"
         << "INTEG_TIME_REG = {0x09, SENSOR, 0x3FFF, RW, 0x0100, \"Shutter width\", \"\"}\n"
         << "RESET_REG = {0x0D, SENSOR, 0x0003, RW, 0x0000, \"Reset\", \"\"}\n"
         << "READ_MODE_REG = {0x1E, SENSOR, 0xFFFF, RW, 0x0000, \"Read mode\", \"\"}\n"
         << "[END]\n";
    return path;
}

// A Quintar part's own description (tovane_sensor_data) with a small array of width x height
// (a ZS3M200 streams `height` of height + 2 rows), its window registers holding that window
// from power-on.
inline std::string smallQuintar(const std::string& part, int width, int height) {
    const std::string path =
        testSensorPath(part + "_" + std::to_string(width) + "x" + std::to_string(height));
    writeSmallQuintar(part, width, height, height + 2, height, path);
    return path;
}

// Frames the capture thread grabbed since its stream began.
inline uint32_t capturedFrames(CameraRecord& record) {
    std::lock_guard lock(record.captureRate.lock);
    return record.captureRate.frames;
}

// Waits (in real time, bounded generously) until `done` holds.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What a test's stream calls into or fills (callback logs, counters, stream buffers, events) is
// declared before the camera, so that it outlives the camera's threads also when an assertion
// ends the test early.
class SimCamera {
public:
    explicit SimCamera(const std::string& sdatPath, const char* key = "TVNQT1M001[1]",
                       int sensorKind = 1)
        : boards_(std::make_shared<zi::sim::BoardSet>()), clock(std::make_shared<VirtualClock>()) {
        zi::sim::BoardConfig config;
        config.productId = zi::sim::kProductKota2;
        config.productVersion = 200; // plain little-endian words for deep samples
        config.sdatPath = sdatPath;
        std::string error;
        board = zi::sim::SimBoard::create(config, error);
        EXPECT_TRUE(board) << error;
        boards_->install(0, board);
        zi::usbdrv::setBackendOverride(boards_);
        _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {};
        unsigned short count = 0;
        EXPECT_EQ(zi_OpenCameras(cameras, &count, sdatPath.c_str()), 0);
        EXPECT_EQ(count, 1);
        camera = cameras[0];
        if (camera == nullptr)
            return;
        theApp().setClock(clock);
        record = std::make_shared<CameraRecord>(key, camera, sensorKind, clock,
                                                theApp().deviceOpening());
        EXPECT_EQ(camera->startTransport(camera), 0);
        record->connected = true;
        EXPECT_TRUE(allocateFrameBuffers(*record, true));
        EXPECT_TRUE(startWorkers(theApp(), *record));
        EXPECT_TRUE(theApp().addCamera(1, record));
    }
    ~SimCamera() {
        if (record)
            disconnectCamera(theApp(), record);
        theApp().dropAllCameras();
        record.reset();
        zi_CloseCameras();
        zi::usbdrv::setBackendOverride(nullptr);
    }
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    char* key() { return record->key; }
    int width() const { return static_cast<int>(camera->sensor->width); }
    int height() const { return static_cast<int>(camera->sensor->height); }

private:
    std::shared_ptr<zi::sim::BoardSet> boards_;

public:
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<zi::sim::SimBoard> board;
    _zi_camera_t* camera = nullptr;
    std::shared_ptr<CameraRecord> record;
};

} // namespace ravicam::test
