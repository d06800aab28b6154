// The main frame of Vistrel offscreen on a simulated board with the ZI-S110 sensor: commands
// and the state they leave in the menus, the presets run from the view's commands, the window
// placement and the last session kept across a restart, and a preset that waits while the
// window stays live.
#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"
#include "sensor_ctrl_dlg.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/menu_state.h"
#include "shell/preset_file.h"
#include "shell/shell_prompt.h"
#include "shell/warnings.h"

#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "testsupport/qt_test_application.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace zi::shell;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("main_frame_tests"));

class YesPrompt : public ShellPrompt {
public:
    std::vector<unsigned> asked;
    std::vector<std::string> texts; // of every question and notice, in order
    WarningAnswer showWarning(const WarningRequest& request) override {
        asked.push_back(request.messageId);
        texts.push_back(request.text);
        return {};
    }
    std::optional<std::string> chooseSensorDataFile(const std::string&) override {
        return std::nullopt;
    }
    int chooseCamera(const std::vector<const _zi_camera_t*>&) override { return 0; }
};

// A mouse press or release on the widget, as the window system delivers it.
void click(QWidget& widget, Qt::MouseButton button, QPoint at, QEvent::Type type) {
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// A working folder with "sensor_data" leading to the project's descriptions and a copy of the
// delivered preset files, and the simulated board installed.
class FrameWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        folder_ =
            std::filesystem::temp_directory_path() / ("main_frame_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "apps_data");
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder_ / "sensor_data");
        std::filesystem::current_path(folder_);
        useSensor("ZI-S110");
    }
    // The board carries this sample sensor; its preset file is copied to apps_data.
    void useSensor(const std::string& sensor) {
        std::string error;
        boards_ = zi::sim::BoardSet::fromSpec(
            "0=KOTA2:" + std::string(ZI_SOURCE_DIR) + "/sensor_data/" + sensor + ".sdat", error);
        ASSERT_TRUE(boards_) << error;
        zi::usbdrv::setBackendOverride(boards_);
        sensor_ = sensor;
        std::filesystem::copy_file(std::string(ZI_SOURCE_DIR) + "/apps_data/" + sensor + ".ini",
                                   presetFile(), std::filesystem::copy_options::overwrite_existing);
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
        prompt_ = nullptr;
        if (!realDialogs_) {
            auto prompt = std::make_unique<YesPrompt>();
            prompt_ = prompt.get();
            app_->SetPrompt(std::move(prompt));
        }
        EXPECT_TRUE(app_->InitInstance({}));
        CMainFrame* frame = app_->GetMainFrame();
        if (!realDialogs_) {
            frame->reportError = [this](const QString& text) { errors_.push_back(text); };
            frame->reportPresetProblems = [this](const QString& text) { errors_.push_back(text); };
        }
        return *frame;
    }
    void closeProgram() {
        app_->GetMainFrame()->close();
        app_.reset();
    }
    CImageDoc& document() { return *app_->GetDocument(); }
    zi::sim::SimBoard& board() { return *boards_->board(0); }
    std::filesystem::path presetFile() const { return folder_ / "apps_data" / (sensor_ + ".ini"); }

    std::filesystem::path folder_;
    std::unique_ptr<CImageApp> app_;
    // The program's own dialogs and notice window instead of the scripted answers.
    bool realDialogs_ = false;
    YesPrompt* prompt_ = nullptr;
    std::vector<QString> errors_;

private:
    std::shared_ptr<zi::sim::BoardSet> boards_;
    std::string sensor_;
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

// A page's pause bracket (a register write) pauses the display and resumes it: the Pause
// button follows both, it does not stay pressed over a running picture.
TEST_F(FrameWorkspace, PageBracketsPauseAndResumeTheButtons) {
    CMainFrame& frame = start({});
    SensorControlContext* context = frame.GetView()->GetSensorControlContext();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(frame.GetView()->IsRunning());
    context->pfnSetVideoState(VIDEO_STATE_PAUSED, 1);
    EXPECT_TRUE(frame.ToolbarAction(kCmdPause)->isChecked());
    context->pfnSetVideoState(VIDEO_STATE_PAUSED, 0);
    EXPECT_FALSE(frame.ToolbarAction(kCmdPause)->isChecked());
    EXPECT_TRUE(frame.ToolbarAction(kCmdPlay)->isChecked());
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

    CMainFrame& again = start({});
    EXPECT_EQ(again.pos(), QPoint(123, 77));
    EXPECT_EQ(again.size(), QSize(640, 480));
    EXPECT_FALSE(again.RegisterBar()->isHidden());
    EXPECT_TRUE(again.InfoBar()->isHidden());
    closeProgram();
}

