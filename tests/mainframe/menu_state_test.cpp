/*
 * Checks the rules that turn a snapshot of the session into menu and toolbar states, without a
 * window or a camera. Tests fill a MenuInputs, pass it to ComputeMenuState and look up commands by
 * id in the returned map, where enabled, checked and button are judged separately. Apart from the
 * last test, they start from the baseline of withSession and change only the fields under test, so
 * a failure points at those fields. The last test compares the step list of PlanAfterStart, order
 * included, for three sets of start flags.
 */
#include "shell/menu_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zi::shell;

// In each bar's pair the first flag says that the window exists and the second that it is shown:
// the info bar is up, the register bar exists but is hidden. Fields not set here keep the defaults
// of MenuInputs, and later tests rely on that, for example on the other windows not existing.
MenuInputs withSession() {
    MenuInputs in;
    in.hasDocument = true;
    in.hasViewfinderSection = true;
    in.infoBar = {true, true};
    in.registerBar = {true, false};
    return in;
}

// Gives one letter per id, in the order of the list, so a whole button group compares as one
// string. An id missing from the map makes at() throw, which fails the test instead of passing as
// a normal button.
std::string buttons(const std::map<int, CommandState>& states, std::initializer_list<int> ids) {
    std::string text;
    for (int id : ids) {
        const ButtonState button = states.at(id).button;
        text += button == ButtonState::Pressed         ? 'P'
                : button == ButtonState::Indeterminate ? 'I'
                                                       : '-';
    }
    return text;
}

// Play, Pause and Stop buttons against the streaming states.
TEST(MenuState, StreamingButtons) {
    struct Case {
        bool streaming;
        bool paused;
        const char* playPauseStop;
    };
    // The paused flag counts only while streaming: with streaming false, Stop is pressed whatever
    // paused says. With both true, Pause replaces Play, giving "-P-".
    for (const Case& c : std::vector<Case>{{false, false, "--P"},
                                           {false, true, "--P"},
                                           {true, false, "P--"},
                                           {true, true, "-P-"}}) {
        MenuInputs in = withSession();
        in.streaming = c.streaming;
        in.paused = c.paused;
        EXPECT_EQ(buttons(ComputeMenuState(in), {kCmdPlay, kCmdPause, kCmdStop}), c.playPauseStop)
            << c.streaming << c.paused;
    }
}

// Buttons that show indeterminate where the command has no meaning, and pressed ones.
TEST(MenuState, ButtonStates) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*set)(MenuInputs&);
        int id;
        ButtonState expected;
    };
    // The zoom rows sit in pairs on each side of a limit: 12 and 1 are the ends, 11 and 2 the
    // nearest values that still leave a normal button.
    const std::vector<Case> cases = {
        {"zoom in at 12", [](MenuInputs& in) { in.zoom = 12; }, kCmdZoomIn,
         ButtonState::Indeterminate},
        {"zoom in at 11", [](MenuInputs& in) { in.zoom = 11; }, kCmdZoomIn, ButtonState::Normal},
        {"zoom out at 1", [](MenuInputs& in) { in.zoom = 1; }, kCmdZoomOut,
         ButtonState::Indeterminate},
        {"zoom out at 2", [](MenuInputs& in) { in.zoom = 2; }, kCmdZoomOut, ButtonState::Normal},
        {"full auto on an SOC",
         [](MenuInputs& in) {
             // Both flags are set to show precedence: the SOC sensor makes the button
             // indeterminate even though full automatic is on.
             in.socSensor = true;
             in.fullAutomatic = true;
         },
         kCmdFullAutomatic, ButtonState::Indeterminate},
        {"full auto on", [](MenuInputs& in) { in.fullAutomatic = true; }, kCmdFullAutomatic,
         ButtonState::Pressed},
        {"preview without Viewfinder ON",
         [](MenuInputs& in) {
             in.hasViewfinderSection = false;
             in.previewMode = true;
         },
         kCmdPreviewMode, ButtonState::Indeterminate},
        {"preview on", [](MenuInputs& in) { in.previewMode = true; }, kCmdPreviewMode,
         ButtonState::Pressed},
        {"capturing", [](MenuInputs& in) { in.captureMode = true; }, kCmdCaptureImage,
         ButtonState::Pressed},
        {"recording", [](MenuInputs& in) { in.recording = true; }, kCmdRecordVideo,
         ButtonState::Pressed},
        {"info bar shown", [](MenuInputs&) {}, kCmdInfoDialog, ButtonState::Pressed},
        {"register bar hidden", [](MenuInputs&) {}, kCmdRegisterDialog, ButtonState::Normal},
        {"colour pipe shown",
         [](MenuInputs& in) {
             // The sensor-control window is hidden here, yet its button is pressed because the
             // colour pipe window is shown.
             in.sensorControl = {true, false};
             in.colorPipe = {true, true};
         },
         kCmdSensorControl, ButtonState::Pressed},
    };
    for (const Case& c : cases) {
        // Fresh inputs for each row, so no setter's change reaches the next one.
        MenuInputs in = withSession();
        c.set(in);
        EXPECT_EQ(ComputeMenuState(in).at(c.id).button, c.expected) << c.what;
    }
    // The menu checks the sensor-control item by its own window only.
    MenuInputs in = withSession();
    in.sensorControl = {true, false};
    in.colorPipe = {true, true};
    EXPECT_FALSE(ComputeMenuState(in).at(kCmdSensorControl).checked);
    in.captureMode = true;
    in.recording = true;
    // Capture and recording are on together, and each keeps its own check.
    const auto states = ComputeMenuState(in);
    EXPECT_TRUE(states.at(kCmdCaptureImage).checked);
    EXPECT_TRUE(states.at(kCmdRecordVideo).checked);
}

