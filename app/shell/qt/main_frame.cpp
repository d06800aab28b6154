/*
 * Builds the main window around the picture view and ties menus, toolbar, docks and presets to it.
 * Actions send an id to runCommand, which handles the window's own commands and passes the rest to
 * OnCommandRange; UpdateMenuChecks then recomputes the marks from the current state. OnAfterStart
 * runs the planned start steps, among them the preset session and the control bars;
 * DestroyControlBars takes these down, and RefreshDialogs brings them back for a reopened camera.
 * A preset waits in a nested event loop, so commands and closing must first check whether one is
 * running.
 */
#include "main_frame.h"

#include "analysis_dlg.h"
#include "bug_report_dlg.h"
#include "color_pipe_dlg.h"
#include "image_view.h"
#include "info_dlg.h"
#include "options_dlg.h"
#include "peek_poke_dlg.h"
#include "presets_dlg.h"
#include "qt_message_sink.h"
#include "register_dlg.h"
#include "register_log_dlg.h"
#include "sensorctl/reg_list.h"
#include "shell/capture_description.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/preset_color_pipe.h"
#include "shell/preset_file.h"
#include "shell/register_dump.h"
#include "shell/register_lookup.h"
#include "shell/sensor_control_context.h"
#include "shell/text_helpers.h"
#include "shell/warnings.h"
#include "window_placement.h"

#include "sensor_control_panel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <cstring>
#include <filesystem>

namespace zi::shell {

namespace {

// Colour-pipe parameter 189: a still capture is under way while it is not 0.
constexpr int kParamCaptureMode = 189;
// Problems listed in one report; the rest are counted.
constexpr size_t kProblemsShown = 20;
// Given to showMessage as its timeout: a message disappears by itself after five seconds.
constexpr int kStatusMessageMs = 5000;

} // namespace

// One row of the command tables. The menu item and the toolbar button are two separate actions
// with separate check flags: Play, for example, has a button that stays pressed but a menu item
// without a check mark.
struct CMainFrame::CommandEntry {
    int id;
    const char* text;
    bool menuCheckable;
    bool onToolbar;
    bool toolbarCheckable;
    QStyle::StandardPixmap icon; // SP_CustomBase: text only
};

namespace {
constexpr QStyle::StandardPixmap kNoIcon = QStyle::SP_CustomBase;
} // namespace

// UpdateMenuChecks has to come last, because it uses the view, the toolbar and the two toggle
// actions that the earlier steps create. The control bars are not made here; they wait for
// CreateControlBars.
CMainFrame::CMainFrame(CImageDoc& document, CIniSettings& settings, QWidget* parent)
    : QMainWindow(parent), document_(document), settings_(settings) {
    view_ = new CImageView(document_, this);
    view_->setMainFrame(this);
    // The view is as large as the picture at its zoom: the whole of it can be scrolled to.
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("pictureScrollArea"));
    scroller_->setBackgroundRole(QPalette::Dark);
    // The scroll area becomes the view's parent here, so Qt deletes the view together with it and
    // the frame never deletes it directly.
    scroller_->setWidget(view_);
    setCentralWidget(scroller_);

    // Notices: nothing waits for an answer, and what one command raises shows in one window.
    reportPresetProblems = [this](const QString& text) { document_.Notify(text.toStdString()); };
    reportError = [this](const QString& text) { document_.Notify(text.toStdString()); };
    // A replaceable step: OnBugReport hands it the finished dialog. exec blocks until the dialog
    // is closed, which keeps the stream stopped for all that time.
    runBugReport = [](CBugReportDlg& dialog) { dialog.exec(); };

    // The view runs its reserved presets through the frame, which holds the sensor's preset
    // file and the register dump.
    view_->runPresetSection = [this](const std::string& section) {
        return RunPresetSectionResult(section);
    };
    view_->hasPresetSection = [this](const std::string& section) {
        // Without a preset session there is no file to search, so the section counts as absent.
        return presetContext_ != nullptr &&
               PresetSectionExists(presetContext_->presetFile, section);
    };
    view_->updateMenuChecks = [this] { UpdateMenuChecks(); };
    view_->refreshActivePage = [this] { refreshActivePage(); };
    view_->activateSensorControl = [this] {
        if (sensorCtrl_ != nullptr && sensorCtrl_->isVisible())
            sensorCtrl_->activateWindow();
    };
    view_->showCapturePage = [this] { showCapturePage(); };
    view_->refreshCapturePage = [this] { refreshCapturePage(); };
    view_->refreshBlackLevelPage = [this] { refreshBlackLevelPage(); };
    view_->refreshNoiseMeasurePage = [this] { refreshNoiseMeasurePage(); };
    installBarContents();

    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);
    buildStatusBar();
    buildMenusAndToolbar();

    restorePlacement();
    UpdateMenuChecks();
}

// Qt deletes the view as a child in the base class destructor, when members such as presetContext_
// are already gone. The callbacks capture this, so one added in the constructor must be emptied
// here too.
CMainFrame::~CMainFrame() {
    // The view may still call back while it goes; nothing of the frame is left for it then.
    if (view_ != nullptr) {
        view_->runPresetSection = nullptr;
        view_->hasPresetSection = nullptr;
        view_->updateMenuChecks = nullptr;
        view_->refreshActivePage = nullptr;
        view_->activateSensorControl = nullptr;
        view_->showCapturePage = nullptr;
        view_->refreshCapturePage = nullptr;
        view_->refreshBlackLevelPage = nullptr;
        view_->refreshNoiseMeasurePage = nullptr;
    }
}

