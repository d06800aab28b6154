// Vistrel offscreen on a simulated board whose register reads stop answering, as a user meets it:
// whatever the window does (a Sensor Control page shown, the register dialog, peek and poke, the
// options' read test, a preset, a report), the board is asked once and then skipped for the
// pause, so the window never waits on more than one request; one notice names the board for
// one silence; and the buttons show what the sensor does, not what was asked of it. Requests
// are counted where they reach the simulated board.
#include "bug_report_dlg.h"
#include "context_control_page.h"
#include "image_app.h"
#include "image_view.h"
#include "info_dlg.h"
#include "main_frame.h"
#include "options_dlg.h"
#include "peek_poke_dlg.h"
#include "register_dlg.h"
#include "register_edit_dlg.h"
#include "sensor_ctrl_dlg.h"
#include "startup_wizard.h"
#include "tree_prop_sheet.h"

#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/menu_state.h"
#include "shell/register_lookup.h"

#include "sim_fixture.h"
#include "test_doubles.h"
#include "testsupport/qt_test_application.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <gtest/gtest.h>

#include <algorithm>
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
    new testsupport::QtApplicationEnvironment("silent_board_live_tests"));

// How long the board lets a request that it does not answer wait: short of the driver's second,
// so that the test waits less.
constexpr auto kBoardTimeOut = 600ms;
// The requests that read sensor registers: single, burst and list reads.
constexpr uint8_t kReadRequests[] = {0xFC, 0xF2, 0xE7};

size_t readRequests(const std::vector<zi::sim::LoggedRequest>& log) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const auto& request) {
        return std::find(std::begin(kReadRequests), std::end(kReadRequests), request.request) !=
               std::end(kReadRequests);
    }));
}

class SilentBoardLive : public ::testing::Test {
protected:
    void TearDown() override {
        if (workspace_)
            answerReads();
        if (app_ != nullptr && app_->GetMainFrame() != nullptr)
            app_->GetMainFrame()->close();
        app_.reset();
        workspace_.reset();
    }

    // Vistrel on a KOTA2 board with this sensor and its presets, not streaming (so every request
    // the board sees comes from the window), its pause for a silent board measured on the test's
    // clock.
    CMainFrame& start(const std::string& sensor) {
        workspace_ =
            std::make_unique<shelltest::SimulatedWorkspace>("silent_board_live", sensor + ".sdat");
        std::filesystem::create_directories(workspace_->folder() / "apps_data");
        std::filesystem::copy_file(std::string(ZI_SOURCE_DIR) + "/apps_data/" + sensor + ".ini",
                                   workspace_->folder() / "apps_data" / (sensor + ".ini"));
        CIniSettings(workspace_->folder() / "Vistrel.ini").SetOption(kOptPlayOnStart, 0);
        app_ = std::make_unique<CImageApp>();
        auto prompt = std::make_unique<shelltest::ScriptedPrompt>();
        prompt_ = prompt.get();
        app_->SetPrompt(std::move(prompt));
        app_->SetStartupWizardRunner([](CStartupWizard&) { return false; });
        EXPECT_TRUE(app_->InitInstance({}));
        document().pauseClock = [this] { return now_; };
        board().setTimeout(kBoardTimeOut);
        QCoreApplication::processEvents();
        prompt_->asked.clear();
        prompt_->texts.clear();
        return *app_->GetMainFrame();
    }

    CMainFrame& frame() { return *app_->GetMainFrame(); }
    CImageView& view() { return *frame().GetView(); }
    CImageDoc& document() { return *app_->GetDocument(); }
    _zi_camera_t* camera() { return document().GetCamera(); }
    zi::sim::SimBoard& board() { return workspace_->board(); }

    // The board stops answering register reads (its writes still answer).
    void silenceReads() {
        for (uint8_t request : kReadRequests)
            board().hangRequests(request, -1);
    }
    void answerReads() {
        for (uint8_t request : kReadRequests)
            board().hangRequests(request, 0);
    }
    void pauseOver() { now_ += UnansweredBoard::kPause; }

    // Every notice shown, and those that say a board did not answer.
    size_t notices() {
        QCoreApplication::processEvents();
        return prompt_->texts.size();
    }
    size_t silenceNotices() {
        QCoreApplication::processEvents();
        return static_cast<size_t>(
            std::count_if(prompt_->texts.begin(), prompt_->texts.end(), [](const std::string& t) {
                return t.find("did not answer") != std::string::npos;
            }));
    }
    std::string allNotices() const {
        std::string all;
        for (const std::string& text : prompt_->texts)
            all += text + "\n";
        return all;
    }

