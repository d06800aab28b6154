// What a seed of the random user starts Vistrel on: the simulated boards with their faults (as
// ZIUSB_SIM names them), a frame-rate cap, and a few settings of the user's in Vistrel.ini.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace randomuser {

struct BoardPlan {
    std::string simulatedBoards; // the ZIUSB_SIM value
    int framesPerSecond = 0;     // ZIUSB_SIM_FPS; 0: the sensors' own pace
    // Keys of Vistrel.ini's "Vistrel" section with their values, written before the start.
    std::vector<std::pair<std::string, int>> settings;

    std::string Describe() const;
};

// Draws a plan from `random`: one board (sometimes two, when the program asks which to open),
// each with a sensor of `sensorFiles` (paths as ZIUSB_SIM takes them) and, on most, one of the
// faults the simulated board offers.
BoardPlan PlanBoards(std::mt19937& random, const std::vector<std::string>& sensorFiles);

// The ini text of the plan's settings.
std::string SettingsFileText(const BoardPlan& plan);

} // namespace randomuser
