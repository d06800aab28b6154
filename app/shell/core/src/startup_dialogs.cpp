/*
 * Holds the choices behind the start-up dialogs as functions that keep no state: the text for a
 * camera in a list, the page class behind a colour pipe button, and what the start-up wizard's
 * answers mean. The same StartupWizardChoices feed both StartupWizardOptions, which gives the
 * option values, and PlanStartupWizard, which gives the actions in the order they are to run.
 */
#include "shell/startup_dialogs.h"

#include "shell/ini_settings.h"
#include "shell/text_helpers.h"

#include <cstring>

namespace zi::shell {
namespace {

// The ids are searched one by one, so their order matters only to callers that walk
// ColorPipeButtons. Entries 1331 and 1328 name the same class twice, so the sensor kind makes no
// difference there.
constexpr ColorPipeButton kButtons[] = {
    {1331, "Image Sensor", "CSC_SizePage", "CSC_SizePage"},
    {1327, "Defect Correction", "CSC_ColorProcessing", "CSC_DefectPage"},
    {1335, "Lens Correction", "CSC_SOC_LensCorrection", "CSC_LensCorrection"},
    {1328, "Demosaicing", "CSC_Demosaicing", "CSC_Demosaicing"},
    {1332, "Exposure", "CSC_ColorProcessing", "CSC_Exposure"},
    {1333, "White Balance", "CSC_MatrixPage", "CSC_WhiteBalance"},
    {1329, "Color Correction", "CSC_ColorProcessing", "CSC_ColorPipe"},
    {1330, "Gamma Correction", "CSC_GammaPage", "CSC_ColorPipe"},
};

} // namespace

std::string CameraChoiceLine(int index, const _zi_camera_t& camera) {
    const zi_sensor_t* sensor = camera.sensor;
    // strnlen stops at the array's size, so a name that fills it without a terminating zero is not
    // read past its end.
    const std::string sensorName =
        sensor ? std::string(sensor->sensorName,
                             strnlen(sensor->sensorName, sizeof sensor->sensorName))
               : std::string("?");
    const std::string productName(camera.productName,
                                  strnlen(camera.productName, sizeof camera.productName));
    // Both firmware parts print as unpadded hexadecimal: 0x01020304 gives 102.304.
    return FormatString("%d) %s ES%d on %s firmware %X.%X", index, sensorName.c_str(),
                        sensor ? static_cast<int>(sensor->sensorVersion) : 0, productName.c_str(),
                        (camera.firmwareVersion >> 16) & 0xFFF, camera.firmwareVersion & 0xFFFF);
}

std::span<const ColorPipeButton> ColorPipeButtons() {
    return kButtons;
}

const char* ColorPipePageClass(int buttonId, bool socSensor) {
    for (const ColorPipeButton& button : kButtons) {
        if (button.id == buttonId)
            return socSensor ? button.socPage : button.otherPage;
    }
    return nullptr;
}

bool ShowsBypassPage(int sensorType, int sensorVersion, bool allowBypassAtStartup) {
    return sensorType == ZI_S108_SOC && sensorVersion == 1 && allowBypassAtStartup;
}

std::vector<std::pair<int, int>> StartupWizardOptions(const StartupWizardChoices& choices) {
    std::vector<std::pair<int, int>> options = {
        {kOptLoadLastSession, choices.continueLastSession ? 1 : 0}};
    // Continuing the last session gives this single pair; the other answers are left out rather
    // than listed as 0.
    if (choices.continueLastSession)
        return options;
    options.emplace_back(kOptLoadDefaultOnStart, choices.loadDefaults ? 1 : 0);
    options.emplace_back(kOptEnableFullAutoOnStart, choices.fullAutomatic ? 1 : 0);
    if (choices.bypassPageShown)
        options.emplace_back(kOptSocBypassDemonstrationMode, choices.bypassMode ? 1 : 0);
    return options;
}

std::vector<StartupAction> PlanStartupWizard(const StartupWizardChoices& choices,
                                             bool hasBypassSection) {
    if (choices.continueLastSession)
        return {StartupAction::RunLastSession, StartupAction::StartStreaming};
    std::vector<StartupAction> actions;
    if (choices.loadDefaults)
        actions.push_back(StartupAction::RunDefault);
    if (choices.fullAutomatic)
        actions.push_back(StartupAction::RunFullAutomatic);
    // The answer counts only if its page was shown and there is a section to run.
    if (choices.bypassPageShown && choices.bypassMode && hasBypassSection)
        actions.push_back(StartupAction::RunBypassModeOn);
    return actions;
}

} // namespace zi::shell