    zi::pages::CSensorCtrlDlg* sensorControl() {
        return qobject_cast<zi::pages::CSensorCtrlDlg*>(frame().SensorControlDialog());
    }
    // The user clicks a node of the page tree.
    static void clickTreeItem(QTreeWidget* tree, QTreeWidgetItem* item) {
        if (QTreeWidgetItem* parent = item->parent())
            tree->expandItem(parent);
        tree->scrollToItem(item);
        const QRect itemRect = tree->visualItemRect(item);
        ASSERT_FALSE(itemRect.isEmpty()) << item->text(0).toStdString();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemRect.center());
        QCoreApplication::processEvents();
    }
    // Every node of the tree, depth first.
    static std::vector<QTreeWidgetItem*> treeItems(QTreeWidget* tree) {
        std::vector<QTreeWidgetItem*> items;
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            items.push_back(item);
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i));
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i));
        return items;
    }

    std::unique_ptr<shelltest::SimulatedWorkspace> workspace_;
    std::unique_ptr<CImageApp> app_;
    shelltest::ScriptedPrompt* prompt_ = nullptr;
    std::chrono::steady_clock::time_point now_{};
};

// The page a user opened when the board stopped answering: every page of the system-on-chip
// sensor is shown in turn after earlier actions left the register cache empty. The window sends
// one read in all (each page's read-and-show would otherwise wait out the time-out on every
// register it shows), one notice names the board and nothing else is said; the pages keep what
// they showed.
TEST_F(SilentBoardLive, WalkingEveryPageOnASilentBoardAsksTheBoardOnce) {
    start("ZI-S105SOC");
    zi::pages::CSensorCtrlDlg* dialog = sensorControl();
    ASSERT_NE(dialog, nullptr);
    QTreeWidget* tree = dialog->Sheet()->Tree();
    const std::vector<QTreeWidgetItem*> items = treeItems(tree);
    ASSERT_GT(items.size(), 5u);
    // Once with the board answering, so that each page has shown the sensor's values.
    for (QTreeWidgetItem* item : items)
        clickTreeItem(tree, item);
    ASSERT_EQ(notices(), 0u) << allNotices();

    zi_InvalidateRegCache(camera());
    silenceReads();
    board().startRequestLog();
    for (QTreeWidgetItem* item : items)
        clickTreeItem(tree, item);
    EXPECT_EQ(readRequests(board().takeRequestLog()), 1u);
    EXPECT_EQ(silenceNotices(), 1u);
    EXPECT_EQ(notices(), 1u) << allNotices();
    EXPECT_NE(prompt_->texts.front().find(camera()->productName), std::string::npos);
}

// A page's box clicked while the board is skipped goes back to what the sensor holds, whether
// the page reads the sensor again after its writes or not; once the board answers, the click
// takes.
TEST_F(SilentBoardLive, APageBoxClickedOnASkippedBoardShowsTheSensor) {
    start("ZI-S105SOC");
    zi::pages::CSensorCtrlDlg* dialog = sensorControl();
    ASSERT_NE(dialog, nullptr);
    QTreeWidget* tree = dialog->Sheet()->Tree();
    struct Case {
        const char* page; // its tree entry
        const char* box;
    };
    const Case cases[] = {
        {"Context Control", "lowPowerA"},             // shows the sensor again after writing
        {"Color Correction", "defectCorrection1048"}, // does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const QList<QTreeWidgetItem*> found =
            tree->findItems(QString::fromUtf8(c.page), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        clickTreeItem(tree, found.front());
        auto* box =
            dialog->Sheet()->GetActivePage()->findChild<QCheckBox*>(QString::fromUtf8(c.box));
        ASSERT_NE(box, nullptr);
        const bool before = box->isChecked();
        // On the box itself: a box wider than its text takes no click beyond it.
        const QPoint indicator(4, box->height() / 2);

        silenceReads();
        pauseOver();
        // The board is found silent.
        ASSERT_FALSE(
            document().ReadRegisterValue(FindSensorRegister(camera(), "MODE_CONTROL"), false));
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
        QCoreApplication::processEvents();
        EXPECT_EQ(box->isChecked(), before);

        answerReads();
        pauseOver();
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
        QCoreApplication::processEvents();
        EXPECT_EQ(box->isChecked(), !before);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator); // back as it was
        QCoreApplication::processEvents();
    }
}

