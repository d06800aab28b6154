// A simulated KOTA2 board with the ZI-S110 sensor installed in-process, and a scratch working
// folder in which "sensor_data" leads to the project's descriptions (the document looks there
// first) and where the program may write its Vistrel.ini.
#pragma once

#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace shelltest {

class SimulatedWorkspace {
public:
    explicit SimulatedWorkspace(const std::string& name) {
        std::string error;
        const std::string setting =
            std::string("0=KOTA2:") + ZI_SOURCE_DIR + "/sensor_data/ZI-S110.sdat";
        boards_ = zi::sim::BoardSet::fromSpec(setting, error);
        if (!boards_)
            throw std::runtime_error("simulated board: " + error);
        zi::usbdrv::setBackendOverride(boards_);
        previous_ = std::filesystem::current_path();
        folder_ = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder_ / "sensor_data");
        std::filesystem::current_path(folder_);
    }
    ~SimulatedWorkspace() {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        zi::usbdrv::setBackendOverride(nullptr);
        std::filesystem::remove_all(folder_, error);
    }
    SimulatedWorkspace(const SimulatedWorkspace&) = delete;
    SimulatedWorkspace& operator=(const SimulatedWorkspace&) = delete;

    zi::sim::SimBoard& board() { return *boards_->board(0); }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::shared_ptr<zi::sim::BoardSet> boards_;
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

} // namespace shelltest
