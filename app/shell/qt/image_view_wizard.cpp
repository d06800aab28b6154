// The view's startup wizard: built from the options, run, and acted on.
#include "image_view.h"

#include "startup_wizard.h"

#include "shell/image_doc.h"
#include "shell/ini_settings.h"

#include <QGuiApplication>

#include <cstring>

namespace zi::shell {

// Seeds the wizard from the stored options, writes its answers back, then turns them into a list
// of actions run in sequence. Without a camera or sensor it returns before reading an option or
// taking the focus.
void CImageView::RunStartupWizard() {
    _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr || camera->sensor == nullptr)
        return;
    const zi_sensor_t& sensor = *camera->sensor;
    CIniSettings& settings = document_.GetSettings();
    StartupWizardChoices initial;
    initial.continueLastSession = settings.GetOptionBool(kOptLoadLastSession);
    initial.loadDefaults = settings.GetOptionBool(kOptLoadDefaultOnStart);
    initial.fullAutomatic = settings.GetOptionBool(kOptEnableFullAutoOnStart);
    initial.bypassPageShown = ShowsBypassPage(sensor.sensorType, sensor.sensorVersion,
                                              settings.GetOptionBool(kOptAllowBypassModeAtStartup));
    // The length is bounded by the array, so a name that fills it with no terminating zero is not
    // read past its end.
    const QString name = QString::fromLatin1(
        sensor.sensorName, static_cast<int>(strnlen(sensor.sensorName, sizeof sensor.sensorName)));
    CStartupWizard wizard(name, initial, window());
    // A set callback replaces the platform check as well as the modal dialog.
    const bool finished = runStartupWizard
                              ? runStartupWizard(wizard)
                              : QGuiApplication::platformName() != QStringLiteral("offscreen") &&
                                    wizard.exec() == QDialog::Accepted;
    if (finished) {
        const StartupWizardChoices choices = wizard.Choices();
        {
            // The inner block ends the batch before the first action runs.
            const CIniSettings::Batch oneSave(settings);
            for (const auto& [option, value] : StartupWizardOptions(choices))
                settings.SetOption(option, value);
        }
        // Calling an unset std::function throws, so the pointer-like test comes first; unset
        // counts as having no such section.
        const bool bypassSection = hasPresetSection && hasPresetSection("Bypass Mode ON");
        // Results of the steps are ignored: if StartStreaming returns false, the actions after it
        // still run.
        for (StartupAction action : PlanStartupWizard(choices, bypassSection)) {
            switch (action) {
            case StartupAction::RunLastSession:
                runSection("Last Session");
                break;
            case StartupAction::StartStreaming:
                StartStreaming();
                break;
            case StartupAction::RunDefault:
                OnDefault();
                break;
            case StartupAction::RunFullAutomatic:
                OnFullAutomatic();
                break;
            case StartupAction::RunBypassModeOn:
                runSection("Bypass Mode ON");
                break;
            }
        }
    }
    // Reached after an unfinished wizard too.
    setFocus();
}

} // namespace zi::shell
