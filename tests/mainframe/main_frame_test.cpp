// The main frame of Vistrel offscreen on a simulated board with the ZI-S110 sensor: commands
// and the state they leave in the menus, the presets run from the view's commands, the window
// placement and the last session kept across a restart, and a preset that waits while the
// window stays live.
#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/menu_state.h"
#include "shell/preset_file.h"
#include "shell/shell_prompt.h"
#include "shell/warnings.h"

#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "testsupport/qt_number_convention.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

using namespace zi::shell;

QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "main_frame_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    static const bool convention = (testsupport::AdoptProgramNumberConvention(), true);
    (void)convention;
    return application;
}

class YesPrompt : public ShellPrompt {
public:
    std::vector<unsigned> asked;
    WarningAnswer showWarning(const WarningRequest& request) override {
        asked.push_back(request.messageId);
        return {};
    }
    std::optional<std::string> chooseSensorDataFile(const std::string&) override {
        return std::nullopt;
    }
    int chooseCamera(const std::vector<std::string>&) override { return 0; }
};

// A working folder with "sensor_data" leading to the project's descriptions and a copy of the
// delivered preset files, and the simulated board installed.
class FrameWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        qtApplication();
        std::string error;
        boards_ = zi::sim::BoardSet::fromSpec(
            "0=KOTA2:" + std::string(ZI_SOURCE_DIR) + "/sensor_data/ZI-S110.sdat", error);
        ASSERT_TRUE(boards_) << error;
        zi::usbdrv::setBackendOverride(boards_);
        previous_ = std::filesystem::current_path();
        folder_ =
            std::filesystem::temp_directory_path() / ("main_frame_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "apps_data");
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder_ / "sensor_data");
        std::filesystem::copy_file(std::string(ZI_SOURCE_DIR) + "/apps_data/ZI-S110.ini",
                                   folder_ / "apps_data" / "ZI-S110.ini");
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        app_.reset();
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        zi::usbdrv::setBackendOverride(nullptr);
        std::filesystem::remove_all(folder_, error);
    }

    // Starts the program; the options given are written to Vistrel.ini first.
    CMainFrame& start(const std::vector<std::pair<int, int>>& options = {}) {
        CIniSettings settings(folder_ / "Vistrel.ini");
        for (const auto& [id, value] : options)
            settings.SetOption(id, value);
        app_ = std::make_unique<CImageApp>();
        auto prompt = std::make_unique<YesPrompt>();
        prompt_ = prompt.get();
        app_->SetPrompt(std::move(prompt));
        EXPECT_TRUE(app_->InitInstance({}));
        CMainFrame* frame = app_->GetMainFrame();
        frame->reportError = [this](const QString& text) { errors_.push_back(text); };
        frame->reportPresetProblems = [this](const QString& text) { errors_.push_back(text); };
        return *frame;
    }
    void closeProgram() {
        app_->GetMainFrame()->close();
        app_.reset();
    }
    CImageDoc& document() { return *app_->GetDocument(); }
    zi::sim::SimBoard& board() { return *boards_->board(0); }
    std::filesystem::path presetFile() const { return folder_ / "apps_data" / "ZI-S110.ini"; }

    std::filesystem::path folder_;
    std::unique_ptr<CImageApp> app_;
    YesPrompt* prompt_ = nullptr;
    std::vector<QString> errors_;

private:
    std::shared_ptr<zi::sim::BoardSet> boards_;
    std::filesystem::path previous_;
};