void CMainFrame::buildStatusBar() {
    messagePane_ = new QLabel(QStringLiteral("Ready"), this);
    messagePane_->setObjectName(QStringLiteral("messagePane"));
    // Stretch 1 gives this pane the free width. A temporary showMessage text covers it and it
    // comes back afterwards, while the indicators are permanent widgets and stay visible.
    statusBar()->addWidget(messagePane_, 1);
    // The keyboard indicators: their lock states cannot be read portably, so they show their
    // names greyed out.
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* pane = new QLabel(QString::fromLatin1(indicator), this);
        pane->setEnabled(false);
        statusBar()->addPermanentWidget(pane);
    }
}

// Makes the menu item and, where the entry asks for one, a button that runs the same id. Both are
// stored by id, which is how UpdateMenuChecks finds them. The toolbar must already exist.
QAction* CMainFrame::addCommand(QMenu* menu, const CommandEntry& entry) {
    QAction* action = menu->addAction(QString::fromLatin1(entry.text));
    action->setCheckable(entry.menuCheckable);
    menuActions_[entry.id] = action;
    // Copied because the lambdas outlive the entry, which sits in a local table of
    // buildMenusAndToolbar.
    const int id = entry.id;
    // triggered comes from a user's activation and not from setChecked, so UpdateMenuChecks can
    // set the marks without running a command. With toggled it would run them.
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    if (entry.onToolbar) {
        // The button shows the menu text without its mnemonic ("&&" stays a plain "&").
        const QString text = QString::fromLatin1(entry.text);
        QAction* button = entry.icon == kNoIcon
                              ? toolbar_->addAction(text)
                              : toolbar_->addAction(style()->standardIcon(entry.icon), text);
        // iconText drops the mnemonic: "&Peek && Poke" gives the tooltip "Peek & Poke".
        button->setToolTip(button->iconText());
        button->setCheckable(entry.toolbarCheckable);
        toolbarActions_[entry.id] = button;
        connect(button, &QAction::triggered, this, [this, id] { runCommand(id); });
    }
    return action;
}

