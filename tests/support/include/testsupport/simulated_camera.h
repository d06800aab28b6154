#pragma once
// One simulated board opened the way the programs open boards: the board is installed in the
// driver layer, zi_OpenCameras identifies its sensor in sensor_data/, and the transport runs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_board.h"
#include "zidlib.h"

namespace zi::testsupport {

// The sensor_data folder of the source tree.
std::string SensorDataFolder();

class SimulatedCamera {
public:
    // A board carrying the sensor of `sdatFile` (a file name in sensor_data/), a KOTA2 unless
    // `config` says otherwise (its sdatPath is set here). Null with `error` saying what failed.
    static std::unique_ptr<SimulatedCamera> Open(const std::string& sdatFile, std::string& error,
                                                 sim::BoardConfig config = {});
    // Closes the cameras and takes the simulated boards out of the driver layer.
    ~SimulatedCamera();
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    _zi_camera_t* camera() const { return camera_; }
    const std::shared_ptr<sim::SimBoard>& board() const { return board_; }

    // One frame of the sensor's buffer size; a few tries, since the first frame after a
    // settings change may be refused. Empty when every try failed.
    std::vector<uint8_t> Grab() const;

private:
    SimulatedCamera() = default;

    std::shared_ptr<sim::BoardSet> boards_;
    std::shared_ptr<sim::SimBoard> board_;
    _zi_camera_t* camera_ = nullptr;
};

} // namespace zi::testsupport
