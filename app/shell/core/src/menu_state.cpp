/*
 * Works out what each menu command and toolbar button should show from a snapshot of the program's
 * state, and plans the steps that follow start-up. ComputeMenuState builds its map afresh on each
 * call: it first sets commands by their own conditions, then disables those that would disturb a
 * running preset. One table links selection modes and commands in both directions, so the two
 * lookups cannot disagree. No state is kept between calls.
 */
#include "shell/menu_state.h"

#include <array>
#include <cstddef>

namespace zi::shell {

namespace {

// The position in this table is the selection mode number, so reordering entries changes what a
// mode means: 0 is kCmdSelectOff and 3 is kCmdSelectRectangle.
constexpr std::array<int, 5> kSelectionCommands = {kCmdSelectOff, kCmdSelectRow, kCmdSelectColumn,
                                                   kCmdSelectRectangle, kCmdSelectPoint};

ButtonState pressedWhen(bool pressed) {
    return pressed ? ButtonState::Pressed : ButtonState::Normal;
}

// A window that is unavailable shows neither checked nor pressed, even while its visible flag is
// still set.
CommandState toolWindow(const ToolWindowState& window) {
    CommandState state;
    state.enabled = window.available;
    state.checked = window.available && window.visible;
    state.button = pressedWhen(state.checked);
    return state;
}

} // namespace

// Mode 2 gives kCmdSelectColumn, while -1 or 5 falls outside the table and gives -1.
int SelectionModeCommand(int mode) {
    if (mode < 0 || mode >= static_cast<int>(kSelectionCommands.size()))
        return -1;
    return kSelectionCommands[static_cast<std::size_t>(mode)];
}

int SelectionModeOfCommand(int command) {
    for (std::size_t mode = 0; mode < kSelectionCommands.size(); ++mode)
        if (kSelectionCommands[mode] == command)
            return static_cast<int>(mode);
    return -1;
}

// Commands that fall to the default, such as the tool windows, the selection modes and help, stay
// usable while a preset runs.
bool DisturbsRunningPreset(int command) {
    switch (command) {
    case kCmdFileOpen:
    case kCmdExit:
    case kCmdPlay:
    case kCmdPause:
    case kCmdStop:
    case kCmdReset:
    case kCmdDefault:
    case kCmdFullAutomatic:
    case kCmdPreviewMode:
    case kCmdCaptureImage:
    case kCmdRecordVideo:
    case kCmdZoomIn:
    case kCmdZoomOut:
    case kCmdBugReport:
        return true;
    default:
        return false;
    }
}

std::map<int, CommandState> ComputeMenuState(const MenuInputs& in) {
    std::map<int, CommandState> states;

    states[kCmdInfoDialog] = toolWindow(in.infoBar);
    states[kCmdSensorControl] = toolWindow(in.sensorControl);
    // The button also shows the colour-pipe dialog, which opens with the sensor-control one.
    if (in.sensorControl.available && in.colorPipe.visible)
        states[kCmdSensorControl].button = ButtonState::Pressed;
    states[kCmdPresetDialog] = toolWindow(in.presets);
    states[kCmdRegisterDialog] = toolWindow(in.registerBar);
    states[kCmdLogDialog] = toolWindow(in.registerLog);
    states[kCmdOptions] = toolWindow(in.options);
    states[kCmdAnalysisGraphs] = toolWindow(in.analysis);
    states[kCmdPeekPoke] = toolWindow(in.peekPoke);

    // Exactly one of these three is pressed: streaming and paused presses pause alone, and without
    // streaming only stop is pressed, whatever paused says.
    states[kCmdPlay].button = pressedWhen(in.streaming && !in.paused);
    states[kCmdPause].button = pressedWhen(in.streaming && in.paused);
    states[kCmdStop].button = pressedWhen(!in.streaming);
    // Assigning an empty state still creates the entry, which the preset pass at the end needs in
    // order to find it.
    states[kCmdReset] = {};
    states[kCmdDefault] = {};
    // Indeterminate wins over the flag: with a socSensor the value of fullAutomatic is not looked
    // at.
    states[kCmdFullAutomatic].button =
        in.socSensor ? ButtonState::Indeterminate : pressedWhen(in.fullAutomatic);
    states[kCmdPreviewMode].button =
        !in.hasViewfinderSection ? ButtonState::Indeterminate : pressedWhen(in.previewMode);
    states[kCmdCaptureImage].checked = in.captureMode;
    states[kCmdCaptureImage].button = pressedWhen(in.captureMode);
    states[kCmdRecordVideo].checked = in.recording;
    states[kCmdRecordVideo].button = pressedWhen(in.recording);
    states[kCmdZoomIn].button =
        in.zoom >= kZoomMax ? ButtonState::Indeterminate : ButtonState::Normal;
    states[kCmdZoomOut].button =
        in.zoom <= kZoomMin ? ButtonState::Indeterminate : ButtonState::Normal;

    // A selectionMode outside the table leaves all of these commands unchecked.
    for (int mode = 0; mode < static_cast<int>(kSelectionCommands.size()); ++mode)
        states[SelectionModeCommand(mode)].checked = mode == in.selectionMode;

    states[kCmdBugReport].enabled = in.bugReportAvailable;
    states[kCmdFileOpen] = {};
    states[kCmdExit] = {};
    states[kCmdHelpTopics] = {};

    // This has to come last: it visits only entries already in the map and must override the
    // enabled values set above. Checked and button states are left alone.
    if (in.presetRunning) {
        for (auto& [command, state] : states)
            if (DisturbsRunningPreset(command))
                state.enabled = false;
    }
    return states;
}

// The vector's order is the plan. With all flags clear it holds the three set-up steps and then
// FocusFrame, which stays last whatever is added between.
std::vector<AfterStartStep> PlanAfterStart(const AfterStartInputs& inputs) {
    std::vector<AfterStartStep> steps = {AfterStartStep::SetupSession,
                                         AfterStartStep::StartupWizard,
                                         AfterStartStep::CreateControlBars};
    if (inputs.playOnStart)
        steps.push_back(AfterStartStep::StartStreaming);
    if (inputs.socVersion1)
        steps.push_back(AfterStartStep::ReadAllRegisters);
    if (inputs.infoBarExists)
        steps.push_back(AfterStartStep::RefreshDialogs);
    steps.push_back(AfterStartStep::FocusFrame);
    return steps;
}

} // namespace zi::shell