TEST_F(FrameWorkspace, PostStartOpensTheSessionBarsAndStream) {
    CMainFrame& frame = start({{kOptRegisterDlgShow, 1}, {kOptInfoDlgShow, 0}});
    ASSERT_NE(frame.GetPresetContext(), nullptr);
    EXPECT_EQ(PresetFilePath(frame.GetPresetContext()->presetFile),
              std::filesystem::path("apps_data/ZI-S110.ini"));
    ASSERT_NE(frame.RegisterBar(), nullptr);
    ASSERT_NE(frame.InfoBar(), nullptr);
    EXPECT_FALSE(frame.RegisterBar()->isHidden());
    EXPECT_TRUE(frame.InfoBar()->isHidden());
    EXPECT_TRUE(frame.GetView()->IsRunning()); // "Play on start" defaults to 1
    EXPECT_TRUE(frame.ToolbarAction(kCmdPlay)->isChecked());
    EXPECT_FALSE(frame.ToolbarAction(kCmdStop)->isChecked());
    EXPECT_TRUE(frame.MenuAction(kCmdRegisterDialog)->isChecked());
    EXPECT_FALSE(frame.MenuAction(kCmdInfoDialog)->isChecked());
    // The sensor-control dialog is shown ("SensorCtrl Show" defaults to 1) and toggles.
    ASSERT_NE(frame.SensorControlDialog(), nullptr);
    EXPECT_TRUE(frame.MenuAction(kCmdSensorControl)->isChecked());
    frame.MenuAction(kCmdSensorControl)->trigger();
    EXPECT_FALSE(frame.MenuAction(kCmdSensorControl)->isChecked());
    closeProgram();
    EXPECT_EQ(CIniSettings(folder_ / "Vistrel.ini").GetOption(kOptSensorCtrlShow), 0);

    CMainFrame& again = start({{kOptPlayOnStart, 0}});
    EXPECT_FALSE(again.GetView()->IsRunning());
    EXPECT_FALSE(again.MenuAction(kCmdSensorControl)->isChecked());
    EXPECT_TRUE(again.ToolbarAction(kCmdStop)->isChecked());
}

TEST_F(FrameWorkspace, CommandsDriveTheViewAndTheMenusFollow) {
    CMainFrame& frame = start({{kOptPlayOnStart, 0}});
    CImageView& view = *frame.GetView();
    struct Step {
        int command;
        bool running;
        bool paused;
        const char* playPauseStop; // toolbar buttons pressed
    };
    const std::vector<Step> steps = {{kCmdPlay, true, false, "P--"},
                                     {kCmdPause, true, true, "-P-"},
                                     {kCmdPause, true, false, "P--"},
                                     {kCmdStop, false, false, "--P"},
                                     {kCmdPlay, true, false, "P--"}};
    for (const Step& step : steps) {
        frame.ToolbarAction(step.command)->trigger();
        EXPECT_EQ(view.IsRunning(), step.running) << step.command;
        EXPECT_EQ(view.IsPaused(), step.paused) << step.command;
        std::string pressed;
        for (int id : {kCmdPlay, kCmdPause, kCmdStop})
            pressed += frame.ToolbarAction(id)->isChecked() ? 'P' : '-';
        EXPECT_EQ(pressed, step.playPauseStop) << step.command;
    }

    // Reset and Default run their sections of the sensor's preset file.
    ASSERT_TRUE(document().WriteRegisterByName("GREEN1_GAIN_REG", 0x0050));
    ASSERT_TRUE(document().WriteRegisterByName("INTEG_TIME_REG", 0x0100));
    frame.MenuAction(kCmdReset)->trigger();
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0020);
    EXPECT_EQ(board().sensorRegister("INTEG_TIME_REG"), 0x0419);
    ASSERT_TRUE(document().WriteRegisterByName("RED_GAIN_REG", 0x0060));
    frame.MenuAction(kCmdDefault)->trigger();
    EXPECT_EQ(board().sensorRegister("RED_GAIN_REG"), 0x0020);
    EXPECT_TRUE(view.IsRunning());
    EXPECT_TRUE(errors_.empty());

    // Selection modes: one check; 193 has no entry and changes nothing.
    frame.MenuAction(kCmdSelectPoint)->trigger();
    frame.OnCommandRange(193);
    for (int id : {kCmdSelectOff, kCmdSelectRow, kCmdSelectColumn, kCmdSelectRectangle})
        EXPECT_FALSE(frame.MenuAction(id)->isChecked()) << id;
    EXPECT_TRUE(frame.MenuAction(kCmdSelectPoint)->isChecked());

    // Zooming in to the last step greys the button out.
    for (int i = 0; i < 12; ++i)
        frame.MenuAction(kCmdZoomIn)->trigger();
    EXPECT_EQ(view.zoom(), kZoomMax);
    EXPECT_FALSE(frame.ToolbarAction(kCmdZoomIn)->isEnabled());
    EXPECT_TRUE(frame.ToolbarAction(kCmdZoomOut)->isEnabled());

    // The info bar toggles and its check follows.
    const bool shown = !frame.InfoBar()->isHidden();
    frame.MenuAction(kCmdInfoDialog)->trigger();
    EXPECT_EQ(frame.InfoBar()->isHidden(), shown);
    EXPECT_EQ(frame.MenuAction(kCmdInfoDialog)->isChecked(), !shown);
}

