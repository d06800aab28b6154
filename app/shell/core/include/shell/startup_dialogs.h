// What the start-up and navigation dialogs decide, without widgets: the camera chooser's lines,
// the colour-pipe dialog's buttons and the pages they open, and what the startup wizard's answers
// make the view do.
#pragma once

#include "zidlib.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zi::shell {

// --- Camera chooser ---
// "%d) %s ES%d on %s firmware %X.%X": the index (from 0), the sensor's name and description
// version, the board's name and its firmware (bits 16 to 27 and 0 to 15).
std::string CameraChoiceLine(int index, const _zi_camera_t& camera);

// --- Colour-pipe dialog ---
struct ColorPipeButton {
    int id;                // the control id
    const char* text;      // the button's text
    const char* socPage;   // the page class it opens for a system-on-chip sensor
    const char* otherPage; // ... for other sensors
};
// The buttons in the order of the processing chain.
std::span<const ColorPipeButton> ColorPipeButtons();
// The page class a button opens; null for an unknown id.
const char* ColorPipePageClass(int buttonId, bool socSensor);

// --- Startup wizard ---
// The bypass page is offered for the ZI_S108_SOC family with description version 1, when option
// 31 "Allow Bypassmode at Startup" is set.
bool ShowsBypassPage(int sensorType, int sensorVersion, bool allowBypassAtStartup);

// The wizard's boxes as the user left them.
struct StartupWizardChoices {
    bool continueLastSession = false; // option 30
    bool loadDefaults = true;         // option 32
    bool fullAutomatic = true;        // option 33
    bool bypassPageShown = false;
    bool bypassMode = true; // option 36, with the bypass page
};

enum class StartupAction {
    RunLastSession, // the "Last Session" section, then streaming starts
    StartStreaming,
    RunDefault,       // the view's Default command
    RunFullAutomatic, // the view's Full Automatic command
    RunBypassModeOn,  // the "Bypass Mode ON" section
};

// The options the answers store (id, value), in order.
std::vector<std::pair<int, int>> StartupWizardOptions(const StartupWizardChoices& choices);
// What the view does after Finish, in order; bypass mode runs only when the preset file has
// its section.
std::vector<StartupAction> PlanStartupWizard(const StartupWizardChoices& choices,
                                             bool hasBypassSection);

} // namespace zi::shell