// Places kept from a larger or a removed screen: every window comes back where it can be
// reached, and the View menu checks only what really is on a screen.
TEST_F(FrameWorkspace, SavedPositionsOffEveryScreenComeBackOnOne) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    CMainFrame& frame = start({{kOptAppPosX, 9000},
                               {kOptAppPosY, 9000},
                               {kOptAppWidth, 640},
                               {kOptAppHeight, 480},
                               {kOptSensorCtrlPosX, screen.right() + 900},
                               {kOptSensorCtrlPosY, 400}});
    EXPECT_EQ(frame.pos(), QPoint(50, 50)); // the table's place
    EXPECT_TRUE(screen.contains(frame.frameGeometry())) << frame.frameGeometry().width();
    QWidget* dialog = frame.SensorControlDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->pos(), QPoint(200, 400)); // the table's place
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(frame.MenuAction(kCmdSensorControl)->isChecked());
    closeProgram();

    // A place on the screen is kept as it was.
    CMainFrame& again = start({{kOptSensorCtrlPosX, 300}, {kOptSensorCtrlPosY, 20}});
    ASSERT_NE(again.SensorControlDialog(), nullptr);
    EXPECT_EQ(static_cast<QWidget*>(again.SensorControlDialog())->pos(), QPoint(300, 20));
}

// The first start (no window size kept): the window takes the picture's size as far as the
// screen allows from its place, and the rest of the picture scrolls into view.
TEST_F(FrameWorkspace, TheFirstWindowFitsThePicture) {
    CMainFrame& frame = start({{kOptPlayOnStart, 0}});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize picture(1280, 1024); // ZI-S110's frame at 1x
    EXPECT_EQ(frame.GetView()->size(), picture);
    EXPECT_EQ(frame.pos(), QPoint(50, 50));
    // The offscreen screen (800 x 600) is smaller than the picture: the window reaches its far
    // corner, no further.
    ASSERT_LT(screen.width(), picture.width());
    EXPECT_EQ(frame.frameGeometry().bottomRight(), screen.bottomRight());
    QScrollArea* area = frame.PictureArea();
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), picture.width() - area->viewport()->width());
    EXPECT_EQ(area->verticalScrollBar()->maximum(), picture.height() - area->viewport()->height());
}

// At zoom 3 the view is the picture three times over, and each corner of the picture can be
// scrolled to: the pixel under the area's corner is the picture's corner pixel.
TEST_F(FrameWorkspace, AtZoomThreeEveryCornerOfThePictureCanBeScrolledTo) {
    CMainFrame& frame = start({{kOptPlayOnStart, 0}});
    CImageView& view = *frame.GetView();
    for (int i = 0; i < 4; ++i)
        frame.MenuAction(kCmdZoomIn)->trigger();
    ASSERT_EQ(view.zoom(), 6); // half steps: 3x
    QScrollArea* area = frame.PictureArea();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.size(), QSize(1280 * 3, 1024 * 3));
    struct Corner {
        bool right;
        bool bottom;
        QPoint pixel;
    } corners[] = {
        {false, false, {0, 0}},
        {true, false, {1279, 0}},
        {false, true, {0, 1023}},
        {true, true, {1279, 1023}},
    };
    for (const Corner& c : corners) {
        QScrollBar* across = area->horizontalScrollBar();
        QScrollBar* down = area->verticalScrollBar();
        across->setValue(c.right ? across->maximum() : across->minimum());
        down->setValue(c.bottom ? down->maximum() : down->minimum());
        QCoreApplication::processEvents();
        const QRect shown = area->viewport()->rect();
        const QPoint viewPoint = view.mapFrom(
            area->viewport(), QPoint(c.right ? shown.right() : 0, c.bottom ? shown.bottom() : 0));
        EXPECT_EQ(QPoint(viewPoint.x() / 3, viewPoint.y() / 3), c.pixel);
        // The texts over the picture go to the scroll position.
        EXPECT_EQ(view.ScrollPosition(), QPoint(across->value(), down->value()));
    }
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