TEST_F(FrameWorkspace, PlacementAndBarsComeBackAfterARestart) {
    CMainFrame& frame = start({{kOptPlayOnStart, 0}, {kOptRegisterDlgShow, 0}});
    frame.move(123, 77);
    frame.resize(640, 480);
    frame.MenuAction(kCmdRegisterDialog)->trigger(); // shown
    if (!frame.InfoBar()->isHidden())
        frame.MenuAction(kCmdInfoDialog)->trigger(); // hidden
    closeProgram();

    CIniSettings settings(folder_ / "Vistrel.ini");
    EXPECT_EQ(settings.GetOption(kOptAppPosX), 123);
    EXPECT_EQ(settings.GetOption(kOptAppPosY), 77);
    EXPECT_EQ(settings.GetOption(kOptAppWidth), 640);
    EXPECT_EQ(settings.GetOption(kOptAppHeight), 480);
    EXPECT_EQ(settings.GetOption(kOptRegisterDlgShow), 1);
    EXPECT_EQ(settings.GetOption(kOptInfoDlgShow), 0);

    CMainFrame& again = start();
    EXPECT_EQ(again.pos(), QPoint(123, 77));
    EXPECT_EQ(again.size(), QSize(640, 480));
    EXPECT_FALSE(again.RegisterBar()->isHidden());
    EXPECT_TRUE(again.InfoBar()->isHidden());
    closeProgram();

    // A place on no screen (a monitor since removed) falls back to the table's.
    CMainFrame& offScreen = start({{kOptAppPosX, 9000}, {kOptAppPosY, 9000}});
    EXPECT_EQ(offScreen.pos(), QPoint(50, 50));
    EXPECT_EQ(offScreen.size(), QSize(700, 500));
}

// Opening a description while a session is open ends it and sets the new one up, with its
// presets, bars and sensor-control dialog.
TEST_F(FrameWorkspace, ReopeningBuildsTheSessionAgain) {
    CMainFrame& frame = start({{kOptPlayOnStart, 0}, {kOptRegisterDlgShow, 1}});
    const PresetContext* before = frame.GetPresetContext();
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(document().OnOpenDocument("sensor_data/ZI-S110.sdat"));
    ASSERT_NE(frame.GetPresetContext(), nullptr);
    EXPECT_TRUE(PresetSectionExists(frame.GetPresetContext()->presetFile, "Reset"));
    ASSERT_NE(frame.RegisterBar(), nullptr);
    EXPECT_FALSE(frame.RegisterBar()->isHidden());
    EXPECT_NE(frame.SensorControlDialog(), nullptr);
    EXPECT_TRUE(frame.GetView()->IsRunning());
    ASSERT_TRUE(document().WriteRegisterByName("GREEN1_GAIN_REG", 0x0050));
    frame.MenuAction(kCmdDefault)->trigger();
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0020);
}

// Without a camera the commands of the range only say so.
TEST_F(FrameWorkspace, CommandsWithoutADocumentOnlyWarn) {
    CMainFrame& frame = start({{kOptPlayOnStart, 0}});
    document().CloseCamera();
    prompt_->asked.clear();
    frame.OnCommandRange(kCmdPlay);
    frame.OnCommandRange(kCmdDefault);
    EXPECT_EQ(prompt_->asked,
              (std::vector<unsigned>{kMsgOpenDocumentFirst, kMsgOpenDocumentFirst}));
    EXPECT_FALSE(frame.GetView()->IsRunning());
    EXPECT_EQ(frame.GetPresetContext(), nullptr);
}