// Every other way the window reads registers, each the first to meet the board once the pause of
// the one before is over: one read reaches the board, the rest of the action skips it, and the
// one notice of the board's silence stays the only word said.
TEST_F(SilentBoardLive, EveryWindowReadPathAsksASilentBoardOnce) {
    start("ZI-S110");
    frame().MenuAction(kCmdRegisterDialog)->trigger();
    frame().MenuAction(kCmdPeekPoke)->trigger();
    frame().MenuAction(kCmdOptions)->trigger();
    frame().runBugReport = [](CBugReportDlg&) {};
    CRegisterDlg* registers = frame().RegisterDialog();
    CPeekPokeDlg* peek = frame().PeekPokeDialog();
    COptionsDlg* options = frame().OptionsDialog();
    ASSERT_TRUE(registers != nullptr && peek != nullptr && options != nullptr);
    zi::pages::CSensorCtrlDlg* dialog = sensorControl();
    ASSERT_NE(dialog, nullptr);
    QTreeWidget* tree = dialog->Sheet()->Tree();
    const QList<QTreeWidgetItem*> exposure =
        tree->findItems(QStringLiteral("Exposure"), Qt::MatchExactly);
    ASSERT_EQ(exposure.size(), 1);
    QTreeWidgetItem* other = tree->topLevelItem(0);

    struct Case {
        const char* what;
        std::function<void()> action;
        size_t reads; // reaching the board
    };
    const std::vector<Case> cases = {
        {"a Sensor Control page shown",
         [&] {
             clickTreeItem(tree, other);
             clickTreeItem(tree, exposure.front());
         },
         1},
        {"the register dialog's Refresh All",
         [&] { QTest::mouseClick(registers->Editor()->RefreshAllButton(), Qt::LeftButton); }, 1},
        {"the register editor's Refresh",
         [&] { QTest::mouseClick(registers->Editor()->RefreshButton(), Qt::LeftButton); }, 1},
        {"the dialogs refreshed after a change", [&] { frame().RefreshDialogs(); }, 1},
        {"peek",
         [&] {
             peek->ShipEdit()->setText(QStringLiteral("0"));
             peek->RegisterEdit()->setText(QStringLiteral("9"));
             QTest::mouseClick(peek->GetButton(), Qt::LeftButton);
         },
         1},
        {"the options' register-read test",
         [&] { QTest::mouseClick(options->TestReadsButton(), Qt::LeftButton); }, 1},
        {"a preset section whose lines read registers",
         [&] { frame().RunPresetSection("Viewfinder ON"); }, 1},
        {"Reset", [&] { frame().MenuAction(kCmdReset)->trigger(); }, 1},
        {"the bug report", [&] { frame().OnBugReport(); }, 1},
        {"the info bar", [&] { frame().InfoDialog()->RefreshSensorInfo(); }, 0},
    };
    silenceReads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pauseOver();
        zi_InvalidateRegCache(camera());
        board().startRequestLog();
        c.action();
        QCoreApplication::processEvents();
        EXPECT_EQ(readRequests(board().takeRequestLog()), c.reads);
    }
    EXPECT_EQ(silenceNotices(), 1u);
    EXPECT_EQ(notices(), 1u) << allNotices();
    // What could not be read shows as nothing read.
    EXPECT_EQ(peek->ValueEdit()->text(), QStringLiteral("-"));
    EXPECT_EQ(options->ReadRateLabel()->text(), QStringLiteral("-"));
}

// Preview mode pressed while the board is skipped: the preset lines were not written, so the
// button stays up and the sensor keeps its full size; once the board answers the button goes
// down with the reduced readout, and a release on a skipped board leaves it down.
TEST_F(SilentBoardLive, PreviewModeShowsTheReadoutTheSensorHas) {
    start("ZI-S110");
    QAction* preview = frame().MenuAction(kCmdPreviewMode);
    QAction* button = frame().ToolbarAction(kCmdPreviewMode);
    ASSERT_TRUE(preview != nullptr && button != nullptr);
    const zi_sensor_t& sensor = *camera()->sensor;
    const uint32_t fullWidth = sensor.width;
    ASSERT_FALSE(view().previewMode());

    silenceReads();
    preview->trigger();
    EXPECT_FALSE(view().previewMode());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(sensor.width, fullWidth);
    EXPECT_EQ(silenceNotices(), 1u);
    EXPECT_EQ(notices(), 1u) << allNotices(); // no list of preset lines beside it

    answerReads();
    pauseOver();
    preview->trigger();
    EXPECT_TRUE(view().previewMode());
    EXPECT_TRUE(button->isChecked());
    EXPECT_LT(sensor.width, fullWidth);
    const uint32_t previewWidth = sensor.width;

    silenceReads();
    preview->trigger(); // "Viewfinder OFF" cannot be written
    EXPECT_TRUE(view().previewMode());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(sensor.width, previewWidth);
}

// Default on a board whose reads hang while its writes answer: one notice for the board's
// silence, also when later reads meet it again after the pause (the writes it answered meanwhile
// say nothing of its reads). A board that answers reads again and then falls silent once more is
// a new silence, told again.
TEST_F(SilentBoardLive, OneSilenceOfTheBoardIsToldOnce) {
    start("ZI-S110");
    silenceReads();
    zi_InvalidateRegCache(camera());
    frame().MenuAction(kCmdDefault)->trigger();
    EXPECT_EQ(silenceNotices(), 1u) << allNotices();

    for (int i = 0; i < 2; ++i) {
        pauseOver();
        board().startRequestLog();
        frame().RefreshDialogs();
        EXPECT_EQ(readRequests(board().takeRequestLog()), 1u);
        frame().MenuAction(kCmdDefault)->trigger();
    }
    EXPECT_EQ(silenceNotices(), 1u) << allNotices();

    answerReads();
    pauseOver();
    ASSERT_TRUE(document().ReadRegisterValue(FindSensorRegister(camera(), "READ_MODE_A"), false));
    silenceReads();
    EXPECT_FALSE(document().ReadRegisterValue(FindSensorRegister(camera(), "READ_MODE_A"), false));
    EXPECT_EQ(silenceNotices(), 2u) << allNotices();
}

} // namespace