// A menu the user opened is still open when the program is told to end (Ctrl+C in the terminal,
// a stop by the system, a click queued before Exit): the closed window leaves no menu behind,
// which would keep the program from ending, and takes no click that comes after.
TEST_F(FrameWorkspace, AClosedWindowLeavesNoMenuOpenAndTakesNoLaterClick) {
    CMainFrame& frame = start({{kOptPlayOnStart, 0}});
    frame.show();
    QMenuBar* menus = frame.menuBar();
    const QPoint fileMenu = menus->actionGeometry(menus->actions().first()).center();
    click(*menus, Qt::LeftButton, fileMenu, QEvent::MouseButtonPress);
    click(*menus, Qt::LeftButton, fileMenu, QEvent::MouseButtonRelease);
    QCoreApplication::processEvents();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);

    frame.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(document().GetCamera(), nullptr);

    QWidget* playButton = frame.Toolbar()->widgetForAction(frame.ToolbarAction(kCmdPlay));
    ASSERT_NE(playButton, nullptr);
    const QPoint play = playButton->rect().center();
    click(*playButton, Qt::LeftButton, play, QEvent::MouseButtonPress);
    click(*playButton, Qt::LeftButton, play, QEvent::MouseButtonRelease);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.GetView()->IsRunning());
    EXPECT_EQ(document().GetCamera(), nullptr);
}

} // namespace

namespace {

// Pixels along a line where the view's rendering at 1x differs from the picture: what the
// selection overlay drew there.
int overlaidPixels(const QImage& shown, const QImage& picture, QPoint from, QPoint to) {
    int overlaid = 0;
    const int steps = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
    for (int i = 0; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / std::max(steps, 1);
        overlaid += (shown.pixel(p) & 0xFFFFFF) != (picture.pixel(p) & 0xFFFFFF) ? 1 : 0;
    }
    return overlaid;
}

} // namespace

