// The main frame's register tools and info bar: what the two dialog bars hold, the register log
// and the peek-and-poke panel, and how the document's writes, the view's streaming and the
// settings reach them.
#include "main_frame.h"

#include "analysis_dlg.h"
#include "color_pipe_dlg.h"
#include "image_view.h"
#include "info_dlg.h"
#include "options_dlg.h"
#include "peek_poke_dlg.h"
#include "presets_dlg.h"
#include "register_dlg.h"
#include "register_log_dlg.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "window_placement.h"

#include "sensor_control_panel.h"

#include <QLabel>
#include <QStatusBar>

namespace zi::shell {

// Only stores two factories; no dialog is built until one is called with its parent. The lambdas
// capture the frame and read view_ when they run, so the view must exist by then, and each call
// builds a new dialog for a new dock.
void CMainFrame::installBarContents() {
    registerBarContent = [this](QWidget* parent) -> QWidget* {
        CRegisterDlg::Services services;
        services.document = &document_;
        services.view = view_;
        services.settings = &settings_;
        services.refreshDialogs = [this] { RefreshDialogs(); };
        auto* registers = new CRegisterDlg(services, parent);
        // The settings hold the formats; the options' radios follow a change from the headers.
        connect(registers, &CRegisterDlg::NumberFormatsChanged, this, [this] {
            // The options dialog has its own lifetime, from createToolWindows to
            // destroyToolWindows, so the register dialog can send this signal while there are no
            // options to update.
            if (options_ != nullptr)
                options_->UpdateNumberFormats();
        });
        return registers;
    };
    infoBarContent = [this](QWidget* parent) -> QWidget* {
        CInfoDlg::Services services;
        services.document = &document_;
        services.view = view_;
        // isHidden asks about the dock itself, not its parents: a dock that nobody hid counts as
        // shown even while the main window is not on the screen yet.
        services.barShown = [this] { return infoBar_ != nullptr && !infoBar_->isHidden(); };
        services.statusBarShown = [this] { return !statusBar()->isHidden(); };
        services.setStatusText = [this](const QString& text) { messagePane_->setText(text); };
        services.updateMenuChecks = [this] { UpdateMenuChecks(); };
        auto* info = new CInfoDlg(services, parent);
        // A bar made again after another description was opened joins a stream that runs.
        if (view_->IsRunning() && !view_->IsPaused())
            info->EnableStatistics(true);
        return info;
    };
}

// The dialog is looked up from the dock on every call, so no second pointer has to be kept in step
// when a bar is made again. A missing dock, an empty one and foreign content all end as null,
// which callers must test.
CRegisterDlg* CMainFrame::RegisterDialog() const {
    return registerBar_ != nullptr ? qobject_cast<CRegisterDlg*>(registerBar_->widget()) : nullptr;
}

CInfoDlg* CMainFrame::InfoDialog() const {
    return infoBar_ != nullptr ? qobject_cast<CInfoDlg*>(infoBar_->widget()) : nullptr;
}

// The pointer is a QPointer, which Qt clears when the dialog is destroyed. After
// destroyToolWindows this returns null instead of a dangling address; the accessors below work the
// same way.
CRegisterLogDlg* CMainFrame::RegisterLogDialog() const {
    return registerLog_.data();
}

CPeekPokeDlg* CMainFrame::PeekPokeDialog() const {
    return peekPoke_.data();
}

CPresetsDlg* CMainFrame::PresetsDialog() const {
    return presets_.data();
}

COptionsDlg* CMainFrame::OptionsDialog() const {
    return options_.data();
}

CAnalysisDlg* CMainFrame::AnalysisDialog() const {
    return analysis_.data();
}

CColorPipeDlg* CMainFrame::ColorPipeDialog() const {
    return colorPipe_.data();
}

bool CMainFrame::SelectSensorControlPage(const char* pageClass) {
    return sensorPanel_ && sensorPanel_->SelectPageOfClass(pageClass);
}

void CMainFrame::showSensorControlDialog() {
    if (sensorCtrl_ == nullptr)
        return;
    // The dialog may be open already but covered, and show() alone does nothing for a visible
    // window; raising and activating bring it to the front in both cases.
    sensorCtrl_->show();
    sensorCtrl_->raise();
    sensorCtrl_->activateWindow();
    UpdateMenuChecks();
}

// The result is the only record that an analysis was interrupted. Callers keep it and call
// ResumeAnalysis only after true.
bool CMainFrame::PauseAnalysisIfRunning() {
    if (analysis_ == nullptr || !analysis_->IsRunning())
        return false;
    analysis_->StopAnalysis();
    return true;
}

// Starts the analysis whatever its earlier state; called after PauseAnalysisIfRunning gave false,
// it would start one that was not running.
void CMainFrame::ResumeAnalysis() {
    if (analysis_ != nullptr)
        analysis_->StartAnalysis();
}

void CMainFrame::toggleAnalysis() {
    if (analysis_ == nullptr)
        return;
    // The dialog and its controls are two windows, so closing hides both, after the analysis has
    // stopped. A window that is merely covered is not hidden, so the command closes it rather than
    // raising it.
    if (!analysis_->isHidden()) {
        analysis_->StopAnalysis();
        analysis_->hide();
        analysis_->Controls()->hide();
        return;
    }
    analysis_->show();
    analysis_->raise();
    analysis_->StartAnalysis();
    // The controls are not shown directly on this path; the dialog handles them according to its
    // tab, once it is shown and running.
    analysis_->FollowTabWithControls();
}

void CMainFrame::UpdateOptionsSensorValues() {
    if (options_ != nullptr)
        options_->UpdateSensorValues();
}

// Each block runs only while its pointer is null, so a repeated call fills gaps and leaves
// existing windows alone. The dialogs are children of the frame, which makes Qt delete any that
// are left when the frame goes.
void CMainFrame::createToolWindows() {
    if (analysis_ == nullptr) {
        CAnalysisDlg::Services services;
        services.document = &document_;
        services.view = view_;
        services.closed = [this] { UpdateMenuChecks(); };
        services.notify = [this](const std::string& text) { document_.Notify(text); };
        auto* dialog = new CAnalysisDlg(services, this);
        // The size is settled first because the placement below is worked out from it. The stored
        // position goes in first and the default position last.
        dialog->adjustSize();
        dialog->move(PlaceOnScreen(QPoint(settings_.GetOption(kOptAnalysisDlgPosX),
                                          settings_.GetOption(kOptAnalysisDlgPosY)),
                                   dialog->size(),
                                   QPoint(CIniSettings::GetOptionDefault(kOptAnalysisDlgPosX),
                                          CIniSettings::GetOptionDefault(kOptAnalysisDlgPosY))));
        // The controls window has a stored position of its own. The frame keeps no pointer to it
        // and reaches it through the dialog.
        CAnalysisCtrl* controls = dialog->Controls();
        controls->adjustSize();
        controls->move(PlaceOnScreen(QPoint(settings_.GetOption(kOptAnalysisCtrlPosX),
                                            settings_.GetOption(kOptAnalysisCtrlPosY)),
                                     controls->size(),
                                     QPoint(CIniSettings::GetOptionDefault(kOptAnalysisCtrlPosX),
                                            CIniSettings::GetOptionDefault(kOptAnalysisCtrlPosY))));
        analysis_ = dialog;
    }
    if (registerLog_ == nullptr) {
        auto* log = new CRegisterLogDlg(this);
        log->move(PlaceOnScreen(QPoint(settings_.GetOption(kOptRegisterLogPosX),
                                       settings_.GetOption(kOptRegisterLogPosY)),
                                log->size(),
                                QPoint(CIniSettings::GetOptionDefault(kOptRegisterLogPosX),
                                       CIniSettings::GetOptionDefault(kOptRegisterLogPosY))));
        // Closing the window from its own frame bypasses the menu command, so the signal is what
        // brings the check mark up to date.
        connect(log, &CToolDialog::closedByUser, this, [this] { UpdateMenuChecks(); });
        registerLog_ = log;
        // Shown only after the move, so the window appears in its place at once instead of jumping
        // there.
        if (settings_.GetOptionBool(kOptRegisterLogShow))
            log->show();
    }
    if (peekPoke_ == nullptr) {
        auto* panel = new CPeekPokeDlg(document_, this);
        connect(panel, &CToolDialog::closedByUser, this, [this] { UpdateMenuChecks(); });
        peekPoke_ = panel;
    }
    // Without a preset session there is nothing to hand over, so the dialog is left out until a
    // later call finds a context. It receives plain pointers to objects the frame owns, so it has
    // to be deleted before they are.
    if (presets_ == nullptr && presetContext_ != nullptr) {
        CPresetsDlg::Services services;
        services.document = &document_;
        services.view = view_;
        services.presets = presetContext_.get();
        services.dump = registerDump_.get();
        services.runPreset = [this](const std::string& section) {
            return RunPresetSection(section);
        };
        services.refreshDialogs = [this] { RefreshDialogs(); };
        auto* dialog = new CPresetsDlg(services, this);
        dialog->adjustSize();
        dialog->move(PlaceOnScreen(QPoint(settings_.GetOption(kOptPresetsDlgPosX),
                                          settings_.GetOption(kOptPresetsDlgPosY)),
                                   dialog->size(),
                                   QPoint(CIniSettings::GetOptionDefault(kOptPresetsDlgPosX),
                                          CIniSettings::GetOptionDefault(kOptPresetsDlgPosY))));
        connect(dialog, &CToolDialog::closedByUser, this, [this] { UpdateMenuChecks(); });
        presets_ = dialog;
        if (settings_.GetOptionBool(kOptPresetsDlgShow))
            dialog->show();
    }
    if (colorPipe_ == nullptr) {
        CColorPipeDlg::Services services;
        // Evaluated at each call, so it follows the camera that is open at that moment. The order
        // of the tests matters: zi_IsSOC is reached only with a camera that has a sensor.
        services.socSensor = [this] {
            _zi_camera_t* camera = document_.GetCamera();
            return camera != nullptr && camera->sensor != nullptr && zi_IsSOC(camera) != 0;
        };
        services.selectPage = [this](const char* pageClass) {
            return SelectSensorControlPage(pageClass);
        };
        services.showSensorControl = [this] { showSensorControlDialog(); };
        auto* dialog = new CColorPipeDlg(services, this);
        dialog->adjustSize();
        dialog->move(PlaceOnScreen(
            QPoint(settings_.GetOption(kOptColorPipePosX), settings_.GetOption(kOptColorPipePosY)),
            dialog->size(),
            QPoint(CIniSettings::GetOptionDefault(kOptColorPipePosX),
                   CIniSettings::GetOptionDefault(kOptColorPipePosY))));
        connect(dialog, &CToolDialog::closedByUser, this, [this] { UpdateMenuChecks(); });
        colorPipe_ = dialog;
        // Both settings must be on. With kOptColorPipeEnable off and kOptColorPipeShow on, the
        // dialog is created but stays hidden.
        if (settings_.GetOptionBool(kOptColorPipeEnable) &&
            settings_.GetOptionBool(kOptColorPipeShow))
            dialog->show();
    }
    if (options_ == nullptr) {
        COptionsDlg::Services services;
        services.document = &document_;
        services.view = view_;
        services.settings = &settings_;
        services.refreshDialogs = [this] { RefreshDialogs(); };
        // Passed as a function rather than a pointer, since the register bar may be missing now
        // and made, or made again, later.
        services.registerDialog = [this] { return RegisterDialog(); };
        services.showColorPipe = [this](bool shown) {
            if (colorPipe_ != nullptr)
                colorPipe_->setVisible(shown);
            UpdateMenuChecks();
        };
        auto* dialog = new COptionsDlg(services, this);
        connect(dialog, &CToolDialog::closedByUser, this, [this] { UpdateMenuChecks(); });
        options_ = dialog;
    }
}

void CMainFrame::destroyToolWindows() {
    // The log's entries belong to the description that goes: the window goes with them, and
    // where the user left it is kept for the one made for the next description.
    storeToolWindowPlacement();
    // Deleting null does nothing, so windows that were never made need no test. Each QPointer
    // clears itself as its dialog dies, which is what lets createToolWindows build a new one.
    delete analysis_.data();
    delete registerLog_.data();
    delete peekPoke_.data();
    delete presets_.data();
    delete colorPipe_.data();
    delete options_.data();
}

void CMainFrame::storeToolWindowPlacement() {
    // The named object lives to the end of the function, so all the writes below fall within one
    // batch; an unnamed temporary would end on this line.
    const CIniSettings::Batch oneSave(settings_);
    // A window that does not exist is skipped, which leaves its stored values as they were. For
    // the analysis only positions are kept, not whether it was open.
    if (registerLog_ != nullptr) {
        // pos() gives the same coordinates that move() takes in createToolWindows: a log left at
        // 200, 120 is stored as 200 and 120 and asked for there again.
        settings_.SetOption(kOptRegisterLogPosX, registerLog_->pos().x());
        settings_.SetOption(kOptRegisterLogPosY, registerLog_->pos().y());
        settings_.SetOptionBool(kOptRegisterLogShow, !registerLog_->isHidden());
    }
    if (analysis_ != nullptr) {
        settings_.SetOption(kOptAnalysisDlgPosX, analysis_->pos().x());
        settings_.SetOption(kOptAnalysisDlgPosY, analysis_->pos().y());
        settings_.SetOption(kOptAnalysisCtrlPosX, analysis_->Controls()->pos().x());
        settings_.SetOption(kOptAnalysisCtrlPosY, analysis_->Controls()->pos().y());
    }
    if (colorPipe_ != nullptr) {
        settings_.SetOption(kOptColorPipePosX, colorPipe_->pos().x());
        settings_.SetOption(kOptColorPipePosY, colorPipe_->pos().y());
        settings_.SetOptionBool(kOptColorPipeShow, !colorPipe_->isHidden());
    }
    if (presets_ != nullptr) {
        settings_.SetOption(kOptPresetsDlgPosX, presets_->pos().x());
        settings_.SetOption(kOptPresetsDlgPosY, presets_->pos().y());
        settings_.SetOptionBool(kOptPresetsDlgShow, !presets_->isHidden());
    }
}

void CMainFrame::toggleToolWindow(QWidget* window) {
    if (window == nullptr)
        return;
    // Flips the state: a hidden window gets setVisible(true), a shown one setVisible(false). The
    // test after it sees the new state, so only a window that has just opened is raised and given
    // the focus. Menu checks are not updated here.
    window->setVisible(window->isHidden());
    if (!window->isHidden()) {
        window->raise();
        window->activateWindow();
    }
}

// Brings both bars up to date, including a refill of the register dialog; RefreshInfo below is the
// narrower call for when only the info bar is affected.
void CMainFrame::refreshBars() {
    if (CInfoDlg* info = InfoDialog())
        info->RefreshSensorInfo();
    if (CRegisterDlg* registers = RegisterDialog())
        registers->Fill();
}

void CMainFrame::RefreshInfo() {
    if (CInfoDlg* info = InfoDialog())
        info->RefreshSensorInfo();
}

// Without an info bar the request is dropped and not remembered. The factory in installBarContents
// makes up for it by asking the view whether it is streaming when the bar is built.
void CMainFrame::EnableStatistics(bool on) {
    if (CInfoDlg* info = InfoDialog())
        info->EnableStatistics(on);
}

void CMainFrame::StatisticsFramesArrived() {
    if (CInfoDlg* info = InfoDialog())
        info->FramesArrived();
}

void CMainFrame::LogRegisterWrite(_zi_camera_t* camera, const zi_reg_t& reg, uint16_t value,
                                  uint16_t mask) {
    // The two receivers are independent: a missing log does not keep the register dialog from
    // updating. The camera and the mask go only to the log, while the dialog gets the register and
    // the value.
    if (registerLog_ != nullptr)
        registerLog_->AddEntry(camera, reg, value, mask);
    // Every write goes through here, a page's as well as the dialog's own.
    if (CRegisterDlg* registers = RegisterDialog())
        registers->ShowWrittenValue(reg, value);
}

} // namespace zi::shell
