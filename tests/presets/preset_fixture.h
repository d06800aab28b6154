// A simulated board with a sensor, the real document opened on it, and a preset context wired
// to the document as the view wires it, with every register write it hands the document
// recorded. A scratch folder holds the preset files a test writes.
#pragma once

#include "device_services.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/messages.h"
#include "shell/preset_color_pipe.h"
#include "shell/preset_interpreter.h"
#include "shell/register_lookup.h"
#include "shell/shell_prompt.h"

#include "imaging/color_pipe.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace presettest {

// Answers every question with Yes; asks for no file.
class YesPrompt : public zi::shell::ShellPrompt {
public:
    // Message ids in the order shown; empty after a run means that no question came up.
    std::vector<unsigned> asked;
    zi::shell::WarningAnswer showWarning(const zi::shell::WarningRequest& request) override {
        asked.push_back(request.messageId);
        return {};
    }
    std::optional<std::string> chooseSensorDataFile(const std::string&) override {
        return std::nullopt;
    }
    int chooseCamera(const std::vector<const _zi_camera_t*>&) override { return 0; }
};

// Drops every message and claims success, so the document can post without a window.
class NullSink : public zi::shell::MessageSink {
public:
    bool postMessage(zi::shell::WindowHandle, uint32_t, uintptr_t, intptr_t) override {
        return true;
    }
};

// The process id keeps test programs that run at the same time apart. Within one process the same
// name gives the same folder, and a second call empties it, so folders in use together need
// different names.
inline std::filesystem::path scratchFolder(const std::string& name) {
    const auto folder =
        std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the CRLF line ends as written on every platform. The temporary stream
    // closes at the end of the statement, so the file is complete when the caller goes on to read
    // it.
    std::ofstream(path, std::ios::binary) << text;
}

class SimSession {
public:
    // sdat: a file name in the project's sensor_data folder.
    explicit SimSession(const std::string& sdat) {
        std::string error;
        boards_ = zi::sim::BoardSet::fromSpec(
            "0=KOTA2:" + std::string(ZI_SOURCE_DIR) + "/sensor_data/" + sdat, error);
        if (!boards_)
            throw std::runtime_error(error);
        // Has to come before OpenCamera, which is to find the simulated board instead of hardware.
        zi::usbdrv::setBackendOverride(boards_);
        folder = scratchFolder("presets_" + sdat);
        settings = std::make_unique<zi::shell::CIniSettings>(folder / "Vistrel.ini");
        document = std::make_unique<zi::shell::CImageDoc>(
            zi::shell::CImageDoc::Services{library_, hook_, prompt, *settings, sink_});
        if (!document->OpenCamera(std::string(ZI_SOURCE_DIR) + "/sensor_data/" + sdat) ||
            !document->UpdateTitle())
            throw std::runtime_error("the simulated camera did not open");
        camera = document->GetCamera();
        document->CheckAllRegisters();

        context.camera = camera;
        context.presetFile = (folder / "presets.ini").string();
        context.readRegister = [this](const char* reg, bool hold) -> std::optional<uint16_t> {
            const zi_reg_t* found = zi::shell::FindSensorRegister(camera, reg);
            // An unknown name gives no value instead of passing a null register to the document.
            if (found == nullptr)
                return std::nullopt;
            return document->ReadRegisterValue(found, hold);
        };
        context.writeRegister = [this](const char* reg, uint16_t value) {
            // Recorded before the write is tried, so a write the document refuses is in the list
            // too.
            writes.push_back(std::string(reg) + "=" + std::to_string(value));
            return document->WriteRegisterByName(reg, value);
        };
        // Only notes the delay, so a preset with DELAY=5000 costs a test no time.
        context.wait = [this](int ms) { waits.push_back(ms); };
        context.colorPipe = zi::shell::PresetStatesFor(pipe);
    }
    ~SimSession() {
        // The document has to go first: it was given library_, hook_ and sink_, which are declared
        // after it and would otherwise be destroyed before it.
        document.reset();
        zi::usbdrv::setBackendOverride(nullptr);
        std::error_code error;
        // The error_code form reports a failed removal without throwing out of the destructor.
        std::filesystem::remove_all(folder, error);
    }
    // The callbacks in context capture this, so those of a copy would still act on the original
    // session.
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    zi::sim::SimBoard& board() { return *boards_->board(0); }
    // Reads the simulated board itself, past the document, to show what a write left in the
    // sensor.
    uint16_t sensorRegister(const char* name) { return board().sensorRegister(name); }

    std::filesystem::path folder;
    YesPrompt prompt;
    std::unique_ptr<zi::shell::CIniSettings> settings;
    std::unique_ptr<zi::shell::CImageDoc> document;
    _zi_camera_t* camera = nullptr;
    CColorPipe pipe;
    zi::shell::PresetContext context;
    std::vector<std::string> writes; // "NAME=value" in the order handed to the document
    std::vector<int> waits;

private:
    std::shared_ptr<zi::sim::BoardSet> boards_;
    zi::shell::ZidlibCameraLibrary library_;
    zi::shell::SensorControlHook hook_;
    NullSink sink_;
};

} // namespace presettest