// With "Save Last Session" on, closing writes the section; running it after a restart brings
// back the registers the engineer changed.
TEST_F(FrameWorkspace, TheLastSessionRestoresChangedRegisters) {
    start({{kOptPlayOnStart, 0}, {kOptSaveLastSession, 1}});
    ASSERT_TRUE(document().WriteRegisterByName("GREEN1_GAIN_REG", 0x0044));
    ASSERT_TRUE(document().WriteRegisterByName("READ_MODE_B", 0x0400));
    ASSERT_TRUE(document().WriteRegisterByName("INTEG_TIME_REG", 0x0222));
    closeProgram();
    EXPECT_TRUE(errors_.empty());
    ASSERT_TRUE(PresetSectionExists(presetFile().string(), "Last Session"));

    CMainFrame& frame = start({{kOptSaveLastSession, 0}});
    ASSERT_TRUE(document().WriteRegisterByName("GREEN1_GAIN_REG", 0x0020));
    ASSERT_TRUE(document().WriteRegisterByName("READ_MODE_B", 0x0000));
    ASSERT_TRUE(document().WriteRegisterByName("INTEG_TIME_REG", 0x0419));
    ASSERT_TRUE(frame.RunPresetSection("Last Session"));
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0044);
    EXPECT_EQ(board().sensorRegister("READ_MODE_B"), 0x0400);
    EXPECT_EQ(board().sensorRegister("INTEG_TIME_REG"), 0x0222);
    EXPECT_TRUE(errors_.empty());
}

// A save that cannot be written is reported, not lost in silence.
TEST_F(FrameWorkspace, AnUnwritableSessionIsReported) {
    start({{kOptPlayOnStart, 0}, {kOptSaveLastSession, 1}});
    std::filesystem::remove(presetFile());
    std::filesystem::create_directory(presetFile()); // a folder where the file should be
    closeProgram();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_TRUE(errors_[0].contains(QStringLiteral("last session")));
}

// While a preset waits on a DELAY the window stays live, the commands that would disturb it
// are disabled, another preset is refused and a close waits until the preset ends.
TEST_F(FrameWorkspace, APresetThatWaitsKeepsTheWindowLive) {
    CMainFrame& frame = start({{kOptPlayOnStart, 0}});
    ASSERT_TRUE(AppendPresetLines(presetFile().string(), "Slow", {"DELAY=300", "REG=0x2B,0x0033"}));
    frame.show();
    struct Seen {
        bool ranWhileWaiting = false;
        bool stopEnabled = true, openEnabled = true, exitEnabled = true;
        bool registerBarEnabled = false;
        bool secondPresetRan = true;
        bool visibleAfterClose = false;
    } seen;
    QTimer::singleShot(50, &frame, [&] {
        seen.ranWhileWaiting = frame.GetPresetContext()->IsRunning();
        seen.stopEnabled = frame.MenuAction(kCmdStop)->isEnabled();
        seen.openEnabled = frame.MenuAction(kCmdFileOpen)->isEnabled();
        seen.exitEnabled = frame.MenuAction(kCmdExit)->isEnabled();
        seen.registerBarEnabled = frame.MenuAction(kCmdRegisterDialog)->isEnabled();
        seen.secondPresetRan = frame.RunPresetSection("Default Registers");
        frame.close();
        seen.visibleAfterClose = frame.isVisible();
    });
    EXPECT_TRUE(frame.RunPresetSection("Slow"));
    EXPECT_TRUE(seen.ranWhileWaiting);
    EXPECT_FALSE(seen.stopEnabled);
    EXPECT_FALSE(seen.openEnabled);
    EXPECT_FALSE(seen.exitEnabled);
    EXPECT_TRUE(seen.registerBarEnabled);
    EXPECT_FALSE(seen.secondPresetRan);
    EXPECT_TRUE(seen.visibleAfterClose);
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0033);

    // The close asked for meanwhile happens once the preset is over.
    for (int i = 0; i < 100 && frame.isVisible(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(document().GetCamera(), nullptr);
}

} // namespace
