// The main frame's command ids and the state of every menu item and toolbar button, computed
// from the windows and the streaming state. Plain code: the frame's widgets only reflect it.
#pragma once

#include <map>
#include <vector>

namespace zi::shell {

// Command ids of the menu and the toolbar (the toolbar uses the same ids).
enum CommandId : int {
    kCmdInfoDialog = 150,
    kCmdSensorControl = 151,
    kCmdPresetDialog = 152,
    kCmdRegisterDialog = 153,
    kCmdLogDialog = 154,
    kCmdOptions = 155,
    kCmdAnalysisGraphs = 156,
    kCmdPeekPoke = 157,
    kCmdPlay = 158,
    kCmdPause = 159,
    kCmdStop = 160,
    kCmdReset = 161,
    kCmdDefault = 162,
    kCmdFullAutomatic = 163,
    kCmdPreviewMode = 164,
    kCmdCaptureImage = 165,
    kCmdRecordVideo = 166,
    kCmdZoomIn = 167,
    kCmdZoomOut = 168,
    kCmdSelectOff = 190,
    kCmdSelectRow = 191,
    kCmdSelectColumn = 192,
    kCmdSelectRectangle = 194,
    kCmdSelectPoint = 195,
    kCmdBugReport = 204,
    kCmdFileOpen = 57601,
    kCmdExit = 57665,
    kCmdHelpTopics = 57667,
    kCmdToolbar = 59392,
    kCmdStatusBar = 59393,
};
// The range OnCommandRange handles; ids in it without a menu entry do nothing.
inline constexpr int kCmdRangeFirst = 150;
inline constexpr int kCmdRangeLast = 195;

// The selection-mode command of a mode (0 off, 1 row, 2 column, 3 rectangle, 4 point), and
// back; -1 / 0 for anything else. Id 193 is not used.
int SelectionModeCommand(int mode);
int SelectionModeOfCommand(int command);

// The zoom steps of the view, in half steps (2 is 1x).
inline constexpr int kZoomMin = 1;
inline constexpr int kZoomMax = 12;

// Tool windows: whether each exists (some come with later parts of the program) and whether
// it is visible.
struct ToolWindowState {
    bool available = false;
    bool visible = false;
};

struct MenuInputs {
    bool hasDocument = false; // a camera session is open
    bool streaming = false;
    bool paused = false;
    bool recording = false;
    bool captureMode = false; // colour-pipe parameter 189 "Capture Mode" is not 0
    bool socSensor = false;
    bool fullAutomatic = false;
    bool previewMode = false;
    bool hasViewfinderSection = false; // the preset file has "Viewfinder ON"
    bool presetRunning = false;        // a preset is running (it may be waiting on a DELAY)
    int zoom = 2;
    int selectionMode = 0;

    ToolWindowState infoBar;
    ToolWindowState sensorControl;
    ToolWindowState colorPipe;
    ToolWindowState presets;
    ToolWindowState registerBar;
    ToolWindowState registerLog;
    ToolWindowState analysis;
    ToolWindowState options;
    ToolWindowState peekPoke;
    bool bugReportAvailable = false;
};

enum class ButtonState { Normal, Pressed, Indeterminate };

struct CommandState {
    bool enabled = true;
    bool checked = false;                     // the menu item's check mark
    ButtonState button = ButtonState::Normal; // the toolbar button
};

// Every command of the menu and toolbar.
std::map<int, CommandState> ComputeMenuState(const MenuInputs& inputs);

// Commands that would disturb a running preset: they stay disabled until it ends.
bool DisturbsRunningPreset(int command);

// The steps the frame takes once the main window shows, in order.
enum class AfterStartStep {
    SetupSession,      // the view's session (capture paths, page context) and the presets
    StartupWizard,     // the view's startup wizard
    CreateControlBars, // dialog bars and tool windows
    StartStreaming,    // with option "Play on start"
    ReadAllRegisters,  // a family 8 system-on-chip sensor of version 1
    RefreshDialogs,    // info, register and sensor-control pages, menu checks
    FocusFrame,
};

struct AfterStartInputs {
    bool playOnStart = true;
    bool socVersion1 = false; // the sensor family is ZI_S108_SOC and its version 1
    bool infoBarExists = true;
};

std::vector<AfterStartStep> PlanAfterStart(const AfterStartInputs& inputs);

} // namespace zi::shell
