// A simulated KOTA2 board with the ZI-S110 sensor (or another) installed in-process, and a scratch working
// folder in which "sensor_data" leads to the project's descriptions (the document looks there
// first) and where the program may write its Vistrel.ini.
#pragma once

#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"
#include "working_folder.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace shelltest {

class SimulatedWorkspace {
public:
    // `sdat`: the description (a file of sensor_data/) of the sensor the board carries;
    // `faults`: what the board plays, written after its name as ZIUSB_SIM takes it ("+unplug/20").
    explicit SimulatedWorkspace(const std::string& name, const std::string& sdat = "ZI-S110.sdat",
                                const std::string& faults = "")
        : boards_(makeBoards(sdat, faults)), folder_(name) {
        zi::usbdrv::setBackendOverride(boards_);
    }
    ~SimulatedWorkspace() { zi::usbdrv::setBackendOverride(nullptr); }
    SimulatedWorkspace(const SimulatedWorkspace&) = delete;
    SimulatedWorkspace& operator=(const SimulatedWorkspace&) = delete;

    zi::sim::SimBoard& board() { return *boards_->board(0); }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    static std::shared_ptr<zi::sim::BoardSet> makeBoards(const std::string& sdat,
                                                         const std::string& faults) {
        std::string error;
        const std::string setting =
            "0=KOTA2" + faults + ":" + ZI_SOURCE_DIR + "/sensor_data/" + sdat;
        std::shared_ptr<zi::sim::BoardSet> boards = zi::sim::BoardSet::fromSpec(setting, error);
        if (!boards)
            throw std::runtime_error("simulated board: " + error);
        return boards;
    }

    std::shared_ptr<zi::sim::BoardSet> boards_;
    WorkingFolder folder_;
};

} // namespace shelltest
