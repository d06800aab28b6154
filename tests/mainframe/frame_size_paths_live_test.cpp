// Vistrel offscreen, streaming from a simulated board, as a user meets it: every way the program
// changes the size or format of the frames it expects (the menu's Preview mode, Zoom, Default,
// Reset and Full Automatic, a preset section, Record video's readout, the startup wizard, the
// Output Size, Context Control and Zoom/Pan pages, the Options' output size, the register
// editor, peek and poke) is taken while the board's register writes hang, and again while its
// writes are skipped for the pause after one went unanswered. Afterwards the frames arrive at
// the size the sensor sends and the program's frame is that size; no notice says the sensor was
// set to a size it never took.
#include "context_control_page.h"
#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"
#include "options_dlg.h"
#include "peek_poke_dlg.h"
#include "register_dlg.h"
#include "register_edit_dlg.h"
#include "sensor_ctrl_dlg.h"
#include "size_page.h"
#include "startup_wizard.h"
#include "tree_prop_sheet.h"
#include "zoom_pan_page.h"

#include "imaging/pipe_params.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/menu_state.h"
#include "shell/register_lookup.h"

#include "sim_fixture.h"
#include "test_doubles.h"
#include "testsupport/qt_test_application.h"
#include "testsupport/run_events_until.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zi::shell;
using namespace std::chrono_literals;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("frame_size_paths_live_tests"));

// How long the board lets a request it does not answer wait: short of the driver's second, so
// that the test waits less.
constexpr auto kBoardTimeOut = 600ms;
// A bound that keeps a failing test from hanging; a healthy run needs a small part of it.
constexpr int kFrameWaitMs = 60000;
// The sensor-register writes: bursts and single writes.
const std::vector<uint8_t> kRegisterWrites = {0xF1, 0xFB};

enum class BoardWrites {
    Answer,         // the board takes them: each path does change the frame
    Hang,           // the board leaves them unanswered
    SkippedInPause, // one went unanswered before: the program skips the board for the pause
};

class FrameSizePaths;

struct PathCase {
    const char* what;
    const char* sensor;
    // Done while the board answers, before its writes are taken away.
    std::function<void(FrameSizePaths&)> prepare = {};
    std::function<void(FrameSizePaths&)> act = {};
    // The board's requests that hang.
    std::vector<uint8_t> hung = kRegisterWrites;
    // What the path changes when the board takes its writes: the sensor's frame, or (a zoom)
    // only the picture's scale.
    bool changesFrame = true;
};

// What the program expects of a frame.
struct ExpectedFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t imageType = 0;
    uint32_t bufferSize = 0;
    bool operator==(const ExpectedFrame&) const = default;
};

class FrameSizePaths : public ::testing::Test {
public:
    CMainFrame& frame() { return *app_->GetMainFrame(); }
    CImageView& view() { return *frame().GetView(); }
    CImageDoc& document() { return *app_->GetDocument(); }
    _zi_camera_t* camera() { return document().GetCamera(); }
    zi::sim::SimBoard& board() { return workspace_->board(); }

    void trigger(int command) {
        QAction* action = frame().MenuAction(command);
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
        QCoreApplication::processEvents();
    }