// One selection: the Select menu and the right button set the same mode, and the overlay, the
// title and the menu's check follow whichever set it (the menu used to check Row and draw
// nothing, and Off left a rectangle drawn and titled).
TEST_F(FrameWorkspace, TheSelectMenuAndTheRightButtonShareOneSelection) {
    CMainFrame& frame = start();
    CImageView& view = *frame.GetView();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (view.Picture().isNull() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(view.Picture().isNull());
    view.OnStop(); // the picture stays; the title is the stopped one
    // A rectangle from (20, 12) to (300, 30).
    frame.MenuAction(kCmdSelectRectangle)->trigger();
    click(view, Qt::LeftButton, {20, 12}, QEvent::MouseButtonPress);
    QMouseEvent drag(QEvent::MouseMove, QPointF(300, 30),
                     QPointF(view.mapToGlobal(QPoint(300, 30))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drag);
    click(view, Qt::LeftButton, {300, 30}, QEvent::MouseButtonRelease);

    // Probes: stretches only one kind of overlay draws on.
    const QLine rowFar(600, 12, 700, 12);    // the row, far from the other marks
    const QLine columnFar(20, 600, 20, 700); // the column, likewise
    const QLine rectTop(100, 12, 200, 12);   // the dragged rectangle's top edge
    const QLine cross(15, 12, 25, 12);       // the point's cross
    struct Step {
        const char* action; // "menu" or "right"
        int command;
        int mode;
        const char* title; // the selection text at the end of the title
        std::vector<QLine> drawn;
        std::vector<QLine> clear;
    };
    const Step steps[] = {
        {.action = "none",
         .command = 0,
         .mode = 3,
         .title = "Rect [20, 12]-[300, 30] 281 X 19",
         .drawn = {rectTop},
         .clear = {rowFar, columnFar}},
        {.action = "menu",
         .command = kCmdSelectOff,
         .mode = 0,
         .title = "<STOPPED> ",
         .drawn = {},
         .clear = {rectTop, rowFar, columnFar, cross}},
        {.action = "menu",
         .command = kCmdSelectRow,
         .mode = 1,
         .title = "Row [12]",
         .drawn = {rowFar},
         .clear = {columnFar}},
        {.action = "right",
         .command = 0,
         .mode = 2,
         .title = "Column [20]",
         .drawn = {columnFar},
         .clear = {rectTop, rowFar}},
        {.action = "right",
         .command = 0,
         .mode = 3,
         .title = "Rect [20, 12]-[20, 12] 1 X 1",
         .drawn = {},
         .clear = {rectTop, rowFar, columnFar}},
        {.action = "right",
         .command = 0,
         .mode = 4,
         .title = "Point [20, 12]",
         .drawn = {cross},
         .clear = {rectTop, rowFar, columnFar}},
        {.action = "menu",
         .command = kCmdSelectOff,
         .mode = 0,
         .title = "<STOPPED> ",
         .drawn = {},
         .clear = {rectTop, rowFar, columnFar, cross}},
        {.action = "menu",
         .command = kCmdSelectPoint,
         .mode = 4,
         .title = "Point [20, 12]",
         .drawn = {cross},
         .clear = {rowFar, columnFar}},
        {.action = "right",
         .command = 0,
         .mode = 0,
         .title = "<STOPPED> ",
         .drawn = {},
         .clear = {rowFar, columnFar, cross}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        if (std::string(step.action) == "menu") {
            frame.MenuAction(step.command)->trigger();
        } else if (std::string(step.action) == "right") {
            click(view, Qt::RightButton, {600, 600}, QEvent::MouseButtonPress);
            click(view, Qt::RightButton, {600, 600}, QEvent::MouseButtonRelease);
        }
        EXPECT_EQ(view.selection().mode, step.mode);
        EXPECT_TRUE(frame.windowTitle().endsWith(QString::fromLatin1(step.title)))
            << frame.windowTitle().toStdString();
        for (int mode = 0; mode < 5; ++mode)
            EXPECT_EQ(frame.MenuAction(SelectionModeCommand(mode))->isChecked(), mode == step.mode);
        const QImage shown = view.grab().toImage();
        for (const QLine& probe : step.drawn)
            EXPECT_GE(overlaidPixels(shown, view.Picture(), probe.p1(), probe.p2()), 4)
                << probe.x1() << "," << probe.y1();
        for (const QLine& probe : step.clear)
            EXPECT_EQ(overlaidPixels(shown, view.Picture(), probe.p1(), probe.p2()), 0)
                << probe.x1() << "," << probe.y1();
    }
}

// The Preview button shows what the sensor does, for each sample sensor whose presets switch
// preview: pressed exactly while it reads context A, its family's reduced readout, with rows
// and columns skipped; after Reset and Default it reads the whole frame in context B.
TEST_F(FrameWorkspace, PreviewFollowsTheSensorForEverySampleSensor) {
    constexpr uint16_t kReadModeContextB = 0x0008; // CONTEXT_CONTROL.READ_MODE_CONTEXT
    constexpr uint16_t kSkipRowsAndColumns = 0x0003;
    for (const char* sensor : {"ZI-S105", "ZI-S108", "ZI-S110"}) {
        SCOPED_TRACE(sensor);
        useSensor(sensor);
        CMainFrame& frame = start({{kOptPlayOnStart, 0}});
        struct Step {
            int command;
            bool pressed;
        } steps[] = {
            {kCmdReset, false},      {kCmdPreviewMode, true},  {kCmdDefault, false},
            {kCmdPreviewMode, true}, {kCmdPreviewMode, false}, {kCmdPreviewMode, true},
            {kCmdReset, false},
        };
        for (const Step& step : steps) {
            frame.MenuAction(step.command)->trigger();
            EXPECT_EQ(frame.ToolbarAction(kCmdPreviewMode)->isChecked(), step.pressed)
                << step.command;
            const bool contextA =
                (board().sensorRegister("CONTEXT_CONTROL") & kReadModeContextB) == 0;
            EXPECT_EQ(contextA, step.pressed) << step.command;
            if (step.pressed) {
                EXPECT_EQ(board().sensorRegister("READ_MODE_A") & kSkipRowsAndColumns,
                          kSkipRowsAndColumns);
            }
            if (std::string(sensor) == "ZI-S110") {
                // The picture's size follows (every second row and column skipped).
                const zi_sensor_t* description = document().GetCamera()->sensor;
                EXPECT_EQ(description->width, step.pressed ? 640 : 1280) << step.command;
                EXPECT_EQ(description->height, step.pressed ? 512 : 1024) << step.command;
            }
        }
        EXPECT_TRUE(errors_.empty());
        closeProgram();
    }
}

// Reset, Default and Full Automatic say which preset file or section they miss, and Full
// Automatic stays off without its colour processing.
TEST_F(FrameWorkspace, CommandsWithoutTheirPresetSaySo) {
    std::filesystem::remove(presetFile());
    CMainFrame& frame = start({{kOptPlayOnStart, 0}});
    prompt_->texts.clear();
    frame.MenuAction(kCmdReset)->trigger();
    frame.MenuAction(kCmdDefault)->trigger();
    frame.ToolbarAction(kCmdFullAutomatic)->trigger();
    EXPECT_FALSE(frame.GetView()->fullAutomatic());
    EXPECT_FALSE(frame.ToolbarAction(kCmdFullAutomatic)->isChecked());
    const std::string missing = "The preset file \"apps_data/ZI-S110.ini\" was not found: ";
    EXPECT_EQ(prompt_->texts, (std::vector<std::string>{
                                  missing + "\"Reset\" did not run.",
                                  missing + "\"Default Registers\" did not run.",
                                  missing + "\"Default Registers\" did not run.",
                                  missing + "\"Color Processing ON\" did not run.",
                              }));

    // The file is there, the section is not.
    ASSERT_TRUE(AppendPresetLines(presetFile().string(), "Reset", {"REG=0x2B,0x0030"}));
    prompt_->texts.clear();
    frame.MenuAction(kCmdDefault)->trigger();
    EXPECT_EQ(prompt_->texts, (std::vector<std::string>{
                                  "The preset file \"apps_data/ZI-S110.ini\" has no section "
                                  "\"Default Registers\" (or it is empty).",
                              }));
    prompt_->texts.clear();
    frame.MenuAction(kCmdReset)->trigger();
    EXPECT_TRUE(prompt_->texts.empty());
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0030);
}

// A preset line of 300 KB and one of binary bytes: the report quotes each short and printable.
TEST_F(FrameWorkspace, APresetReportQuotesHugeAndBinaryLinesShort) {
    CMainFrame& frame = start({{kOptPlayOnStart, 0}});
    const std::string huge = "REG=0x2B," + std::string(300000, '7');
    const std::string binary = std::string("\x01\x02\xFE=") + std::string(40, '\x80');
    ASSERT_TRUE(AppendPresetLines(presetFile().string(), "Odd", {huge, binary}));
    EXPECT_TRUE(frame.RunPresetSection("Odd"));
    ASSERT_EQ(errors_.size(), 1u);
    const std::string report = errors_[0].toStdString();
    EXPECT_NE(report.find("REG=0x2B,777"), std::string::npos);
    EXPECT_NE(report.find("777 (" + std::to_string(huge.size()) + " characters)"),
              std::string::npos);
    EXPECT_NE(report.find("\" is not a number"), std::string::npos);
    EXPECT_NE(report.find("\\x01\\x02\\xFE=\\x80"), std::string::npos);
    EXPECT_LT(report.size(), 2000u);
    for (char c : report)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(static_cast<unsigned char>(c));
}

// Opening a description that does not fit the board while it streams: one notice window, not
// modal, over the main window; no box of any other kind.
TEST_F(FrameWorkspace, AMismatchedDescriptionWhileStreamingRaisesOneNotice) {
    realDialogs_ = true;
    CMainFrame& frame = start();
    ASSERT_TRUE(frame.GetView()->IsRunning());
    int modalBoxes = 0;
    QTimer closeModals;
    QObject::connect(&closeModals, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++modalBoxes;
            box->close();
        }
    });
    closeModals.start(10);
    document().OnOpenDocument("sensor_data/ZI-S108SOC.sdat");
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::vector<QWidget*> notices;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QStringLiteral("noticeWindow") && window->isVisible())
            notices.push_back(window);
    EXPECT_EQ(modalBoxes, 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0]->isModal());
    EXPECT_TRUE(frame.frameGeometry().contains(notices[0]->frameGeometry().center()));
}
