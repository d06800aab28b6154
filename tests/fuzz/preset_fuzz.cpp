// The preset interpreter on any preset file a person could write: every run ends within its
// line limit with a bounded list of problems, touches the camera no more than once a line, and
// leaves the context as it found it.
//
// Input: presets.ini, then optionally NUL, b.ini (beside it, for LOADs across files), NUL, the
// section to run. Without a section part the first sections of presets.ini are run. Each run
// is made on a sensor without address spaces and on one with them.
#include "fuzz_input.h"

#include "shell/preset_interpreter.h"

#include "ini/ini_file.h"

#include <array>
#include <cstring>
#include <map>
#include <optional>

using fuzzinput::require;
using zi::shell::PresetContext;
using zi::shell::PresetProblem;
using zi::shell::PresetRunResult;
using zi::shell::PresetRunStatus;

namespace {

// A sensor of a few registers: two pages of 0x05 and 0x20 and the page select; without pages
// the first two of them.
struct FakeSensor {
    std::array<zi_reg_t, 5> regs{};
    zi_addrSpaceVal_t pages[2]{};
    zi_addrSpace_t addrSpace{};
    zi_sensor_t sensor{};
    _zi_camera_t camera{};

    explicit FakeSensor(bool paged) {
        const struct {
            const char* name;
            uint8_t address;
            uint8_t space;
        } layout[] = {{"GAIN_A", 0x05, 0},
                      {"MODE_A", 0x20, 0},
                      {"GAIN_B", 0x05, 1},
                      {"MODE_B", 0x20, 1},
                      {"ADDR_SPACE_SEL", 0xF0, 0}};
        for (size_t i = 0; i < regs.size(); ++i) {
            std::strcpy(regs[i].unique_desc, layout[i].name);
            regs[i].reg_addr = layout[i].address;
            regs[i].reg_space = layout[i].space;
            regs[i].bitmask = 0xFFFF;
            regs[i].rw = 1;
        }
        pages[0].val = 0;
        pages[1].val = 1;
        addrSpace.reg_addr = 0xF0;
        addrSpace.num_vals = 2;
        addrSpace.addr_space_val = pages;
        sensor.regs = regs.data();
        sensor.num_regs = paged ? 5 : 2;
        sensor.addr_space = paged ? &addrSpace : nullptr;
        sensor.shipAddr = 0x5D;
        camera.sensor = &sensor;
        camera.writeRegister = [](_zi_camera_t*, uint8_t, uint8_t, uint16_t) -> uint16_t {
            ++directWrites;
            return 0;
        };
        camera.writeSensorRegisters = [](_zi_camera_t*, uint16_t, uint8_t, uint16_t count,
                                         const uint16_t*) -> uint16_t {
            ++directWrites;
            return count == 1 ? 0 : 1;
        };
    }

    static inline size_t directWrites = 0;
};

void runSection(bool paged, const std::string& file, const std::string& section) {
    FakeSensor fake(paged);
    FakeSensor::directWrites = 0;
    std::map<std::string, uint16_t> values;
    size_t writes = 0, waits = 0, reports = 0, stateChanges = 0;

    PresetContext context;
    context.camera = &fake.camera;
    context.presetFile = file;
    context.readRegister = [&](const char* reg, bool) -> std::optional<uint16_t> {
        if (std::strcmp(reg, "MODE_B") == 0)
            return std::nullopt; // a read that fails
        return values[reg];
    };
    context.writeRegister = [&](const char* reg, uint16_t value) {
        ++writes;
        values[reg] = value;
        return true;
    };
    context.wait = [&](int milliseconds) {
        require(milliseconds >= 1 && milliseconds <= zi::shell::kMaxPresetDelayMs,
                "a wait out of range");
        ++waits;
    };
    context.colorPipe.setByName = [](const std::string& name, int value) -> std::optional<int> {
        if (name == "Gamma" || name == "Saturation")
            return value;
        return std::nullopt;
    };
    context.reportProblems = [&](const std::vector<PresetProblem>& problems) {
        require(!problems.empty(), "an empty problem report");
        for (const PresetProblem& problem : problems)
            (void)zi::shell::DescribePresetProblem(problem);
        ++reports;
    };
    context.runStateChanged = [&](bool) { ++stateChanges; };

    const PresetRunResult result = zi::shell::RunPresetSection(context, section, 0);
    require(result.status == PresetRunStatus::Ran || result.status == PresetRunStatus::NotFound,
            "a top-level run was neither run nor missing");
    require(result.linesRun <= zi::shell::kMaxPresetLines, "more lines than the limit");
    require(result.problems.size() <= zi::shell::kMaxPresetProblems, "too many problems listed");
    require(reports == (result.problems.empty() ? 0u : 1u), "problems not reported once");
    require(writes + FakeSensor::directWrites + waits <= result.linesRun,
            "more register writes and waits than lines");
    require(context.presetFile == file, "the preset file was not put back");
    require(!context.IsRunning() && stateChanges % 2 == 0, "the run did not end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = fuzzinput::splitAtNul(data, size, 3);
    const auto folder = fuzzinput::scratchFolder();
    const std::string file = (folder / "presets.ini").string();
    fuzzinput::writeBytes(file, parts[0]);
    fuzzinput::writeBytes(folder / "b.ini", parts.size() > 1 ? parts[1] : std::string());

    std::vector<std::string> sections;
    if (parts.size() > 2) {
        sections.push_back(parts[2]);
    } else {
        sections = zi::IniFile(file).sectionNames();
        if (sections.size() > 3)
            sections.resize(3);
    }
    for (const std::string& section : sections) {
        runSection(false, file, section);
        runSection(true, file, section);
    }
    return 0;
}