    // The page with this title, chosen in the Sensor Control tree as the user would.
    template <typename Page> Page* openPage(const QString& title) {
        auto* dialog = qobject_cast<zi::pages::CSensorCtrlDlg*>(frame().SensorControlDialog());
        if (dialog == nullptr)
            return nullptr;
        QTreeWidget* tree = dialog->Sheet()->Tree();
        const QList<QTreeWidgetItem*> items =
            tree->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
        if (items.size() != 1)
            return nullptr;
        if (QTreeWidgetItem* parent = items.front()->parent())
            tree->expandItem(parent);
        tree->scrollToItem(items.front());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(items.front()).center());
        QCoreApplication::processEvents();
        return dynamic_cast<Page*>(dialog->Sheet()->GetActivePage());
    }

    static void choose(QComboBox* combo, int index) {
        ASSERT_NE(combo, nullptr);
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        QCoreApplication::processEvents();
    }

    // The register editor of the register dialog: the register's row clicked, the value typed
    // and "Set" pressed.
    void setInRegisterEditor(const char* name, const QString& value) {
        trigger(kCmdRegisterDialog);
        CRegisterDlg* dialog = frame().RegisterDialog();
        ASSERT_NE(dialog, nullptr);
        const zi_reg_t* reg = FindSensorRegister(camera(), name);
        ASSERT_NE(reg, nullptr);
        const auto index = static_cast<uint16_t>(reg - camera()->sensor->regs);
        int row = -1;
        for (size_t i = 0; i < dialog->Rows().size(); ++i) {
            if (dialog->Rows()[i].reg == index && dialog->Rows()[i].isRegister())
                row = static_cast<int>(i);
        }
        ASSERT_GE(row, 0) << name;
        QTreeWidget* list = dialog->List();
        QTreeWidgetItem* item = list->topLevelItem(row);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        dialog->Editor()->ValueEdit()->setText(value);
        QTest::mouseClick(dialog->Editor()->SetButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Peek and poke's Set on the sensor's own bus address (a ship address of 0).
    void poke(const QString& reg, const QString& value) {
        trigger(kCmdPeekPoke);
        CPeekPokeDlg* peek = frame().PeekPokeDialog();
        ASSERT_NE(peek, nullptr);
        peek->ShipEdit()->setText(QStringLiteral("0"));
        peek->RegisterEdit()->setText(reg);
        peek->ValueEdit()->setText(value);
        QTest::mouseClick(peek->SetButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    void run(const PathCase& path, BoardWrites writes) {
        start(path.sensor);
        ASSERT_TRUE(view().IsRunning());
        ASSERT_TRUE(framesShown(2));
        if (path.prepare) {
            path.prepare(*this);
            ASSERT_TRUE(framesShown(2));
        }
        const zi_sensor_t& sensor = *camera()->sensor;
        const ExpectedFrame before{sensor.width, sensor.height, sensor.imageType,
                                   sensor.bufferSize};
        board().setTimeout(kBoardTimeOut);
        for (uint8_t request : path.hung) {
            if (writes != BoardWrites::Answer)
                board().hangRequests(request, -1);
        }
        if (writes == BoardWrites::SkippedInPause) {
            // One write goes unanswered; the board answers again, but the pause lasts (its
            // clock stands still).
            ASSERT_FALSE(document().WriteRegisterByName(harmlessRegister(path.sensor), 0x0021));
            ASSERT_TRUE(document().BoardSkipped());
            for (uint8_t request : path.hung)
                board().hangRequests(request, 0);
        }

        path.act(*this);
        // The board answers again once its pause is over: what the program asks it from now on
        // reaches it (writes that hang still hang).
        now_ += UnansweredBoard::kPause;

        // The stream plays on at the frame the sensor sends, and the program expects just that.
        const auto sameAsSent = [&] {
            const zi::sim::StreamLayout sent = board().streamLayout();
            const QSize size(static_cast<int>(sent.width), static_cast<int>(sent.height));
            return camera()->sensor->width == sent.width &&
                   camera()->sensor->height == sent.height && view().Picture().size() == size;
        };
        const uint64_t target = view().display().framesShown.load() + 3;
        EXPECT_TRUE(testsupport::RunEventsUntil(
            [&] { return view().display().framesShown.load() >= target && sameAsSent(); },
            kFrameWaitMs));
        const zi::sim::StreamLayout sent = board().streamLayout();
        EXPECT_EQ(camera()->sensor->width, sent.width);
        EXPECT_EQ(camera()->sensor->height, sent.height);
        EXPECT_EQ(view().Picture().width(), static_cast<int>(sent.width));
        EXPECT_EQ(view().Picture().height(), static_cast<int>(sent.height));
        EXPECT_TRUE(view().IsRunning());
        for (const std::string& text : prompt_->texts)
            EXPECT_EQ(text.find("set to"), std::string::npos) << text;
        if (writes == BoardWrites::Answer) {
            const ExpectedFrame after{sensor.width, sensor.height, sensor.imageType,
                                      sensor.bufferSize};
            EXPECT_EQ(after == before, !path.changesFrame)
                << before.width << " x " << before.height << " type " << before.imageType
                << " before, " << after.width << " x " << after.height << " type "
                << after.imageType << " after";
            for (const std::string& text : prompt_->texts)
                EXPECT_EQ(text.find("did not answer"), std::string::npos) << text;
        }

        for (uint8_t request : path.hung)
            board().hangRequests(request, 0);
        stop();
    }

protected:
    void TearDown() override { stop(); }

private:
    static const char* harmlessRegister(const std::string& sensor) {
        return sensor == "ZI-S110" ? "GLOBAL_GAIN_REG" : "GREEN1_GAIN_REG";
    }
    bool framesShown(uint64_t frames) {
        const uint64_t target = view().display().framesShown.load() + frames;
        return testsupport::RunEventsUntil(
            [&] { return view().display().framesShown.load() >= target; }, kFrameWaitMs);
    }

    // Vistrel streaming on a KOTA2 board with this sensor and its presets, the start-up wizard
    // left, its pause for a silent board measured on the test's clock.
    void start(const std::string& sensor) {
        workspace_ =
            std::make_unique<shelltest::SimulatedWorkspace>("frame_size_paths", sensor + ".sdat");
        std::filesystem::create_directories(workspace_->folder() / "apps_data");
        std::filesystem::create_directories(workspace_->folder() / "capture");
        std::filesystem::copy_file(std::string(ZI_SOURCE_DIR) + "/apps_data/" + sensor + ".ini",
                                   workspace_->folder() / "apps_data" / (sensor + ".ini"));
        CIniSettings(workspace_->folder() / "Vistrel.ini").SetOption(kOptPlayOnStart, 1);
        app_ = std::make_unique<CImageApp>();
        auto prompt = std::make_unique<shelltest::ScriptedPrompt>();
        prompt_ = prompt.get();
        app_->SetPrompt(std::move(prompt));
        app_->SetStartupWizardRunner([](CStartupWizard&) { return false; });
        ASSERT_TRUE(app_->InitInstance({}));
        document().pauseClock = [this] { return now_; };
        QCoreApplication::processEvents();
    }
    void stop() {
        if (workspace_) {
            for (uint8_t request : {0xF1, 0xFB, 0xF7})
                board().hangRequests(request, 0);
        }
        if (app_ != nullptr && app_->GetMainFrame() != nullptr)
            app_->GetMainFrame()->close();
        app_.reset();
        workspace_.reset();
        prompt_ = nullptr;
    }

    std::unique_ptr<shelltest::SimulatedWorkspace> workspace_;
    std::unique_ptr<CImageApp> app_;
    shelltest::ScriptedPrompt* prompt_ = nullptr;
    std::chrono::steady_clock::time_point now_{};
};

void previewOn(FrameSizePaths& t) {
    t.trigger(kCmdPreviewMode);
    ASSERT_TRUE(t.view().previewMode());
}

// The user's paths to another frame, each one from the frame its preparation left.
std::vector<PathCase> pathCases() {
    const auto command = [](int id) { return [id](FrameSizePaths& t) { t.trigger(id); }; };
    return {
        {.what = "Preview mode", .sensor = "ZI-S110", .act = command(kCmdPreviewMode)},
        {.what = "Preview mode off",
         .sensor = "ZI-S110",
         .prepare = previewOn,
         .act = command(kCmdPreviewMode)},
        {.what = "Zoom in", .sensor = "ZI-S110", .act = command(kCmdZoomIn), .changesFrame = false},
        {.what = "Zoom out",
         .sensor = "ZI-S110",
         .act = command(kCmdZoomOut),
         .changesFrame = false},
        {.what = "Default", .sensor = "ZI-S110", .prepare = previewOn, .act = command(kCmdDefault)},
        {.what = "Reset", .sensor = "ZI-S110", .prepare = previewOn, .act = command(kCmdReset)},
        {.what = "Full Automatic",
         .sensor = "ZI-S110",
         .prepare = previewOn,
         .act = command(kCmdFullAutomatic)},
        {.what = "a preset section",
         .sensor = "ZI-S110",
         .act = [](FrameSizePaths& t) { t.frame().RunPresetSection("Viewfinder ON"); }},
        {.what = "Record video (its readout)",
         .sensor = "ZI-S110",
         .prepare =
             [](FrameSizePaths& t) {
                 // The sensor's own readout for video, not the screen's picture.
                 t.view().colorPipe().SetParam(imaging::param::VideoScreenCapture, 0);
             },
         .act = command(kCmdRecordVideo)},
        {.what = "the startup wizard's defaults",
         .sensor = "ZI-S110",
         .prepare = previewOn,
         .act =
             [](FrameSizePaths& t) {
                 t.view().runStartupWizard = [](CStartupWizard& wizard) {
                     wizard.SessionPage()->ContinueBox()->setChecked(false);
                     wizard.DefaultsPage()->DefaultsBox()->setChecked(true);
                     wizard.DefaultsPage()->FullAutoBox()->setChecked(true);
                     return true;
                 };
                 t.view().RunStartupWizard();
             }},
        {.what = "the Output Size page's size",
         .sensor = "ZI-S110",
         .act =
             [](FrameSizePaths& t) {
                 auto* page = t.openPage<zi::pages::CSC_SizePage>(QStringLiteral("Output Size"));
                 ASSERT_NE(page, nullptr);
                 QRadioButton* qvga = page->sizeRadio(zi::pages::kSizeQvga);
                 ASSERT_NE(qvga, nullptr);
                 QTest::mouseClick(qvga, Qt::LeftButton, {}, QPoint(8, qvga->height() / 2));
             }},
        {.what = "the Output Size page's preview size",
         .sensor = "ZI-S110",
         .act =
             [](FrameSizePaths& t) {
                 auto* page = t.openPage<zi::pages::CSC_SizePage>(QStringLiteral("Output Size"));
                 ASSERT_NE(page, nullptr);
                 FrameSizePaths::choose(page->skipCombo(), 1);
             }},
        // The bus width request goes out beside the register writes.
        {.what = "the Output Size page's bit depth",
         .sensor = "ZI-S110",
         .act =
             [](FrameSizePaths& t) {
                 auto* page = t.openPage<zi::pages::CSC_SizePage>(QStringLiteral("Output Size"));
                 ASSERT_NE(page, nullptr);
                 FrameSizePaths::choose(page->depthCombo(), 1);
             },
         .hung = {0xF1, 0xFB, 0xF7}},
        {.what = "the register editor",
         .sensor = "ZI-S110",
         .act =
             [](FrameSizePaths& t) {
                 t.setInRegisterEditor("READ_MODE_A", QStringLiteral("0x0003"));
             }},
        {.what = "the context switch in the register editor",
         .sensor = "ZI-S110",
         .prepare =
             [](FrameSizePaths& t) {
                 ASSERT_TRUE(t.document().WriteRegisterByName("READ_MODE_B", 0x0003));
             },
         .act =
             [](FrameSizePaths& t) {
                 t.setInRegisterEditor("CONTEXT_CONTROL", QStringLiteral("0x0008"));
             }},
        // No write at all: the program is told a size, and its frames then do not fit what the
        // sensor sends; the program asks the sensor and takes its size back.
        {.what = "the Options' sensor output size",
         .sensor = "ZI-S110",
         .act =
             [](FrameSizePaths& t) {
                 t.trigger(kCmdOptions);
                 COptionsDlg* options = t.frame().OptionsDialog();
                 ASSERT_NE(options, nullptr);
                 options->WidthEdit()->setText(QStringLiteral("640"));
                 options->HeightEdit()->setText(QStringLiteral("480"));
                 QTest::mouseClick(options->SizeApply(), Qt::LeftButton);
             },
         .changesFrame = false},
        {.what = "peek and poke",
         .sensor = "ZI-S110",
         .act = [](FrameSizePaths& t) { t.poke(QStringLiteral("33"), QStringLiteral("3")); }},
        // Single writes answer: the poke reaches the sensor past the program, whose frame then
        // no longer fits what comes; the program asks the sensor.
        {.what = "peek and poke past the program",
         .sensor = "ZI-S110",
         .act = [](FrameSizePaths& t) { t.poke(QStringLiteral("33"), QStringLiteral("3")); },
         .hung = {0xF1}},
        {.what = "the Context Control page's contexts",
         .sensor = "ZI-S105SOC",
         .prepare =
             [](FrameSizePaths& t) {
                 // Context B's resizer gives a smaller frame; context A stays live.
                 ASSERT_TRUE(t.document().WriteRegisterByName("HORIZ_SIZE_RESIZE_B", 320));
                 ASSERT_TRUE(t.document().WriteRegisterByName("VERT_SIZE_RESIZE_B", 240));
             },
         .act =
             [](FrameSizePaths& t) {
                 auto* page = t.openPage<zi::pages::CSC_S108SOC_ContextControl>(
                     QStringLiteral("Context Control"));
                 ASSERT_NE(page, nullptr);
                 QTest::mouseClick(page->allBButton(), Qt::LeftButton);
             }},
        {.what = "the Context Control page's output format",
         .sensor = "ZI-S105SOC",
         .act =
             [](FrameSizePaths& t) {
                 auto* page = t.openPage<zi::pages::CSC_S108SOC_ContextControl>(
                     QStringLiteral("Context Control"));
                 ASSERT_NE(page, nullptr);
                 QComboBox* format = page->formatCombo(0);
                 FrameSizePaths::choose(format, format->findText(QStringLiteral("Bayer 10")));
             }},
        {.what = "the Zoom/Pan page's output size",
         .sensor = "ZI-S105SOC",
         .act =
             [](FrameSizePaths& t) {
                 auto* page =
                     t.openPage<zi::pages::CSC_SOC_ZoomPan>(QStringLiteral("Zoom/Pan Control"));
                 ASSERT_NE(page, nullptr);
                 QComboBox* output = page->outputPresets();
                 ASSERT_GE(output->count(), 2);
                 FrameSizePaths::choose(output, output->currentIndex() == 0 ? 1 : 0);
             }},
        {.what = "Default on a system-on-chip sensor",
         .sensor = "ZI-S105SOC",
         .prepare =
             [](FrameSizePaths& t) {
                 // The smaller resize of context B is live; the defaults go back to A.
                 ASSERT_TRUE(t.document().WriteRegisterByName("HORIZ_SIZE_RESIZE_B", 320));
                 ASSERT_TRUE(t.document().WriteRegisterByName("VERT_SIZE_RESIZE_B", 240));
                 ASSERT_TRUE(
                     t.document().WriteBitfieldByName("CONTEXT_CONTROL", "RESIZE_CONTEXT", 1));
             },
         .act = command(kCmdDefault)},
    };
}

// The table's own check: with a board that takes every write, each path changes the frame the
// program expects (a zoom only the picture's scale), and it is the frame the sensor sends.
TEST_F(FrameSizePaths, EveryPathChangesTheFrameWhenTheBoardTakesItsWrites) {
    for (const PathCase& path : pathCases()) {
        SCOPED_TRACE(path.what);
        run(path, BoardWrites::Answer);
    }
}

TEST_F(FrameSizePaths, EveryPathLeavesTheFrameTheSensorSendsWhileWritesHang) {
    for (const PathCase& path : pathCases()) {
        SCOPED_TRACE(path.what);
        run(path, BoardWrites::Hang);
    }
}

TEST_F(FrameSizePaths, EveryPathLeavesTheFrameTheSensorSendsWhileWritesAreSkipped) {
    for (const PathCase& path : pathCases()) {
        SCOPED_TRACE(path.what);
        run(path, BoardWrites::SkippedInPause);
    }
}

} // namespace
