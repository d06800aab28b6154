// The program's main window: the view in the middle, the menus and the toolbar with their
// commands, the status bar, the two dialog bars as docks, the tool windows, the sensor's presets
// and register dump, the window placement kept in the settings store, and the steps taken once
// the window shows. The state of every command is computed by ComputeMenuState (menu_state.h);
// the widgets only reflect it.
#pragma once

#include "shell/document_services.h"
#include "shell/menu_state.h"
#include "shell/preset_interpreter.h"

#include "zidlib.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QScrollArea;
class QToolBar;

namespace zi::shell {

class CAnalysisDlg;
class CBugReportDlg;
class CColorPipeDlg;
class CIniSettings;
class CImageDoc;
class CImageView;
class CInfoDlg;
class COptionsDlg;
class CPeekPokeDlg;
class CPresetsDlg;
class SensorControlPanel;
class CRegisterDlg;
class CRegisterDump;
class CRegisterLogDlg;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(CImageDoc& document, CIniSettings& settings, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CImageView* GetView() const { return view_; }

    // The program ends from under the event loop (CImageApp::FinishBeforeExit): the window's
    // placement and the view's settings are kept, the recording finished; nothing is drawn.
    void FinishBeforeExit();

    // Once the window shows: the session, the dialog bars and tool windows, streaming when
    // "Play on start" is set, and the dialogs filled.
    void OnAfterStart();
    // Creates each dialog bar and tool window that does not exist yet.
    void CreateControlBars();
    // The camera goes: when the document closes and "Save Last Session" is set, the session
    // is saved first; then every window and helper that points at the camera is dropped.
    void DestroyControlBars(SessionEnd reason);
    // Menu check marks and toolbar buttons from the windows and the streaming state.
    void UpdateMenuChecks();
    // After register changes: the dialogs read the registers again.
    void RefreshDialogs();
    // A command of the range 150 to 195 (menu or toolbar).
    void OnCommandRange(int id);
    // Help's "Bug Report": the report is made and shown with streaming stopped, and streaming
    // starts again afterwards when it ran.
    void OnBugReport();
    // Runs the bug-report dialog (modal); tests replace it.
    std::function<void(CBugReportDlg& dialog)> runBugReport;

    // The inputs UpdateMenuChecks reflects.
    MenuInputs CurrentMenuInputs() const;
    // The menu item and the toolbar button of a command (null when it has none).
    QAction* MenuAction(int id) const;
    QAction* ToolbarAction(int id) const;
    QDockWidget* RegisterBar() const { return registerBar_; }
    QDockWidget* InfoBar() const { return infoBar_; }
    // What the bars hold (null while a bar holds something else or is not made) and the two
    // register tools.
    CRegisterDlg* RegisterDialog() const;
    CInfoDlg* InfoDialog() const;
    CRegisterLogDlg* RegisterLogDialog() const;
    CPeekPokeDlg* PeekPokeDialog() const;
    CPresetsDlg* PresetsDialog() const;
    COptionsDlg* OptionsDialog() const;
    CAnalysisDlg* AnalysisDialog() const;
    CColorPipeDlg* ColorPipeDialog() const;
    // Makes the sensor-control page of that class the active one; false when the dialog does
    // not hold such a page (or there is no dialog).
    bool SelectSensorControlPage(const char* pageClass);
    // Around a change of the picture's format: the analysis stops when it runs (true then) and
    // starts again afterwards.
    bool PauseAnalysisIfRunning();
    void ResumeAnalysis();
    // The master clock changed: the options dialog shows it.
    void UpdateOptionsSensorValues();

    // Every register write of the document, whether it succeeded or not: to the log while it
    // exists.
    void LogRegisterWrite(_zi_camera_t* camera, const zi_reg_t& reg, uint16_t value, uint16_t mask);
    // The stream started or stopped, paused or went on: the info bar's statistics follow (on
    // while it runs and is not paused).
    void EnableStatistics(bool on);
    // A frame was shown (the statistics wait for one while the board is silent).
    void StatisticsFramesArrived();
    // A parameter the info bar shows changed.
    void RefreshInfo();
    // The sensor-control dialog; null before the post-start step or when not built.
    QWidget* SensorControlDialog() const;
    QToolBar* Toolbar() const { return toolbar_; }
    QScrollArea* PictureArea() const { return scroller_; }

    // The sensor's presets and the register dump; null without a session.
    PresetContext* GetPresetContext() const { return presetContext_.get(); }
    CRegisterDump* GetRegisterDump() const { return registerDump_.get(); }
    // Runs a section of the sensor's preset file with the stream held; true when it ran.
    bool RunPresetSection(const std::string& section);
    // The same, with what the run did.
    PresetRunResult RunPresetSectionResult(const std::string& section);

    // How problems reach the user: lines of a preset that could not run (shown without
    // blocking), and failures to write a preset file. Replaceable (tests).
    std::function<void(const QString& text)> reportPresetProblems;
    std::function<void(const QString& text)> reportError;

    // What the register dialog bar and the info bar hold, made when the bars are created (the
    // register dialog and the info bar unless replaced). A bar without content is not created
    // (its View menu item stays disabled), so no empty dock takes room from the picture.
    using BarContent = std::function<QWidget*(QWidget* parent)>;
    BarContent registerBarContent;
    BarContent infoBarContent;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct CommandEntry;

    void buildMenusAndToolbar();
    void buildStatusBar();
    QAction* addCommand(QMenu* menu, const CommandEntry& entry);
    void runCommand(int id);
    void openSensorData();
    void showHelpTopics();

    void setupPresetSession();
    void dropPresetSession();
    void waitResponsively(int milliseconds);
    // Says which preset file or section is missing for a section that did not run.
    void reportMissingPreset(const std::string& section);
    void onPresetRunState(bool running);
    void onPresetProblems(const std::vector<PresetProblem>& problems);

    void toggleDock(QDockWidget* dock);
    // The register tools and the info bar (main_frame_tool_windows.cpp).
    void installBarContents();
    void createToolWindows();
    void destroyToolWindows();
    void storeToolWindowPlacement();
    void toggleToolWindow(QWidget* window);
    void toggleAnalysis();
    void showSensorControlDialog();
    void refreshBars();
    void createSensorControlDialog();
    void toggleSensorControlDialog();
    void refreshActivePage();
    // A kept still waits: the sensor-control dialog shows its capture page.
    void showCapturePage();
    void refreshCapturePage();
    void refreshBlackLevelPage();
    void refreshNoiseMeasurePage();
    void restorePlacement();
    // The first window: as large as the picture needs, within the screen's available area.
    void fitWindowToPicture();
    void storePlacement();

    CImageDoc& document_;
    CIniSettings& settings_;
    CImageView* view_ = nullptr;
    QScrollArea* scroller_ = nullptr;

    QToolBar* toolbar_ = nullptr;
    QLabel* messagePane_ = nullptr;
    QPointer<QDockWidget> registerBar_;
    QPointer<QDockWidget> infoBar_;
    // The dialog's class is known only where the pages are built (sensor_control_panel.h).
    std::unique_ptr<SensorControlPanel> sensorPanel_;
    QPointer<QWidget> sensorCtrl_; // its window, while there is one
    QPointer<CRegisterLogDlg> registerLog_;
    QPointer<CPeekPokeDlg> peekPoke_;
    QPointer<CPresetsDlg> presets_;
    QPointer<COptionsDlg> options_;
    QPointer<CAnalysisDlg> analysis_;
    QPointer<CColorPipeDlg> colorPipe_;
    std::map<int, QAction*> menuActions_;
    std::map<int, QAction*> toolbarActions_;
    QAction* toolbarToggle_ = nullptr;
    QAction* statusBarToggle_ = nullptr;

    std::unique_ptr<PresetContext> presetContext_;
    std::unique_ptr<CRegisterDump> registerDump_;
    // No placement of the user's to restore: the window fits the picture after start-up.
    bool fitToPicture_ = false;
    // A close asked for while a preset runs happens when it ends.
    bool closePending_ = false;
};

} // namespace zi::shell
