// Simulated machines for the device library's tests: boards installed in-process through the
// driver layer, small sensor descriptions written to temporary files.
#pragma once

#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"
#include "zidlib.h"

#include <memory>
#include <string>
#include <vector>

namespace zi::test {

// 64 x 48 raw 10-bit sensor, unpaged, bus address 0xBA.
extern const char* const kTinyRaw10;
// 64 x 48 raw 8-bit sensor with three register pages selected through ADDR_SPACE_SEL (0xF0),
// bus address 0x90. Register 0x10 holds 0x5555 in page 0, 0x1111 in page 1, 0x3333 in page 2.
extern const char* const kTinyPaged;

// Writes a description to a temporary file; returns its path.
std::string writeDescription(const std::string& name, const char* text);

std::string sensorDataFolder();

// Installs a board set for the length of a test and closes the cameras at its end.
class SimMachine {
public:
    SimMachine();
    ~SimMachine();
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    std::shared_ptr<sim::SimBoard> add(int boardNumber, const sim::BoardConfig& config);
    // A board carrying the description at `path`.
    std::shared_ptr<sim::SimBoard> add(int boardNumber, uint16_t product, const std::string& path,
                                       uint16_t release = sim::kDefaultRelease);

    // zi_OpenCameras with `sensorData`; the cameras are kept here.
    int open(const std::string& sensorData);
    std::vector<_zi_camera_t*> cameras;

private:
    std::shared_ptr<sim::BoardSet> set_;
};

} // namespace zi::test