// The toolbar is created before the menus because addCommand fills both in one pass; the buttons
// therefore follow the order of the menu tables.
void CMainFrame::buildMenusAndToolbar() {
    toolbar_ = new QToolBar(QStringLiteral("Toolbar"), this);
    toolbar_->setObjectName(QStringLiteral("Toolbar"));
    toolbar_->setMovable(true); // the gripper
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(Qt::TopToolBarArea, toolbar_);

    const CommandEntry fileCommands[] = {
        {kCmdPlay, "Play", false, true, true, QStyle::SP_MediaPlay},
        {kCmdPause, "Pause", false, true, true, QStyle::SP_MediaPause},
        {kCmdStop, "Stop", false, true, true, QStyle::SP_MediaStop},
        {kCmdReset, "Reset", false, true, false, QStyle::SP_BrowserReload},
        {kCmdDefault, "Default", false, true, false, kNoIcon},
        {kCmdFullAutomatic, "Full Automatic", false, true, true, kNoIcon},
        {kCmdPreviewMode, "Preview mode", false, true, true, kNoIcon},
        {kCmdCaptureImage, "Capture image", true, true, true, kNoIcon},
        {kCmdRecordVideo, "Record video", true, true, true, kNoIcon},
        {kCmdZoomIn, "Zoom in", false, true, false, kNoIcon},
        {kCmdZoomOut, "Zoom out", false, true, false, kNoIcon},
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open"));
    // Items made without addCommand must be entered in menuActions_ by hand, or UpdateMenuChecks
    // could not enable or disable them.
    menuActions_[kCmdFileOpen] = open;
    connect(open, &QAction::triggered, this, [this] { runCommand(kCmdFileOpen); });
    file->addSeparator();
    for (const CommandEntry& entry : fileCommands) {
        addCommand(file, entry);
        // A group ends after each of these three ids, so the menu and the toolbar are divided
        // alike: Play to Stop, Reset to Preview mode, the capture and record pair, then zoom.
        if (entry.id == kCmdStop || entry.id == kCmdPreviewMode || entry.id == kCmdRecordVideo) {
            file->addSeparator();
            toolbar_->addSeparator();
        }
    }
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    menuActions_[kCmdExit] = exit;
    connect(exit, &QAction::triggered, this, [this] { runCommand(kCmdExit); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    toolbarToggle_ = view->addAction(QStringLiteral("&Toolbar"));
    toolbarToggle_->setCheckable(true);
    menuActions_[kCmdToolbar] = toolbarToggle_;
    connect(toolbarToggle_, &QAction::triggered, this, [this] { runCommand(kCmdToolbar); });
    statusBarToggle_ = view->addAction(QStringLiteral("Status Bar"));
    statusBarToggle_->setCheckable(true);
    menuActions_[kCmdStatusBar] = statusBarToggle_;
    connect(statusBarToggle_, &QAction::triggered, this, [this] { runCommand(kCmdStatusBar); });
    view->addSeparator();
    // Divides the zoom buttons from the window buttons that the next table adds.
    toolbar_->addSeparator();
    const CommandEntry viewCommands[] = {
        {kCmdInfoDialog, "&Info Dialog", true, true, true, kNoIcon},
        {kCmdSensorControl, "&Sensor Control", true, true, true, kNoIcon},
        {kCmdPresetDialog, "&Preset Dialog", true, true, true, kNoIcon},
        {kCmdRegisterDialog, "&Register Dialog", true, true, true, kNoIcon},
        {kCmdLogDialog, "&Log Dialog", true, true, true, kNoIcon},
        {kCmdPeekPoke, "&Peek && Poke", true, true, true, kNoIcon},
        {kCmdAnalysisGraphs, "&Analysis Graphs", true, true, true, kNoIcon},
        {kCmdOptions, "Options", true, true, true, kNoIcon},
    };
    for (const CommandEntry& entry : viewCommands)
        addCommand(view, entry);

    QMenu* select = menuBar()->addMenu(QStringLiteral("&Select"));
    // Selection modes get no buttons. Their check marks show the view's one mode, which the info
    // bar's box can change as well.
    const CommandEntry selectCommands[] = {
        {kCmdSelectOff, "Off", true, false, false, kNoIcon},
        {kCmdSelectRow, "Row", true, false, false, kNoIcon},
        {kCmdSelectColumn, "Column", true, false, false, kNoIcon},
        {kCmdSelectRectangle, "Rectangle", true, false, false, kNoIcon},
        {kCmdSelectPoint, "Point", true, false, false, kNoIcon},
    };
    for (const CommandEntry& entry : selectCommands)
        addCommand(select, entry);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* topics = help->addAction(QStringLiteral("&Help Topics"));
    menuActions_[kCmdHelpTopics] = topics;
    connect(topics, &QAction::triggered, this, [this] { runCommand(kCmdHelpTopics); });
    QAction* bugReport = help->addAction(QStringLiteral("&Bug Report"));
    menuActions_[kCmdBugReport] = bugReport;
    connect(bugReport, &QAction::triggered, this, [this] { runCommand(kCmdBugReport); });
}

// Gives null for an id without a menu item, so UpdateMenuChecks can go through the computed states
// without knowing which ids have an item, a button or both.
QAction* CMainFrame::MenuAction(int id) const {
    const auto it = menuActions_.find(id);
    return it == menuActions_.end() ? nullptr : it->second;
}

// Null for commands that live in the menus alone, such as Open, Exit and the selection modes.
QAction* CMainFrame::ToolbarAction(int id) const {
    const auto it = toolbarActions_.find(id);
    return it == toolbarActions_.end() ? nullptr : it->second;
}

// The entry point for menu items and buttons. The commands handled here work without a camera; the
// others go to OnCommandRange, which asks for one.
void CMainFrame::runCommand(int id) {
    // A command of a disabled item can still arrive from a shortcut or a queued click.
    if (presetContext_ != nullptr && presetContext_->IsRunning() && DisturbsRunningPreset(id)) {
        statusBar()->showMessage(QStringLiteral("A preset is running"), kStatusMessageMs);
        // Qt has already flipped the mark of a checkable action when it is clicked, so a refused
        // command must have its mark put back to the real state.
        UpdateMenuChecks();
        return;
    }
    switch (id) {
    case kCmdFileOpen:
        openSensorData();
        break;
    case kCmdExit:
        close();
        break;
    case kCmdToolbar:
        // isHidden tells whether the bar itself was hidden. isVisible would also be false while
        // the whole window is not shown, and the toggle would then go the wrong way.
        toolbar_->setVisible(toolbar_->isHidden());
        break;
    case kCmdStatusBar:
        statusBar()->setVisible(statusBar()->isHidden());
        break;
    case kCmdHelpTopics:
        showHelpTopics();
        break;
    case kCmdBugReport:
        OnBugReport();
        break;
    default:
        OnCommandRange(id);
        return;
    }
    UpdateMenuChecks();
}

// Runs the commands that need the camera, the view or a dialog. Ids outside the range are dropped
// without a message. The test for a running preset is made here as well, so it holds for a call
// that does not come through runCommand.
void CMainFrame::OnCommandRange(int id) {
    if (id < kCmdRangeFirst || id > kCmdRangeLast)
        return;
    // Past this test the commands run only with an open camera, and that includes the ones that
    // merely show or hide a window.
    if (document_.GetCamera() == nullptr) {
        document_.Tell(kWarningAlwaysShown, kMsgOpenDocumentFirst);
        return;
    }
    if (presetContext_ != nullptr && presetContext_->IsRunning() && DisturbsRunningPreset(id)) {
        UpdateMenuChecks();
        return;
    }
    switch (id) {
    case kCmdInfoDialog:
        toggleDock(infoBar_);
        break;
    case kCmdRegisterDialog:
        toggleDock(registerBar_);
        break;
    case kCmdLogDialog:
        toggleToolWindow(registerLog_);
        break;
    case kCmdPeekPoke:
        toggleToolWindow(peekPoke_);
        break;
    case kCmdPresetDialog:
        toggleToolWindow(presets_);
        break;
    case kCmdOptions:
        toggleToolWindow(options_);
        break;
    case kCmdAnalysisGraphs:
        toggleAnalysis();
        break;
    case kCmdSensorControl:
        toggleSensorControlDialog();
        break;
    case kCmdPlay:
        view_->OnPlay();
        break;
    case kCmdPause:
        view_->OnPause();
        break;
    case kCmdStop:
        view_->OnStop();
        break;
    case kCmdReset:
        view_->OnReset();
        break;
    case kCmdDefault:
        view_->OnDefault();
        break;
    case kCmdFullAutomatic:
        view_->OnFullAutomatic();
        break;
    case kCmdPreviewMode:
        view_->OnPreviewMode();
        break;
    case kCmdCaptureImage:
        view_->OnCaptureImage();
        break;
    case kCmdRecordVideo:
        view_->RecordVideo();
        break;
    case kCmdZoomIn:
        view_->OnZoom(1);
        break;
    case kCmdZoomOut:
        view_->OnZoom(-1);
        break;
    default: {
        // The presets, colour-pipe, options and analysis windows come with their own
        // dialogs; ids without an entry (193, 169 to 189) do nothing.
        const int mode = SelectionModeOfCommand(id);
        // Mode 0 is Off and a valid choice, so only a negative result means that the id is no
        // selection command.
        if (mode >= 0)
            view_->SetSelectionMode(mode);
        break;
    }
    }
    UpdateMenuChecks();
}

void CMainFrame::OnBugReport() {
    // The report reads every register and may test one by writing it: nothing else may talk
    // to the sensor meanwhile.
    const bool wasStreaming = view_->IsRunning();
    // Remembered before the stop, so a view that was not running before the report is not started
    // after it.
    if (wasStreaming)
        view_->StopStreaming();
    {
        // The inner braces end the dialog's life before the stream restarts. It was given the
        // camera and the address of the camera lock, and by then its destructor has run.
        CBugReportDlg dialog(document_.GetCamera(), &view_->colorPipe(), kProgramFileName,
                             CurrentSystemInfo(), &view_->CameraLock(), this);
        if (runBugReport)
            runBugReport(dialog);
    }
    if (wasStreaming)
        view_->StartStreaming();
}

// A bar that was never created, or was deleted with its session, is null here and the command does
// nothing.
void CMainFrame::toggleDock(QDockWidget* dock) {
    if (dock != nullptr)
        dock->setVisible(dock->isHidden());
}

// Takes a fresh snapshot of the camera, view, preset and window state for ComputeMenuState.
// Nothing is kept between calls, so a change made anywhere shows at the next UpdateMenuChecks.
MenuInputs CMainFrame::CurrentMenuInputs() const {
    MenuInputs in;
    _zi_camera_t* camera = document_.GetCamera();
    in.hasDocument = camera != nullptr;
    in.streaming = view_->IsRunning();
    in.paused = view_->IsPaused();
    in.recording = view_->recording();
    in.captureMode = view_->colorPipe().GetParam(kParamCaptureMode) != 0;
    // Tested from left to right, so zi_IsSOC is called only for a camera that has a sensor.
    in.socSensor = camera != nullptr && camera->sensor != nullptr && zi_IsSOC(camera) != 0;
    in.fullAutomatic = view_->fullAutomatic();
    in.previewMode = view_->previewMode();
    // Looks into the preset file on each call, and only when a session names one.
    in.hasViewfinderSection =
        presetContext_ != nullptr &&
        ReservedPresetSectionExists(presetContext_->presetFile, kPresetViewfinderOn);
    in.presetRunning = presetContext_ != nullptr && presetContext_->IsRunning();
    in.zoom = view_->zoom();
    in.selectionMode = view_->selection().mode;
    // Each pair says whether the window exists and whether it is shown. The null test stands first
    // because the windows come and go with the camera; {true, false} is a bar that exists but is
    // hidden.
    in.infoBar = {infoBar_ != nullptr, infoBar_ != nullptr && !infoBar_->isHidden()};
    in.registerBar = {registerBar_ != nullptr,
                      registerBar_ != nullptr && !registerBar_->isHidden()};
    in.sensorControl = {sensorCtrl_ != nullptr, sensorCtrl_ != nullptr && !sensorCtrl_->isHidden()};
    in.registerLog = {registerLog_ != nullptr,
                      registerLog_ != nullptr && !registerLog_->isHidden()};
    in.peekPoke = {peekPoke_ != nullptr, peekPoke_ != nullptr && !peekPoke_->isHidden()};
    in.presets = {presets_ != nullptr, presets_ != nullptr && !presets_->isHidden()};
    in.options = {options_ != nullptr, options_ != nullptr && !options_->isHidden()};
    in.analysis = {analysis_ != nullptr, analysis_ != nullptr && !analysis_->isHidden()};
    in.colorPipe = {colorPipe_ != nullptr, colorPipe_ != nullptr && !colorPipe_->isHidden()};
    in.bugReportAvailable = true;
    return in;
}

// Applies the computed states to the actions by id. It runs after commands, when a dock is shown
// or hidden and when a preset starts or ends, so it must stay free of anything that starts a
// command.
void CMainFrame::UpdateMenuChecks() {
    const std::map<int, CommandState> states = ComputeMenuState(CurrentMenuInputs());
    for (const auto& [id, state] : states) {
        if (QAction* item = MenuAction(id)) {
            item->setEnabled(state.enabled);
            if (item->isCheckable())
                item->setChecked(state.checked);
        }
        if (QAction* button = ToolbarAction(id)) {
            // A toolbar button with no meaning in this state shows greyed.
            button->setEnabled(state.enabled && state.button != ButtonState::Indeterminate);
            // Only Pressed holds a button down; an indeterminate one is raised here and was
            // already disabled above.
            if (button->isCheckable())
                button->setChecked(state.button == ButtonState::Pressed);
        }
    }
    // These two are read from the widgets after the loop, so what is really on screen decides
    // their marks, whatever the computed states hold for them.
    toolbarToggle_->setChecked(!toolbar_->isHidden());
    statusBarToggle_->setChecked(!statusBar()->isHidden());
    // The view holds the one selection mode; the info bar's box shows it like the menu.
    if (CInfoDlg* info = InfoDialog())
        info->ShowSelectionMode(view_->selection().mode);
}

// May be called repeatedly: a bar or the sensor control is made only while its pointer is null.
// RefreshDialogs relies on this to bring back what DestroyControlBars removed without touching
// what is still there.
void CMainFrame::CreateControlBars() {
    auto makeBar = [this](const BarContent& content, const QString& title, const char* name,
                          Qt::DockWidgetArea area, bool shown) -> QDockWidget* {
        // An empty dock would only take room from the picture.
        if (!content)
            return nullptr;
        auto* bar = new QDockWidget(title, this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setAllowedAreas(Qt::AllDockWidgetAreas);
        // The dock owns its content, so deleting the dock in DestroyControlBars deletes the
        // content too.
        bar->setWidget(content(bar));
        addDockWidget(area, bar);
        bar->setVisible(shown);
        // Connected after setVisible, so that call cannot run UpdateMenuChecks while the bar's
        // pointer is still unassigned. Later it catches a bar closed by its own title button,
        // which sends no command.
        connect(bar, &QDockWidget::visibilityChanged, this, [this] { UpdateMenuChecks(); });
        return bar;
    };
    if (registerBar_ == nullptr)
        registerBar_ =
            makeBar(registerBarContent, QStringLiteral("Register Dialog"), "RegisterDialogBar",
                    Qt::RightDockWidgetArea, settings_.GetOptionBool(kOptRegisterDlgShow));
    if (infoBar_ == nullptr)
        infoBar_ = makeBar(infoBarContent, QStringLiteral("Control Dialog"), "InfoDialogBar",
                           Qt::LeftDockWidgetArea, settings_.GetOptionBool(kOptInfoDlgShow));
    if (sensorCtrl_ == nullptr)
        createSensorControlDialog();
    createToolWindows();
    UpdateMenuChecks();
}

QWidget* CMainFrame::SensorControlDialog() const {
    return sensorCtrl_.data();
}

// Hands the panel its services as pointers and callbacks, so the panel works without knowing this
// class. Without a context, a camera or a registered factory nothing is made, sensorCtrl_ stays
// null, and the methods that use it return early.
void CMainFrame::createSensorControlDialog() {
    SensorControlContext* context = view_->GetSensorControlContext();
    const SensorControlPanelFactory& makePanel = GetSensorControlPanelFactory();
    if (context == nullptr || document_.GetCamera() == nullptr || !makePanel)
        return;
    SensorControlPanelServices services;
    services.context = context;
    services.stillCapture = view_->stillCapture();
    services.settings = &settings_;
    // For a message sink of another type the cast gives null, and registerReceiver stays empty.
    if (auto* sink = dynamic_cast<QtMessageSink*>(&document_.GetMessageSink()))
        services.registerReceiver = [sink](QObject* receiver) {
            return sink->registerReceiver(receiver);
        };
    // The callbacks copy plain pointers to the view and the document, so they are valid only while
    // those two live.
    CImageView* view = view_;
    services.holdStreaming = [view] { view->HoldStreaming(0, 0); };
    services.restoreStreaming = [view] { view->HoldStreaming(1, 2); };
    CImageDoc* document = &document_;
    services.readAllRegisters = [document] { document->ReadAllRegisters(); };
    services.postNotice = [document](const QString& text) { document->Notify(text.toStdString()); };
    services.closeMainWindow = [this] { close(); };
    services.setExposure = [view](double seconds, zi_regList_t* list) {
        // Comparing the count before and after tells whether SetExposure added registers to the
        // list: going from 3 to 5 returns true, while an unchanged count or a null list returns
        // false.
        const uint16_t before = list ? list->count : 0;
        view->colorPipe().SetExposure(static_cast<float>(seconds), list);
        return list != nullptr && list->count > before;
    };
    services.closedByUser = [this] { UpdateMenuChecks(); };
    std::unique_ptr<SensorControlPanel> panel = makePanel(this, services);
    // Leaving here destroys the panel through its unique_ptr and leaves both members unset, as if
    // no factory had been there.
    if (!panel || panel->window() == nullptr)
        return;
    QWidget* dialog = panel->window();
    // The size has to be settled first, because the placement below is worked out from it.
    dialog->adjustSize();
    dialog->move(PlaceOnScreen(
        QPoint(settings_.GetOption(kOptSensorCtrlPosX), settings_.GetOption(kOptSensorCtrlPosY)),
        dialog->size(),
        QPoint(CIniSettings::GetOptionDefault(kOptSensorCtrlPosX),
               CIniSettings::GetOptionDefault(kOptSensorCtrlPosY))));
    // sensorPanel_ owns the panel, while sensorCtrl_ only refers to its window. They are set
    // together, after the last early return, so a half-built panel is never seen by the other
    // methods.
    sensorPanel_ = std::move(panel);
    sensorCtrl_ = dialog;
    if (settings_.GetOptionBool(kOptSensorCtrlShow))
        dialog->show();
}

void CMainFrame::toggleSensorControlDialog() {
    if (sensorCtrl_ == nullptr)
        return;
    sensorCtrl_->setVisible(sensorCtrl_->isHidden());
    // The colour-pipe dialog comes and goes with it, when it is enabled.
    if (colorPipe_ != nullptr)
        colorPipe_->setVisible(!sensorCtrl_->isHidden() &&
                               settings_.GetOptionBool(kOptColorPipeEnable));
}

// Reached through a callback of the view, which can come while no panel exists; the call is then
// dropped. The three page refreshes below work the same way.
void CMainFrame::refreshActivePage() {
    if (sensorPanel_)
        sensorPanel_->RefreshAfterPipeChange();
}

// The window is shown first, because raising and activating have an effect only on a visible one.
// It may have been hidden until now, so the menu marks are updated at the end.
void CMainFrame::showCapturePage() {
    if (sensorCtrl_ == nullptr || !sensorPanel_)
        return;
    sensorCtrl_->show();
    sensorPanel_->SelectCapturePage();
    sensorCtrl_->raise();
    sensorCtrl_->activateWindow();
    UpdateMenuChecks();
}

void CMainFrame::refreshCapturePage() {
    if (sensorPanel_)
        sensorPanel_->RefreshCapturePage();
}

void CMainFrame::refreshBlackLevelPage() {
    if (sensorPanel_)
        sensorPanel_->RefreshBlackLevelPage();
}

void CMainFrame::refreshNoiseMeasurePage() {
    if (sensorPanel_)
        sensorPanel_->RefreshNoiseMeasurePage();
}

// Ends the session of the camera. Saving comes first because it needs registerDump_, which
// dropPresetSession frees near the end, after the windows are gone.
void CMainFrame::DestroyControlBars(SessionEnd reason) {
    // Only the reason Close saves the session; with another reason, without a dump or with the
    // option off, the teardown goes straight on.
    if (reason == SessionEnd::Close && registerDump_ != nullptr &&
        settings_.GetOptionBool(kOptSaveLastSession)) {
        const PresetWriteResult saved = SaveLastSession(*registerDump_);
        // Two outcomes are told apart: no file was written at all, or the file was written with
        // gaps, in which case the registers left out are named.
        if (!saved.written) {
            reportError(QStringLiteral("The last session could not be saved: %1.")
                            .arg(QString::fromStdString(saved.error)));
        } else if (!saved.unreadRegisters.empty()) {
            QStringList names;
            for (const std::string& name : saved.unreadRegisters)
                names << QString::fromStdString(name);
            reportError(QStringLiteral("These registers could not be read and are not in the "
                                       "last session: %1")
                            .arg(names.join(QStringLiteral(", "))));
        }
    }
    if (sensorPanel_) {
        sensorPanel_->DestroyPages();
        sensorPanel_.reset();
    }
    // Goes through pointers to the members themselves: deleting a dock sets its QPointer to null,
    // and that null is what lets CreateControlBars build the bar again.
    for (QPointer<QDockWidget>* bar : {&registerBar_, &infoBar_}) {
        if (*bar != nullptr) {
            (*bar)->hide();
            removeDockWidget(*bar);
            delete bar->data();
        }
    }
    destroyToolWindows();
    dropPresetSession();
    UpdateMenuChecks();
}

// Rebuilds what is missing and then refreshes everything. With a live session and existing bars
// the first two steps change nothing, so it can be called for a plain refresh.
void CMainFrame::RefreshDialogs() {
    // After the camera was reopened, its session and bars come back.
    if (document_.GetCamera() != nullptr && presetContext_ == nullptr)
        setupPresetSession();
    if (document_.GetCamera() != nullptr)
        CreateControlBars();
    refreshBars();
    // The options' size fields show the frame the program expects, as the info bar does.
    UpdateOptionsSensorValues();
    if (sensorPanel_)
        sensorPanel_->RefreshPages();
    UpdateMenuChecks();
}

// Carries out the steps in the order PlanAfterStart returns them. The plan depends on the
// play-on-start option and on whether the sensor is a ZI_S108_SOC of version 1.
void CMainFrame::OnAfterStart() {
    AfterStartInputs inputs;
    inputs.playOnStart = settings_.GetOptionBool(kOptPlayOnStart);
    if (const _zi_camera_t* camera = document_.GetCamera(); camera && camera->sensor)
        inputs.socVersion1 =
            camera->sensor->sensorType == ZI_S108_SOC && camera->sensor->sensorVersion == 1;
    for (AfterStartStep step : PlanAfterStart(inputs)) {
        switch (step) {
        case AfterStartStep::SetupSession:
            // The view's session is set up first, since the preset session takes its colour-pipe
            // states from the view.
            view_->SetupSession();
            setupPresetSession();
            break;
        case AfterStartStep::StartupWizard:
            view_->RunStartupWizard();
            break;
        case AfterStartStep::CreateControlBars:
            CreateControlBars();
            // The fit waits for the bars because the room they take counts as space around the
            // picture. fitWindowToPicture clears the flag, so a later call leaves the user's size
            // alone.
            if (fitToPicture_)
                fitWindowToPicture();
            break;
        case AfterStartStep::StartStreaming:
            view_->StartStreaming();
            break;
        case AfterStartStep::ReadAllRegisters:
            document_.ReadAllRegisters();
            break;
        case AfterStartStep::RefreshDialogs:
            if (infoBar_ != nullptr)
                RefreshDialogs();
            break;
        case AfterStartStep::FocusFrame:
            setFocus();
            break;
        }
    }
    // Without the info bar the refresh above does not run; the buttons still show the stream.
    UpdateMenuChecks();
}

// Builds the context through which presets reach the registers, the colour pipe and this window.
// The old session is dropped before the camera is checked, so an early return leaves no session
// instead of one that points to a former camera.
void CMainFrame::setupPresetSession() {
    dropPresetSession();
    _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr || camera->sensor == nullptr)
        return;
    auto context = std::make_unique<PresetContext>();
    context->camera = camera;
    // A sensor without matching files gives an empty name. The session is still set up, and
    // reportMissingPreset has its own message for that case.
    context->presetFile = CImageDoc::FindSensorFiles(camera->sensor->sensorFileName).value_or("");
    context->colorPipe = PresetStatesFor(view_->colorPipe());
    CImageDoc* document = &document_;
    // The name is looked up in the document's current camera at each call. An unknown name returns
    // nullopt, which a caller can tell from a register that holds 0.
    context->readRegister = [document](const char* reg, bool hold) -> std::optional<uint16_t> {
        const zi_reg_t* found = FindSensorRegister(document->GetCamera(), reg);
        if (found == nullptr)
            return std::nullopt;
        return document->ReadRegisterValue(found, hold);
    };
    context->writeRegister = [document](const char* reg, uint16_t value) {
        return document->WriteRegisterByName(reg, value);
    };
    context->boardSkipped = [document] { return document->BoardSkipped(); };
    // This wait runs an event loop, so runCommand and closeEvent can be entered while a preset is
    // halfway through. Their IsRunning tests exist for that.
    context->wait = [this](int milliseconds) { waitResponsively(milliseconds); };
    context->runStateChanged = [this](bool running) { onPresetRunState(running); };
    context->reportProblems = [this](const std::vector<PresetProblem>& problems) {
        onPresetProblems(problems);
    };
    // The dump receives the context's plain address before the move below. Moving a unique_ptr
    // leaves the object where it is, so the address stays valid for as long as presetContext_
    // holds it.
    registerDump_ = std::make_unique<CRegisterDump>(camera, context->readRegister, context.get(),
                                                    document_.HasAddressSpaces());
    presetContext_ = std::move(context);
    // The pages report the registers they touch to the dump, for presets saved with
    // "Sensor Control Registers Only".
    if (SensorControlContext* pages = view_->GetSensorControlContext()) {
        // The callback keeps a plain pointer to the dump, so dropPresetSession has to replace the
        // callback before it frees the dump.
        CRegisterDump* dump = registerDump_.get();
        pages->pfnTrackRegister = [dump](const char* reg, const char* bitfield) {
            if (reg != nullptr)
                dump->AddEntry(reg, bitfield != nullptr ? bitfield : "");
        };
    }
}

void CMainFrame::dropPresetSession() {
    // Replaced by a function that does nothing, not by an empty one: pages that outlive the
    // session can go on calling it, while calling an empty std::function throws.
    if (SensorControlContext* pages = view_->GetSensorControlContext())
        pages->pfnTrackRegister = [](const char*, const char*) {};
    // The dump goes before the context because it was given the context's address.
    registerDump_.reset();
    presetContext_.reset();
}

// For callers that need only success or failure: a busy refusal and a missing section both give
// false, and the user has been told about either.
bool CMainFrame::RunPresetSection(const std::string& section) {
    return RunPresetSectionResult(section).status == PresetRunStatus::Ran;
}

// Runs one section and returns its full result. Busy and NotFound are told to the user here;
// problems in single lines arrive through the context's reportProblems. Without a session a
// default result comes back and nothing is shown.
PresetRunResult CMainFrame::RunPresetSectionResult(const std::string& section) {
    if (presetContext_ == nullptr)
        return {};
    // Lives until the method returns, so the whole preset runs inside one batch of register
    // writes.
    const CImageDoc::RegisterWriteBatch writes(document_);
    // The namespace is spelled out to reach the free function; the plain name would find the
    // member of the same name first.
    const PresetRunResult result = zi::shell::RunPresetSection(*presetContext_, section, 0);
    if (result.status == PresetRunStatus::Busy)
        statusBar()->showMessage(QStringLiteral("A preset is running; \"%1\" was not run")
                                     .arg(QString::fromStdString(section)),
                                 kStatusMessageMs);
    else if (result.status == PresetRunStatus::NotFound)
        reportMissingPreset(section);
    return result;
}

// Chooses among three messages by what is missing: a file name for this sensor, the file on disk,
// or the section in it. It uses presetContext_ without a test, so it may be called only while a
// session exists.
void CMainFrame::reportMissingPreset(const std::string& section) {
    // A command whose preset cannot run would otherwise do nothing without a word.
    const std::string& file = presetContext_->presetFile;
    std::string text;
    if (file.empty()) {
        const _zi_camera_t* camera = document_.GetCamera();
        // The length is limited to the size of the array, so a name that fills it without a
        // terminating zero is not read past its end.
        const std::string description =
            camera && camera->sensor ? std::string(camera->sensor->sensorFileName,
                                                   strnlen(camera->sensor->sensorFileName,
                                                           sizeof camera->sensor->sensorFileName))
                                     : std::string();
        text = FormatString("No preset file goes with the sensor description \"%s\": \"%s\" "
                            "did not run.",
                            description.c_str(), QuoteForMessage(section).c_str());
    } else if (std::error_code error;
               !std::filesystem::is_regular_file(PresetFilePath(file), error)) {
        // The test above uses the form of is_regular_file that takes an error code: a path that
        // cannot be examined ends in this message instead of an exception.
        text = FormatString("The preset file \"%s\" was not found: \"%s\" did not run.",
                            file.c_str(), QuoteForMessage(section).c_str());
    } else {
        text = FormatString("The preset file \"%s\" has no section \"%s\" (or it is empty).",
                            file.c_str(), QuoteForMessage(section).c_str());
    }
    document_.Notify(text);
}

void CMainFrame::waitResponsively(int milliseconds) {
    // The window keeps painting and answering while a preset waits; the commands that would
    // disturb the preset are disabled until it ends.
    QEventLoop loop;
    // Armed before exec and fired inside it. A wait of 50 returns after about 50 ms, or later if
    // an event handled meanwhile takes longer.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void CMainFrame::onPresetRunState(bool running) {
    if (running)
        messagePane_->setText(QStringLiteral("Running a preset..."));
    else
        messagePane_->setText(QStringLiteral("Ready"));
    UpdateMenuChecks();
    if (!running && closePending_) {
        // Cleared before the close is scheduled, so a close refused several times during the
        // preset leads to one close afterwards.
        closePending_ = false;
        // The zero delay lets the preset's own calls return to the event loop first. Closing
        // directly from here would close the camera while RunPresetSection is still on the stack.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void CMainFrame::onPresetProblems(const std::vector<PresetProblem>& problems) {
    QString text = QStringLiteral("Some lines of the preset could not be run:\n");
    // With 25 problems this lists the first 20, and the line after the loop adds "... and 5 more".
    for (size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
        text += QString::fromStdString(DescribePresetProblem(problems[i])) + QLatin1Char('\n');
    if (problems.size() > kProblemsShown)
        text += QStringLiteral("... and %1 more\n").arg(problems.size() - kProblemsShown);
    reportPresetProblems(text);
}

void CMainFrame::openSensorData() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open"), QStringLiteral("sensor_data"),
        QStringLiteral("Sensor data Files (*.sdat *.SDAT);;All Files (*)"));
    // A cancelled file dialog returns an empty name, and the open document is left as it is.
    if (!file.isEmpty())
        document_.OnOpenDocument(file.toStdString());
    UpdateMenuChecks();
}

void CMainFrame::showHelpTopics() {
    QMessageBox::information(this, QStringLiteral("Vistrel"),
                             QStringLiteral("No help file is installed with this program."));
}

void CMainFrame::restorePlacement() {
    const QRect defaults(CIniSettings::GetOptionDefault(kOptAppPosX),
                         CIniSettings::GetOptionDefault(kOptAppPosY),
                         CIniSettings::GetOptionDefault(kOptAppWidth),
                         CIniSettings::GetOptionDefault(kOptAppHeight));
    // Options never stored give whatever GetOption returns for them, so the check below asks
    // HasOption to tell a size of the user's from a default one.
    QRect placed(settings_.GetOption(kOptAppPosX), settings_.GetOption(kOptAppPosY),
                 settings_.GetOption(kOptAppWidth), settings_.GetOption(kOptAppHeight));
    // Without a size of the user's (the first start, or a place kept from a screen that is no
    // longer there) the window takes the picture's size once the camera is known.
    fitToPicture_ = !settings_.HasOption(kOptAppWidth) || !settings_.HasOption(kOptAppHeight) ||
                    placed.width() <= 0 || placed.height() <= 0 ||
                    !IsOnAScreen(placed.topLeft(), placed.size());
    // Done before the position is worked out, which needs a real size. One bad value replaces
    // both: a stored 0 by 600 becomes the default width and height.
    if (placed.width() <= 0 || placed.height() <= 0)
        placed.setSize(defaults.size());
    placed.moveTopLeft(PlaceOnScreen(placed.topLeft(), placed.size(), defaults.topLeft()));
    move(placed.topLeft());
    resize(placed.size());
}

void CMainFrame::fitWindowToPicture() {
    fitToPicture_ = false;
    // Carries out the pending layout now. Otherwise the scroll area could still have its size from
    // before the docks were added, and the difference below would be wrong.
    if (QLayout* frameLayout = layout())
        frameLayout->activate();
    // Everything around the picture: menus, toolbar, status bar, docks and the area's frame.
    const QSize around = size() - scroller_->size() + QSize(2, 2) * scroller_->frameWidth();
    // The title bar and borders added by the window system. resize does not count them, but they
    // take room on the screen, so they are subtracted from it below.
    const QSize decoration = frameGeometry().size() - size();
    const QRect area = AvailableScreenArea(pos());
    // With the window's corner outside the usable area the remaining room would mean nothing, so
    // the present size is kept.
    if (area.isEmpty() || !area.contains(pos()))
        return;
    // From where the window is to the screen's far corner; beyond that the picture scrolls.
    const QSize room(area.right() - pos().x() + 1, area.bottom() - pos().y() + 1);
    // right() and bottom() are the last pixels inside the area, hence the + 1 above: on an area
    // 1920 wide starting at 0, a window at x 100 has 1919 - 100 + 1 = 1820 pixels.
    resize((view_->size() + around).boundedTo(room - decoration));
}

// Writes only what exists: a bar or panel that was not created leaves its stored values alone, so
// a run without a camera does not overwrite the user's earlier choice.
void CMainFrame::storePlacement() {
    const CIniSettings::Batch oneSave(settings_);
    if (registerBar_ != nullptr)
        settings_.SetOptionBool(kOptRegisterDlgShow, !registerBar_->isHidden());
    if (infoBar_ != nullptr)
        settings_.SetOptionBool(kOptInfoDlgShow, !infoBar_->isHidden());
    if (QWidget* dialog = SensorControlDialog(); dialog != nullptr && sensorPanel_) {
        // The page is stored only while a camera is open; the dialog's position and visibility are
        // kept either way.
        if (document_.GetCamera() != nullptr)
            settings_.SetProfileIntByKey(kSectionVistrel, sensorPanel_->ActivePageKey(),
                                         sensorPanel_->ActivePageIndex());
        settings_.SetOption(kOptSensorCtrlPosX, dialog->pos().x());
        settings_.SetOption(kOptSensorCtrlPosY, dialog->pos().y());
        settings_.SetOptionBool(kOptSensorCtrlShow, !dialog->isHidden());
    }
    storeToolWindowPlacement();
    // pos() counts the window's frame while width() and height() do not. move() and resize() in
    // restorePlacement use the same measures, so the window does not drift from run to run.
    settings_.SetOption(kOptAppPosX, pos().x());
    settings_.SetOption(kOptAppPosY, pos().y());
    settings_.SetOption(kOptAppWidth, width());
    settings_.SetOption(kOptAppHeight, height());
}

void CMainFrame::FinishBeforeExit() {
    // Spans the view's own finishing and storePlacement, which opens a batch of its own inside
    // this one.
    const CIniSettings::Batch oneSave(settings_);
    if (view_ != nullptr)
        view_->FinishBeforeExit();
    storePlacement();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (presetContext_ != nullptr && presetContext_->IsRunning()) {
        // Closing now would pull the camera from under the preset: close when it ends.
        closePending_ = true;
        statusBar()->showMessage(QStringLiteral("The window closes when the preset ends"),
                                 kStatusMessageMs);
        // An ignored event keeps the window open. onPresetRunState calls close again when the
        // preset has ended, and this test then lets it through.
        event->ignore();
        return;
    }
    // What the closing keeps (placements, the capture settings, the tool windows) goes to the
    // settings file in one save.
    const CIniSettings::Batch oneSave(settings_);
    // Must come before the camera is closed: it reads the docks and the sensor panel, and after
    // DestroyControlBars there is nothing left to read.
    storePlacement();
    document_.CloseCamera();
    // A menu still open (the end came from Ctrl+C or a stop by the system) would keep the program
    // from ending, and clicks given before the close may still be queued for this window (a Play
    // would open the camera again): a closed window leaves no menu behind and takes no input.
    for (int menus = 0; menus < 8; ++menus) {
        // Each pass closes the popup now on top, so a menu with an open submenu takes two. The
        // loop stops when none is left or one refuses, and the limit of 8 ends it even if new ones
        // keep opening.
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr || !popup->close())
            break;
    }
    setEnabled(false);
    event->accept();
}

} // namespace zi::shell
