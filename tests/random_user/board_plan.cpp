#include "board_plan.h"

#include <array>

namespace randomuser {
namespace {

int uniform(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

bool chance(std::mt19937& random, double probability) {
    return std::bernoulli_distribution(probability)(random);
}

std::string hang(const char* request, int frames) {
    return "hang/" + std::string(request) + "/" + std::to_string(frames);
}

// One fault of the simulated board, counted in frames it sent (see sim/README.md). Burst writes
// that hang come more often than the other hangs: they are what leaves the program's picture of
// the sensor apart from the sensor. Which faults they take over is read from draws the plan
// makes anyway (in the order it makes them), so the seeds named in CMakeLists.txt keep their
// boards and their actions.
std::string drawFault(std::mt19937& random) {
    // The register requests: burst reads, single reads, burst writes, single writes.
    static constexpr std::array<const char*, 4> kRegisterRequests = {"F2", "FC", "F1", "FB"};
    switch (uniform(random, 0, 5)) {
    case 0:
    case 1: { // a board that stops answering is what the window must survive most
        const int frames = uniform(random, 10, 60);
        const auto request = static_cast<size_t>(uniform(random, 0, 3));
        // Single writes reach only bus devices and peek and poke: half their share goes to
        // burst writes.
        return hang(request == 3 && frames % 2 == 0 ? "F1" : kRegisterRequests[request], frames);
    }
    case 2:
        return "unplug/" + std::to_string(uniform(random, 20, 200));
    case 3:
        return "stall/" + std::to_string(uniform(random, 4, 40));
    case 4: {
        const int frames = uniform(random, 2, 30);
        // Every other board of frames that end early hangs its burst writes instead.
        return frames % 2 == 0 ? "short/" + std::to_string(frames) : hang("F1", 10 + frames);
    }
    default:
        return "trailer/" + std::to_string(uniform(random, 2, 30));
    }
}

} // namespace

BoardPlan PlanBoards(std::mt19937& random, const std::vector<std::string>& sensorFiles) {
    BoardPlan plan;
    const int boards = chance(random, 0.15) ? 2 : 1;
    for (int board = 0; board < boards; ++board) {
        std::string entry = std::to_string(board) + "=KOTA2";
        if (chance(random, 0.65))
            entry += "+" + drawFault(random);
        const auto sensor = static_cast<size_t>(uniform(random, 0, int(sensorFiles.size()) - 1));
        entry += ":" + sensorFiles[sensor];
        plan.simulatedBoards += (board == 0 ? "" : ";") + entry;
    }
    static constexpr std::array<int, 4> kRates = {0, 10, 15, 30};
    plan.framesPerSecond = kRates[static_cast<size_t>(uniform(random, 0, 3))];

    // Settings a user may have left: which windows show at the start, whether the stream
    // starts by itself, what the start-up wizard offers.
    struct Setting {
        const char* key;
        double probabilityOfOne;
    };
    static constexpr std::array<Setting, 9> kSettings = {{
        {"Play on start", 0.8},
        {"SensorCtrl Show", 0.8},
        {"RegisterDlg Show", 0.4},
        {"PresetsDlg Show", 0.3},
        {"RegisterLog Show", 0.3},
        {"ColorPipe Enable", 0.3},
        {"ColorPipe Show", 0.5},
        {"Load Default on start", 0.7},
        {"Enable Full Auto on start", 0.5},
    }};
    for (const Setting& setting : kSettings)
        plan.settings.emplace_back(setting.key, chance(random, setting.probabilityOfOne) ? 1 : 0);
    return plan;
}

std::string BoardPlan::Describe() const {
    std::string text = "ZIUSB_SIM='" + simulatedBoards + "'";
    if (framesPerSecond > 0)
        text += " ZIUSB_SIM_FPS=" + std::to_string(framesPerSecond);
    for (const auto& [key, value] : settings)
        text += ", " + key + "=" + std::to_string(value);
    return text;
}

std::string SettingsFileText(const BoardPlan& plan) {
    std::string text = "[Vistrel]\r\n";
    for (const auto& [key, value] : plan.settings)
        text += key + "=" + std::to_string(value) + "\r\n";
    return text;
}

} // namespace randomuser
