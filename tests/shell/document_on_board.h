// A document on a simulated KOTA2 board with the ZI-S110 sensor, with the real device library and
// hook, its questions scripted and its pause for a silent board measured on a clock the test
// moves.
#pragma once

#include "device_services.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"

#include "sim_fixture.h"
#include "test_doubles.h"

#include <chrono>
#include <string>

namespace shelltest {

struct DocumentOnBoard {
    explicit DocumentOnBoard(const std::string& folder) : workspace(folder) {
        document.pauseClock = [this] { return now; };
    }
    SimulatedWorkspace workspace;
    zi::shell::ZidlibCameraLibrary library;
    zi::shell::SensorControlHook hook;
    ScriptedPrompt prompt;
    RecordingSink sink;
    zi::shell::CIniSettings settings{workspace.folder() / "Vistrel.ini"};
    zi::shell::CImageDoc document{
        zi::shell::CImageDoc::Services{library, hook, prompt, settings, sink}};
    std::chrono::steady_clock::time_point now{};
};

} // namespace shelltest