TEST(MenuState, ExactlyTheSelectionModeIsChecked) {
    // The position in this list is the mode number, which the loop below depends on: mode 2 must
    // check commands[2], the column command, and leave the other four unchecked.
    const std::vector<int> commands = {kCmdSelectOff, kCmdSelectRow, kCmdSelectColumn,
                                       kCmdSelectRectangle, kCmdSelectPoint};
    for (int mode = 0; mode < 5; ++mode) {
        MenuInputs in = withSession();
        in.selectionMode = mode;
        const auto states = ComputeMenuState(in);
        for (size_t i = 0; i < commands.size(); ++i)
            EXPECT_EQ(states.at(commands[i]).checked, static_cast<int>(i) == mode) << mode;
    }
    // Both conversions answer -1 for input they do not know; mode 5 is the first number past the
    // last mode.
    EXPECT_EQ(SelectionModeOfCommand(193), -1);
    EXPECT_EQ(SelectionModeOfCommand(kCmdSelectPoint), 4);
    EXPECT_EQ(SelectionModeCommand(3), kCmdSelectRectangle);
    EXPECT_EQ(SelectionModeCommand(5), -1);
}

// While a preset runs (it may wait on a DELAY with the window live), everything that would
// stop, reopen or close the session or start another preset is disabled; the windows are not.
TEST(MenuState, ARunningPresetDisablesWhatWouldDisturbIt) {
    MenuInputs in = withSession();
    in.streaming = true;
    // Taken before presetRunning is set, so the two maps differ by that flag alone.
    const auto idle = ComputeMenuState(in);
    in.presetRunning = true;
    const auto running = ComputeMenuState(in);
    const std::vector<int> disturbing = {
        kCmdFileOpen,    kCmdExit,    kCmdPlay,          kCmdPause,       kCmdStop,
        kCmdReset,       kCmdDefault, kCmdFullAutomatic, kCmdPreviewMode, kCmdCaptureImage,
        kCmdRecordVideo, kCmdZoomIn,  kCmdZoomOut};
    for (int id : disturbing) {
        // Without this check a command disabled for some other reason would also pass the one
        // below.
        EXPECT_TRUE(idle.at(id).enabled) << id;
        EXPECT_FALSE(running.at(id).enabled) << id;
    }
    for (int id : {kCmdInfoDialog, kCmdRegisterDialog, kCmdSelectRow, kCmdHelpTopics})
        EXPECT_TRUE(running.at(id).enabled) << id;
    // The button states still follow the stream.
    EXPECT_EQ(running.at(kCmdPlay).button, ButtonState::Pressed);
}

TEST(MenuState, WindowsThatDoNotExistAreDisabled) {
    MenuInputs in = withSession();
    const auto states = ComputeMenuState(in);
    for (int id : {kCmdSensorControl, kCmdPresetDialog, kCmdLogDialog, kCmdOptions,
                   kCmdAnalysisGraphs, kCmdPeekPoke, kCmdBugReport}) {
        EXPECT_FALSE(states.at(id).enabled) << id;
        EXPECT_FALSE(states.at(id).checked) << id;
    }
    // Once the window exists and is shown, its item becomes checked, so the unchecked state above
    // came from the inputs.
    in.presets = {true, true};
    EXPECT_TRUE(ComputeMenuState(in).at(kCmdPresetDialog).checked);
}

TEST(AfterStart, StepsInOrder) {
    using S = AfterStartStep;
    struct Case {
        AfterStartInputs inputs;
        std::vector<S> steps;
    };
    // The first two rows differ only in the first flag, which adds StartStreaming between creating
    // the bars and refreshing the dialogs. In the third row ReadAllRegisters stands where
    // RefreshDialogs was. FocusFrame comes last in each row.
    const std::vector<Case> cases = {
        {{true, false, true},
         {S::SetupSession, S::StartupWizard, S::CreateControlBars, S::StartStreaming,
          S::RefreshDialogs, S::FocusFrame}},
        {{false, false, true},
         {S::SetupSession, S::StartupWizard, S::CreateControlBars, S::RefreshDialogs,
          S::FocusFrame}},
        {{true, true, false},
         {S::SetupSession, S::StartupWizard, S::CreateControlBars, S::StartStreaming,
          S::ReadAllRegisters, S::FocusFrame}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanAfterStart(c.inputs), c.steps);
}

} // namespace
