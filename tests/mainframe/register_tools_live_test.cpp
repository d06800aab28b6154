// Vistrel offscreen on simulated KOTA2 boards (firmware release 52, FPGA version 3) with the
// ZI-S110 raw sensor or the paged ZI-S108SOC, with a real document: the register dialog and its
// editor, the register log, peek and poke, the info bar, and the one selection mode that the
// menu, the right button and the info bar's box share.
#include "image_app.h"
#include "image_view.h"
#include "info_dlg.h"
#include "main_frame.h"
#include "options_dlg.h"
#include "peek_poke_dlg.h"
#include "qt_message_sink.h"
#include "register_dlg.h"
#include "register_edit_dlg.h"
#include "register_log_dlg.h"
#include "shell_message_event.h"

#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/register_lookup.h"
#include "shell/register_watch_list.h"
#include "shell/stream_owner.h"
#include "shell/text_helpers.h"
#include "shell/warnings.h"

#include "imaging/pipe_params.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "test_doubles.h"
#include "stream_end.h"
#include "testsupport/qt_test_application.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zi::shell;
using State = RegisterChangeState;

// Bounds for waits on the streaming threads and timers; a healthy run needs a small part.
constexpr int kWaitMs = 30000;
// What the simulated boards report: device release 52 (0x34), FPGA version 3.
constexpr uint16_t kRelease = 52;
constexpr uint16_t kFpgaVersion = 3;
// The requests of a sensor register write (a burst, at this release) and of a single bus read.
constexpr uint8_t kSensorWriteRequest = 0xF1;
constexpr uint8_t kBusReadRequest = 0xFC;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("register_tools_live_tests"));

// Receives the document's WM_REGISTER_CHANGED posts.
class WatchReceiver : public QObject {
public:
    std::vector<intptr_t> values;

protected:
    bool event(QEvent* event) override {
        if (event->type() != ShellMessageEvent::eventType())
            return QObject::event(event);
        const auto* message = static_cast<ShellMessageEvent*>(event);
        if (message->message() == WM_REGISTER_CHANGED)
            values.push_back(message->lParam());
        return true;
    }
};

class RegisterToolsLive : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        folder_ =
            std::filesystem::temp_directory_path() / ("register_tools_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "apps_data");
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder_ / "sensor_data");
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        if (app_ != nullptr && app_->GetMainFrame() != nullptr)
            app_->GetMainFrame()->close();
        app_.reset();
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        zi::usbdrv::setBackendOverride(nullptr);
        std::filesystem::remove_all(folder_, error);
    }

    // KOTA2 boards 0, 1, ... carrying these sensors, with their preset files.
    void useBoards(const std::vector<std::string>& sensors) {
        boards_ = std::make_shared<zi::sim::BoardSet>();
        for (size_t i = 0; i < sensors.size(); ++i) {
            zi::sim::BoardConfig config;
            config.productId = zi::sim::kProductKota2;
            config.release = kRelease;
            config.productVersion = kFpgaVersion;
            config.sdatPath = std::string(ZI_SOURCE_DIR) + "/sensor_data/" + sensors[i] + ".sdat";
            std::string error;
            auto board = zi::sim::SimBoard::create(config, error);
            ASSERT_TRUE(board) << error;
            boards_->install(static_cast<int>(i), board);
            std::filesystem::copy_file(std::string(ZI_SOURCE_DIR) + "/apps_data/" + sensors[i] +
                                           ".ini",
                                       folder_ / "apps_data" / (sensors[i] + ".ini"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        zi::usbdrv::setBackendOverride(boards_);
    }

    CMainFrame& start(const std::vector<std::pair<int, int>>& options = {}) {
        CIniSettings settings(folder_ / "Vistrel.ini");
        for (const auto& [id, value] : options)
            settings.SetOption(id, value);
        app_ = std::make_unique<CImageApp>();
        auto prompt = std::make_unique<shelltest::ScriptedPrompt>();
        prompt_ = prompt.get();
        app_->SetPrompt(std::move(prompt));
        EXPECT_TRUE(app_->InitInstance({}));
        return *app_->GetMainFrame();
    }

    CImageDoc& document() { return *app_->GetDocument(); }
    CMainFrame& frame() { return *app_->GetMainFrame(); }
    CIniSettings settings() { return CIniSettings(folder_ / "Vistrel.ini"); }
    zi::sim::SimBoard& board(int number = 0) { return *boards_->board(number); }
    const zi_sensor_t& sensor() { return *document().GetCamera()->sensor; }
    zi_reg_t* reg(const char* name) { return FindSensorRegister(document().GetCamera(), name); }
    int regIndex(const char* name) { return static_cast<int>(reg(name) - sensor().regs); }

    // The list row of a register (or of one of its bitfields); -1 when not listed.
    static int rowOf(const CRegisterDlg& dialog, int regIndex, int bitfield = -1) {
        const auto& rows = dialog.Rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].reg == regIndex && rows[i].bitfield == bitfield)
                return static_cast<int>(i);
        }
        return -1;
    }
    static QTreeWidgetItem* item(const CRegisterDlg& dialog, int row) {
        return dialog.List()->topLevelItem(row);
    }
    // The user clicks a row of the list (scrolled into view first).
    static void clickRow(CRegisterDlg& dialog, int row, bool twice = false) {
        QTreeWidget* list = dialog.List();
        QTreeWidgetItem* target = list->topLevelItem(row);
        ASSERT_NE(target, nullptr);
        list->scrollToItem(target);
        const QPoint at = list->visualItemRect(target).center();
        // A double click is a click and then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    static void clickHeader(CRegisterDlg& dialog, int section) {
        QHeaderView* header = dialog.List()->header();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 4, header->height() / 2));
    }
    // The user types into the editor's value box and presses "Set".
    static void setValue(CRegisterDlg& dialog, const QString& text) {
        CRegisterEditDlg* editor = dialog.Editor();
        editor->ValueEdit()->setText(text);
        QTest::mouseClick(editor->SetButton(), Qt::LeftButton);
    }
    QString messagePane() {
        auto* pane = frame().statusBar()->findChild<QLabel*>(QStringLiteral("messagePane"));
        return pane ? pane->text() : QString();
    }
    size_t notices() const {
        size_t count = 0;
        for (unsigned id : prompt_->asked)
            count += id == 0 ? 1 : 0;
        return count;
    }

    std::filesystem::path folder_;
    std::unique_ptr<CImageApp> app_;
    shelltest::ScriptedPrompt* prompt_ = nullptr;

private:
    std::shared_ptr<zi::sim::BoardSet> boards_;
    std::filesystem::path previous_;
};

// Every register in description order, addresses and values in both formats (the header clicks
// switch and store them), and bitfield rows after each expanded register.
TEST_F(RegisterToolsLive, TheListShowsEveryRegisterInBothFormats) {
    useBoards({"ZI-S110"});
    start({{kOptPlayOnStart, 0}, {kOptRegisterDlgShow, 1}});
    CRegisterDlg* dialog = frame().RegisterDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(frame().RegisterBar()->isHidden());
    EXPECT_TRUE(frame().MenuAction(kCmdRegisterDialog)->isChecked());
    EXPECT_TRUE(dialog->Tabs()->isHidden()); // no address-space pages
    QTreeWidget* list = dialog->List();
    ASSERT_EQ(list->topLevelItemCount(), sensor().num_regs);
    for (int i = 0; i < sensor().num_regs; ++i) {
        EXPECT_EQ(item(*dialog, i)->data(kColumnAddress, kRoleRegisterIndex).toInt(), i);
        EXPECT_EQ(item(*dialog, i)->data(kColumnAddress, kRoleBitfieldIndex).toInt(), -1);
    }
    const int green = rowOf(*dialog, regIndex("GREEN1_GAIN_REG"));
    ASSERT_GE(green, 0);
    EXPECT_EQ(item(*dialog, green)->text(kColumnAddress), QStringLiteral("43")); // 0x2B
    EXPECT_EQ(item(*dialog, green)->text(kColumnDescription), QStringLiteral("Green1 gain gain"));
    EXPECT_EQ(item(*dialog, green)->text(kColumnValue), QStringLiteral("0x0020"));
    EXPECT_EQ(list->headerItem()->text(kColumnAddress), QStringLiteral("Address (dec)"));
    EXPECT_EQ(list->headerItem()->text(kColumnValue), QStringLiteral("Value (hex)"));

    clickHeader(*dialog, kColumnAddress);
    EXPECT_EQ(settings().GetOption(kOptFormatAddress), kNumberFormatHex);
    EXPECT_EQ(item(*dialog, green)->text(kColumnAddress), QStringLiteral("0x002B"));
    EXPECT_EQ(list->headerItem()->text(kColumnAddress), QStringLiteral("Address (hex)"));
    clickHeader(*dialog, kColumnValue);
    EXPECT_EQ(settings().GetOption(kOptFormatValue), kNumberFormatDecimal);
    EXPECT_EQ(item(*dialog, green)->text(kColumnValue), QStringLiteral("32"));
    clickHeader(*dialog, kColumnDescription);
    EXPECT_EQ(settings().GetOption(kOptFormatAddress), kNumberFormatHex);
    EXPECT_EQ(settings().GetOption(kOptFormatValue), kNumberFormatDecimal);

    // Expand all: each register's bitfields follow it.
    QTest::mouseClick(dialog->ExpandAllButton(), Qt::LeftButton);
    EXPECT_TRUE(settings().GetOptionBool(kOptExpandAll));
    int rows = 0;
    for (int i = 0; i < sensor().num_regs; ++i)
        rows += 1 + sensor().regs[i].num_bitfields;
    ASSERT_EQ(list->topLevelItemCount(), rows);
    const int expanded = rowOf(*dialog, regIndex("GREEN1_GAIN_REG"));
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(rowOf(*dialog, regIndex("GREEN1_GAIN_REG"), f), expanded + 1 + f);
        EXPECT_EQ(item(*dialog, expanded + 1 + f)->text(kColumnAddress), QString());
    }
    // GREEN1_GAIN_VALUE (0x007F) of 0x0020, in decimal now; then the doubling bit 0x0080.
    EXPECT_EQ(item(*dialog, expanded + 1)->text(kColumnValue), QStringLiteral("32"));
    EXPECT_EQ(item(*dialog, expanded + 2)->text(kColumnDescription),
              QStringLiteral("Doubles the analog gain"));
    EXPECT_EQ(item(*dialog, expanded + 2)->text(kColumnValue), QStringLiteral("0"));

    // A double click folds one register; on a bitfield row it does nothing.
    clickRow(*dialog, expanded + 1, true);
    EXPECT_EQ(list->topLevelItemCount(), rows);
    clickRow(*dialog, expanded, true);
    EXPECT_EQ(list->topLevelItemCount(), rows - 3);
    EXPECT_EQ(rowOf(*dialog, regIndex("GREEN1_GAIN_REG"), 0), -1);
}

// The paged sensor: one tab per page, the second one first; each tab lists only its page.
TEST_F(RegisterToolsLive, EachTabListsOnlyItsPage) {
    useBoards({"ZI-S108SOC"});
    start({{kOptPlayOnStart, 0}, {kOptRegisterDlgShow, 1}});
    CRegisterDlg* dialog = frame().RegisterDialog();
    ASSERT_NE(dialog, nullptr);
    QTabBar* tabs = dialog->Tabs();
    EXPECT_FALSE(tabs->isHidden());
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Sensor Core"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Color Pipe"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Camera Control"));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(dialog->CurrentPage(), 1);
    size_t listed = 0;
    for (int tab : {0, 2, 1}) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        EXPECT_EQ(tabs->currentIndex(), tab);
        EXPECT_EQ(dialog->CurrentPage(), tab); // the pages are numbered 0, 1, 2
        EXPECT_EQ(dialog->SelectedRow(), 0);
        ASSERT_FALSE(dialog->Rows().empty()) << tab;
        for (const RegisterRow& row : dialog->Rows())
            EXPECT_EQ(sensor().regs[row.reg].reg_space, tab) << row.description;
        listed += dialog->Rows().size();
    }
    EXPECT_EQ(listed, sensor().num_regs);
}

// The value's colour, by the change state the item carries: black at the default (also right
// after a refresh brought it back), red while timer 3 runs for a change since the last refresh,
// dark red otherwise; white, red and light red in a selected row.
TEST_F(RegisterToolsLive, ValueColoursFollowDefaultsAndTheAutoRefresh) {
    useBoards({"ZI-S110"});
    start({{kOptPlayOnStart, 0}, {kOptRegisterDlgShow, 1}});
    CRegisterDlg* dialog = frame().RegisterDialog();
    ASSERT_NE(dialog, nullptr);
    zi_reg_t* reset = reg("RST_DONE_REG"); // default 0x0028
    const int row = rowOf(*dialog, regIndex("RST_DONE_REG"));
    ASSERT_GE(row, 0);
    struct Step {
        const char* what;
        int autoRefreshSeconds; // -1: off
        uint16_t value;         // written before the refill
        State state;
        QColor normal;
        QColor selected;
    } steps[] = {
        {.what = "default",
         .autoRefreshSeconds = -1,
         .value = 0x0028,
         .state = State::Default,
         .normal = QColor(0, 0, 0),
         .selected = QColor(255, 255, 255)},
        {.what = "changed, no timer",
         .autoRefreshSeconds = -1,
         .value = 0x0030,
         .state = State::NotDefault,
         .normal = QColor(160, 0, 0),
         .selected = QColor(255, 128, 128)},
        {.what = "changed, timer",
         .autoRefreshSeconds = 0,
         .value = 0x0031,
         .state = State::ChangedAtRefresh,
         .normal = QColor(255, 0, 0),
         .selected = QColor(255, 0, 0)},
        {.what = "unchanged, timer",
         .autoRefreshSeconds = 0,
         .value = 0x0031,
         .state = State::NotDefault,
         .normal = QColor(160, 0, 0),
         .selected = QColor(255, 128, 128)},
        {.what = "back to the default",
         .autoRefreshSeconds = 0,
         .value = 0x0028,
         .state = State::Default,
         .normal = QColor(0, 0, 0),
         .selected = QColor(255, 255, 255)},
        {.what = "changed, timer stopped",
         .autoRefreshSeconds = -1,
         .value = 0x0032,
         .state = State::NotDefault,
         .normal = QColor(160, 0, 0),
         .selected = QColor(255, 128, 128)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        dialog->SetAutoRefresh(step.autoRefreshSeconds >= 0, step.autoRefreshSeconds);
        ASSERT_TRUE(document().WriteRegister(reset, step.value));
        dialog->Fill();
        QTreeWidgetItem* shown = item(*dialog, row);
        EXPECT_EQ(shown->text(kColumnValue),
                  QString::fromStdString(FormatRegisterValue(kNumberFormatHex, step.value)));
        EXPECT_EQ(shown->data(kColumnValue, kRoleChangeState).toInt(),
                  static_cast<int>(step.state));
        EXPECT_EQ(shown->data(kColumnValue, Qt::ForegroundRole).value<QColor>(), step.normal);
        EXPECT_EQ(shown->data(kColumnValue, kRoleSelectedColour).value<QColor>(), step.selected);
    }

    // Auto refresh: 0 s runs every second, 500 s every 120 s; each tick refills the list.
    dialog->SetAutoRefresh(true, 500);
    EXPECT_EQ(dialog->AutoRefreshIntervalMs(), 120000);
    dialog->SetAutoRefresh(true, 0);
    EXPECT_EQ(dialog->AutoRefreshIntervalMs(), 1000);
    ASSERT_TRUE(document().WriteRegister(reset, 0x0033));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return item(*dialog, row)->data(kColumnValue, kRoleChangeState).toInt() ==
                   static_cast<int>(State::ChangedAtRefresh);
        },
        kWaitMs));
    EXPECT_EQ(item(*dialog, row)->text(kColumnValue), QStringLiteral("0x0033"));
    dialog->SetAutoRefresh(false, 0);
    EXPECT_FALSE(dialog->AutoRefreshRunning());
}

// The editor writes through the document: the board's register changes, watchers hear of it and
// the log counts it; bit boxes and slider compose the value; the slider refuses masks it cannot
// set; a bitfield's Default puts the field's default; garbage writes nothing.
TEST_F(RegisterToolsLive, TheEditorWritesThroughTheDocument) {
    useBoards({"ZI-S110"});
    start({{kOptPlayOnStart, 0}, {kOptRegisterDlgShow, 1}, {kOptExpandAll, 1}});
    CRegisterDlg* dialog = frame().RegisterDialog();
    CRegisterLogDlg* log = frame().RegisterLogDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(log, nullptr);
    CRegisterEditDlg* editor = dialog->Editor();
    frame().MenuAction(kCmdLogDialog)->trigger();
    QTest::mouseClick(log->EnableBox(), Qt::LeftButton);
    ASSERT_TRUE(log->Log().Enabled());

    WatchReceiver receiver;
    auto* sink = dynamic_cast<QtMessageSink*>(&document().GetMessageSink());
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(AddRegisterWatcher(document().GetWatchList(), 0, document().GetCamera(),
                                   "GREEN1_GAIN_REG", 0x0020, sink->registerReceiver(&receiver),
                                   7));

    const int green = rowOf(*dialog, regIndex("GREEN1_GAIN_REG"));
    clickRow(*dialog, green);
    EXPECT_EQ(dialog->SelectedRow(), green);
    EXPECT_EQ(editor->ValueEdit()->text(), QStringLiteral("0x0020"));
    EXPECT_TRUE(editor->Slider()->isEnabled()); // 0x01FF: from bit 0, no gaps
    EXPECT_EQ(editor->Slider()->maximum(), 0x01FF);
    setValue(*dialog, QStringLiteral("0x0070"));
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0070);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.values, std::vector<intptr_t>{0x0070});
    EXPECT_EQ(item(*dialog, green)->text(kColumnValue), QStringLiteral("0x0070"));
    EXPECT_EQ(item(*dialog, green)->data(kColumnValue, kRoleChangeState).toInt(),
              static_cast<int>(State::NotDefault));
    // Its bitfield rows show the new value too: GREEN1_GAIN_VALUE is 0x70.
    EXPECT_EQ(item(*dialog, green + 1)->text(kColumnValue), QStringLiteral("0x0070"));
    EXPECT_TRUE(log->Text().contains(QStringLiteral("REG=0x2B, 0x0070 \t//(1) GREEN1_GAIN_REG")))
        << log->Text().toStdString();

    // Bit 0 and bit 8 added by their boxes: 0x0070 | 0x0001, then | 0x0100.
    QTest::mouseClick(editor->BitBox(0), Qt::LeftButton);
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0071);
    QTest::mouseClick(editor->BitBox(8), Qt::LeftButton);
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0171);
    EXPECT_FALSE(editor->BitBox(9)->isEnabled()); // outside the mask
    // The slider to its end writes the mask's maximum.
    editor->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x01FF);
    QTest::mouseClick(editor->RegisterDefaultButton(), Qt::LeftButton);
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0020);

    // Garbage is refused with a word and writes nothing, in either format.
    const size_t noticesBefore = notices();
    setValue(*dialog, QStringLiteral("1-2"));
    setValue(*dialog, QStringLiteral("0x12G"));
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0020);
    EXPECT_EQ(notices(), noticesBefore + 2);
    ASSERT_FALSE(prompt_->texts.empty());
    EXPECT_NE(prompt_->texts.back().find("0x12G"), std::string::npos) << prompt_->texts.back();

    // Masks the slider cannot set: with a gap, or without bit 0, on a register row; the bits
    // still can be set.
    for (const char* name : {"ROW_NOISE_CONTROL_REG", "CONTEXT_CONTROL", "READ_MODE_A"}) {
        clickRow(*dialog, rowOf(*dialog, regIndex(name)));
        EXPECT_FALSE(editor->Slider()->isEnabled()) << name;
        EXPECT_FALSE(editor->BitfieldDefaultButton()->isEnabled()) << name;
    }
    const int noise = rowOf(*dialog, regIndex("ROW_NOISE_CONTROL_REG"));
    clickRow(*dialog, noise);
    QTest::mouseClick(editor->BitBox(1), Qt::LeftButton); // 0x800A without bit 1
    EXPECT_EQ(board().sensorRegister("ROW_NOISE_CONTROL_REG"), 0x8008);

    // A bitfield row: the field ROW_NOISE_CONSTANT (0x00FF) by slider and its default (0x0A).
    const int constant = rowOf(*dialog, regIndex("ROW_NOISE_CONTROL_REG"), 0);
    clickRow(*dialog, constant);
    EXPECT_TRUE(editor->Slider()->isEnabled());
    EXPECT_EQ(editor->Slider()->maximum(), 0x00FF);
    EXPECT_FALSE(editor->RegisterDefaultButton()->isEnabled());
    editor->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(board().sensorRegister("ROW_NOISE_CONTROL_REG"), 0x8000);
    // A value beyond the field is refused.
    setValue(*dialog, QStringLiteral("0x0100"));
    EXPECT_EQ(board().sensorRegister("ROW_NOISE_CONTROL_REG"), 0x8000);
    QTest::mouseClick(editor->BitfieldDefaultButton(), Qt::LeftButton);
    EXPECT_EQ(board().sensorRegister("ROW_NOISE_CONTROL_REG"), 0x800A);
    EXPECT_EQ(editor->ValueEdit()->text(), QStringLiteral("0x000A"));
    // The register's row above it shows the register's value.
    EXPECT_EQ(item(*dialog, noise)->text(kColumnValue), QStringLiteral("0x800A"));
}

// The log: one line per register with its count and last value, as preset lines; writes made
// while it is hidden show at the next write while it is shown; nothing while logging is off; a
// write the board refuses is logged all the same.
TEST_F(RegisterToolsLive, TheLogCountsWritesAsPresetLines) {
    useBoards({"ZI-S110"});
    start({{kOptPlayOnStart, 0}});
    CRegisterLogDlg* log = frame().RegisterLogDialog();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isHidden()); // "RegisterLog Show" defaults to 0
    EXPECT_TRUE(frame().MenuAction(kCmdLogDialog)->isEnabled());
    frame().MenuAction(kCmdLogDialog)->trigger();
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(frame().MenuAction(kCmdLogDialog)->isChecked());

    // Off after construction: nothing is counted.
    ASSERT_TRUE(document().WriteRegisterByName("GREEN1_GAIN_REG", 0x0040));
    EXPECT_EQ(log->Log().size(), 0u);
    QTest::mouseClick(log->EnableBox(), Qt::LeftButton);
    for (uint16_t value : {0x0010, 0x0011, 0x0012})
        ASSERT_TRUE(document().WriteRegisterByName("RST_DONE_REG", value));
    ASSERT_TRUE(document().WriteRegisterByName("GREEN1_GAIN_REG", 0x0041));
    EXPECT_EQ(log->Text(), QStringLiteral("REG=0x23, 0x0012 \t//(3) RST_DONE_REG\n"
                                          "REG=0x2B, 0x0041 \t//(1) GREEN1_GAIN_REG\n"));

    // Hidden by its close button: the menu follows, the entries keep counting.
    log->close();
    EXPECT_TRUE(log->isHidden());
    EXPECT_FALSE(frame().MenuAction(kCmdLogDialog)->isChecked());
    ASSERT_TRUE(document().WriteRegisterByName("SAMP_DONE_REG", 0x0044));
    EXPECT_FALSE(log->Text().contains(QStringLiteral("SAMP_DONE_REG")));
    frame().MenuAction(kCmdLogDialog)->trigger();
    ASSERT_TRUE(document().WriteRegisterByName("GREEN1_GAIN_REG", 0x0042));
    EXPECT_EQ(log->Text(), QStringLiteral("REG=0x23, 0x0012 \t//(3) RST_DONE_REG\n"
                                          "REG=0x24, 0x0044 \t//(1) SAMP_DONE_REG\n"
                                          "REG=0x2B, 0x0042 \t//(2) GREEN1_GAIN_REG\n"));

    // A write the board refuses: the user is asked, the sensor keeps its value, the log counts.
    board().failRequests(kSensorWriteRequest, 1);
    EXPECT_FALSE(document().WriteRegisterByName("RST_DONE_REG", 0x0020));
    ASSERT_FALSE(prompt_->asked.empty());
    EXPECT_EQ(prompt_->asked.back(), kMsgRegisterWriteError);
    EXPECT_EQ(board().sensorRegister("RST_DONE_REG"), 0x0012);
    EXPECT_TRUE(log->Text().contains(QStringLiteral("REG=0x23, 0x0020 \t//(4) RST_DONE_REG")));

    // Off again: nothing more is counted; Reset empties it.
    QTest::mouseClick(log->EnableBox(), Qt::LeftButton);
    ASSERT_TRUE(document().WriteRegisterByName("RST_DONE_REG", 0x0021));
    EXPECT_TRUE(log->Text().contains(QStringLiteral("(4) RST_DONE_REG")));
    QTest::mouseClick(log->ResetButton(), Qt::LeftButton);
    EXPECT_EQ(log->Log().size(), 0u);
    EXPECT_EQ(log->Text(), QString());

    // Its place and visibility are kept across a restart.
    log->move(321, 234);
    frame().close();
    app_.reset();
    EXPECT_EQ(settings().GetOption(kOptRegisterLogPosX), 321);
    EXPECT_EQ(settings().GetOption(kOptRegisterLogPosY), 234);
    EXPECT_TRUE(settings().GetOptionBool(kOptRegisterLogShow));
    start({{kOptPlayOnStart, 0}});
    EXPECT_TRUE(frame().RegisterLogDialog()->isVisible());
    EXPECT_EQ(frame().RegisterLogDialog()->pos(), QPoint(321, 234));
}

// A system-on-chip sensor's lines carry the page.
TEST_F(RegisterToolsLive, TheLogOfAPagedSensorNamesThePage) {
    useBoards({"ZI-S108SOC"});
    start({{kOptPlayOnStart, 0}, {kOptRegisterLogShow, 1}});
    CRegisterLogDlg* log = frame().RegisterLogDialog();
    ASSERT_NE(log, nullptr);
    QTest::mouseClick(log->EnableBox(), Qt::LeftButton);
    ASSERT_TRUE(document().WriteRegisterByName("BASE_MATRIX_COEF_K2", 0x0033));
    ASSERT_TRUE(document().WriteRegisterByName("LUMA_OFFSET", 0x0021));
    ASSERT_TRUE(document().WriteRegisterByName("LUMA_OFFSET", 0x0020));
    EXPECT_EQ(log->Text(), QStringLiteral("REG=1, 0x34, 0x0020 \t//(2) LUMA_OFFSET\n"
                                          "REG=1, 0x64, 0x0033 \t//(1) BASE_MATRIX_COEF_K2\n"));
}

// Peek and poke on the KOTA2 board's FPGA at bus address 0x64 and on the sensor.
TEST_F(RegisterToolsLive, PeekAndPokeReachTheFpgaAndTheSensor) {
    useBoards({"ZI-S110"});
    start({{kOptPlayOnStart, 0}});
    CPeekPokeDlg* panel = frame().PeekPokeDialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isHidden());
    frame().MenuAction(kCmdPeekPoke)->trigger();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(frame().MenuAction(kCmdPeekPoke)->isChecked());
    EXPECT_EQ(panel->NumberFormat(), kNumberFormatDecimal);

    // Ship address 0 is the sensor's (0xBA), written back; register 0 is its chip version.
    panel->ShipEdit()->setText(QStringLiteral("0"));
    panel->RegisterEdit()->setText(QStringLiteral("0"));
    QTest::mouseClick(panel->GetButton(), Qt::LeftButton);
    EXPECT_EQ(panel->ShipEdit()->text(), QStringLiteral("186"));
    EXPECT_EQ(panel->ValueEdit()->text(), QStringLiteral("7937")); // 0x1F01

    // The FPGA: register 0x1FF is used as 0xFF; register 5 holds the board's version.
    panel->ShipEdit()->setText(QStringLiteral("100"));
    panel->RegisterEdit()->setText(QStringLiteral("511"));
    QTest::mouseClick(panel->GetButton(), Qt::LeftButton);
    EXPECT_EQ(panel->RegisterEdit()->text(), QStringLiteral("255"));
    panel->RegisterEdit()->setText(QStringLiteral("5"));
    QTest::mouseClick(panel->GetButton(), Qt::LeftButton);
    EXPECT_EQ(panel->ValueEdit()->text(), QStringLiteral("3"));

    // Hex/Dec twice gives the same values.
    panel->ValueEdit()->setText(QStringLiteral("4660"));
    QTest::mouseClick(panel->HexDecButton(), Qt::LeftButton);
    EXPECT_EQ(panel->NumberFormat(), kNumberFormatHex);
    EXPECT_EQ(panel->ShipEdit()->text(), QStringLiteral("0x0064"));
    EXPECT_EQ(panel->RegisterEdit()->text(), QStringLiteral("0x0005"));
    EXPECT_EQ(panel->ValueEdit()->text(), QStringLiteral("0x1234"));
    QTest::mouseClick(panel->HexDecButton(), Qt::LeftButton);
    EXPECT_EQ(panel->ShipEdit()->text(), QStringLiteral("100"));
    EXPECT_EQ(panel->RegisterEdit()->text(), QStringLiteral("5"));
    EXPECT_EQ(panel->ValueEdit()->text(), QStringLiteral("4660"));
    QTest::mouseClick(panel->HexDecButton(), Qt::LeftButton); // hexadecimal from here

    // Set: the advice 61231 first, then the write; Get reads it back.
    panel->RegisterEdit()->setText(QStringLiteral("0x10"));
    panel->ValueEdit()->setText(QStringLiteral("0xBEEF"));
    prompt_->asked.clear();
    QTest::mouseClick(panel->SetButton(), Qt::LeftButton);
    EXPECT_EQ(prompt_->asked, std::vector<unsigned>{kMsgRegisterPoking});
    EXPECT_EQ(board().fpgaRegister(0x10), 0xBEEF);
    panel->ValueEdit()->clear();
    QTest::mouseClick(panel->GetButton(), Qt::LeftButton);
    EXPECT_EQ(panel->ValueEdit()->text(), QStringLiteral("0xBEEF"));
    // Suppressed by the user, the advice stays away; garbage writes nothing.
    CIniSettings(folder_ / "Vistrel.ini")
        .SetProfileIntByKey(kSectionWarningDlg, "Warning[61231]", 1);
    panel->ValueEdit()->setText(QStringLiteral("1-2"));
    prompt_->asked.clear();
    QTest::mouseClick(panel->SetButton(), Qt::LeftButton);
    EXPECT_EQ(prompt_->asked, std::vector<unsigned>{0}); // only the notice about "1-2"
    EXPECT_EQ(board().fpgaRegister(0x10), 0xBEEF);

    // A read the board refuses: the value stays as it was and the result code is said.
    panel->ValueEdit()->setText(QStringLiteral("0x0001"));
    board().failRequests(kBusReadRequest, 1);
    QTest::mouseClick(panel->GetButton(), Qt::LeftButton);
    EXPECT_EQ(panel->ValueEdit()->text(), QStringLiteral("0x0001"));
    ASSERT_FALSE(prompt_->texts.empty());
    EXPECT_NE(prompt_->texts.back().find("(result 1)"), std::string::npos) << prompt_->texts.back();

    // Without a camera only the beep answers.
    document().CloseCamera();
    EXPECT_EQ(frame().PeekPokeDialog(), nullptr);
    CPeekPokeDlg orphan(document());
    int beeps = 0;
    orphan.beep = [&beeps] { ++beeps; };
    orphan.RegisterEdit()->setText(QStringLiteral("5"));
    prompt_->asked.clear();
    orphan.OnGet();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(prompt_->asked.empty());
}

// The info bar: sensor, software, board and format rows; live statistics that follow the grab
// and display counters; the status line while the bar is hidden; nothing with both hidden.
TEST_F(RegisterToolsLive, TheInfoBarShowsTheSessionAndTheStream) {
    useBoards({"ZI-S110"});
    start();
    CInfoDlg* info = frame().InfoDialog();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(frame().InfoBar()->isHidden()); // "IntoDlg Show" defaults to 1
    CImageView& view = *frame().GetView();
    ASSERT_TRUE(view.IsRunning());
    EXPECT_TRUE(info->StatisticsRunning());
    const int clock = view.colorPipe().GetParam(imaging::param::MasterClock);
    const std::vector<std::pair<int, std::string>> expected = {
        {kInfoRowSensor, "ZI-S110"},
        {kInfoRowPartNumber, "ZI-S110-R1"},
        {kInfoRowSensorVersion, "ES1"},
        {kInfoRowSensorType, "Bayer"},
        {kInfoRowBoard, "Imaging KOTA2 (3)"},
        {kInfoRowFirmware, "7.34"}, // product 0x1007 (bits 16 to 27: 7), release 52 = 0x34
        {kInfoRowClock, FormatString("%.1fMHz", clock / 1e6)},
        {kInfoRowWidth, "1280"},
        {kInfoRowHeight, "1024"},
        {kInfoRowFormat, "Bayer 8"}, // the session sets 8 bits per clock for a raw sensor
    };
    for (const auto& [row, text] : expected)
        EXPECT_EQ(info->RowText(row).toStdString(), text) << info->RowLabel(row).toStdString();
    EXPECT_EQ(info->RowLabel(kInfoRowFpsUsb), QStringLiteral("FPS (USB)"));

    // The statistics follow the stream.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return info->RowText(kInfoRowFrames).toInt() >= 5; }, kWaitMs));
    EXPECT_EQ(info->RowText(kInfoRowCursorPos), QStringLiteral("-"));
    // The cursor over the picture: its place, its raw sample and the picture's colour there.
    const QPoint at(100, 500); // the white patch of the chart
    QTest::mouseMove(&view, at);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return info->RowText(kInfoRowCursorPos) == QStringLiteral("100,500"); }, kWaitMs));
    EXPECT_TRUE(info->RowText(kInfoRowCursorRaw).startsWith(QStringLiteral("0x")));
    // Frames are counted as they are grabbed; the picture is there once the display thread has
    // drawn one, which on a loaded machine can come later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.Picture().rect().contains(at); }, kWaitMs));
    const QRgb shown = view.Picture().pixel(at);
    EXPECT_NEAR(info->RowText(kInfoRowCursorRed).toInt(), qRed(shown), 40);
    EXPECT_NEAR(info->RowText(kInfoRowCursorGreen).toInt(), qGreen(shown), 40);
    EXPECT_GT(qGreen(shown), 120); // really on the bright patch

    view.StopStreaming();
    ASSERT_TRUE(shelltest::WaitForStreamEnd(view));
    EXPECT_FALSE(info->StatisticsRunning());
    ASSERT_TRUE(info->StatisticsTick());
    EXPECT_EQ(info->RowText(kInfoRowFrames).toUInt(), view.grabber().frameTimer.GetStampCount());
    EXPECT_EQ(info->RowText(kInfoRowDropped).toUInt(), view.grabber().errorTimer.GetStampCount());

    // The bar hidden: the status line carries them.
    frame().MenuAction(kCmdInfoDialog)->trigger();
    ASSERT_TRUE(frame().InfoBar()->isHidden());
    ASSERT_TRUE(info->StatisticsTick());
    EXPECT_TRUE(messagePane().startsWith(QStringLiteral(" Frame %1  |  FPS (sensor) ")
                                             .arg(view.grabber().frameTimer.GetStampCount())))
        << messagePane().toStdString();
    // Both hidden: nothing is computed.
    frame().MenuAction(kCmdStatusBar)->trigger();
    ASSERT_TRUE(frame().statusBar()->isHidden());
    const QString before = messagePane();
    view.StartStreaming();
    EXPECT_FALSE(info->StatisticsTick());
    EXPECT_EQ(messagePane(), before);
}

// The statistics timer runs the view's check for frames that are all dropped: the question is
// asked once per start of the user's, not again each time the stream it stopped comes back.
TEST_F(RegisterToolsLive, TheDroppedFramesQuestionIsAskedOncePerStart) {
    useBoards({"ZI-S110"});
    start();
    CImageView& view = *frame().GetView();
    ASSERT_TRUE(frame().InfoDialog()->StatisticsRunning());
    prompt_->answers[kMsgFramesDropped] = kWarningNo;
    view.colorPipe().SetParam(imaging::param::BitDepth, 10);
    board().injectShortFrames(-1); // every grab fails from now on
    auto asked = [&] {
        return std::count(prompt_->asked.begin(), prompt_->asked.end(), kMsgFramesDropped);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 1; }, kWaitMs));
    // No: the stream goes on as it was (on a loaded machine once the stop the question made has
    // seen its workers end).
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.IsRunning(); }, kWaitMs));
    // Grabs keep failing: the check finds enough failures again (the stream it stopped came
    // back) and stays quiet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.grabber().failedGrabTimer.GetStampCount() > 20; },
                                kWaitMs));
    view.CheckDroppedFrames();
    EXPECT_EQ(asked(), 1);
    // The user's next Play arms it again.
    view.StopStreaming();
    ASSERT_TRUE(shelltest::WaitForStreamEnd(view));
    view.StartStreaming();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 2; }, kWaitMs));
}

namespace {

// What the stream's owner tells its observers: "R" running, "P" paused, "S" stopped, "x" no
// sensor output.
class StreamLog : public StreamObserver {
public:
    explicit StreamLog(StreamOwner& stream) : stream_(stream) { stream_.AddObserver(*this); }
    ~StreamLog() override { stream_.RemoveObserver(*this); }
    void streamChanged(const StreamState& state) override {
        text += text.empty() ? "" : " ";
        text += state.running ? "R" : "S";
        text += state.paused ? "P" : "";
        text += state.outputEnabled ? "" : "x";
    }
    std::string text;

private:
    StreamOwner& stream_;
};

} // namespace

// The buttons and the title say what the stream does, whoever changed it.
static void expectButtonsShow(CMainFrame& frame, CImageView& view, bool running) {
    EXPECT_EQ(view.IsRunning(), running);
    EXPECT_EQ(frame.ToolbarAction(kCmdPlay)->isChecked(), running);
    EXPECT_EQ(frame.ToolbarAction(kCmdStop)->isChecked(), !running);
    EXPECT_EQ(frame.windowTitle().contains(QStringLiteral("<STOPPED>")), !running)
        << frame.windowTitle().toStdString();
}

// "Standby" = 1 set in the editor while streaming: one message and no question to play on; the
// stream stops and the buttons show it; "Standby" = 0 brings the stream back, with no hold left.
TEST_F(RegisterToolsLive, StandbyGivesOneMessageAndTheButtonsFollowTheStream) {
    useBoards({"ZI-S110"});
    start({{kOptRegisterDlgShow, 1}, {kOptExpandAll, 1}});
    CImageView& view = *frame().GetView();
    ASSERT_TRUE(view.IsRunning());
    StreamLog log(view.stream());
    CRegisterDlg* dialog = frame().RegisterDialog();
    ASSERT_NE(dialog, nullptr);
    const zi_reg_t* resetReg = reg("RESET_REG");
    ASSERT_NE(resetReg, nullptr);
    int standby = -1;
    for (int i = 0; i < resetReg->num_bitfields; ++i) {
        if (QString::fromLatin1(resetReg->bitfield[i].id).compare(QStringLiteral("Standby"),
                                                                  Qt::CaseInsensitive) == 0)
            standby = i;
    }
    ASSERT_GE(standby, 0);
    const int row =
        rowOf(*dialog, static_cast<int>(resetReg - document().GetCamera()->sensor->regs), standby);
    ASSERT_GE(row, 0);
    clickRow(*dialog, row);
    prompt_->asked.clear();

    setValue(*dialog, QStringLiteral("1"));
    EXPECT_EQ(prompt_->asked, std::vector<unsigned>{kMsgNoOutput});
    EXPECT_EQ(view.holdDepth(), 0u);
    expectButtonsShow(frame(), view, false);
    EXPECT_EQ(log.text, "RP R RP Sx"); // the click's read, then the Set

    prompt_->asked.clear();
    setValue(*dialog, QStringLiteral("0"));
    EXPECT_TRUE(prompt_->asked.empty());
    EXPECT_EQ(view.holdDepth(), 0u);
    expectButtonsShow(frame(), view, true);
    EXPECT_EQ(log.text, "RP R RP Sx S R");
}

// Options > Sensor Output Size > Apply of a size the sensor does not send: the dialog's hold
// stops and restarts the stream (the observers hear both, the buttons show it); once the frames
// are found not to fit, the program asks the sensor, takes the size its registers give, and one
// notice says what was found. The stream plays on at the sensor's size.
TEST_F(RegisterToolsLive, AnOutputSizeTheSensorDoesNotSendIsTakenFromTheSensorAgain) {
    useBoards({"ZI-S110"});
    start();
    CImageView& view = *frame().GetView();
    ASSERT_TRUE(view.IsRunning());
    StreamLog log(view.stream());
    frame().MenuAction(kCmdOptions)->trigger();
    COptionsDlg* options = frame().OptionsDialog();
    ASSERT_NE(options, nullptr);
    options->WidthEdit()->setText(QStringLiteral("640"));
    options->HeightEdit()->setText(QStringLiteral("480"));
    prompt_->asked.clear();
    QTest::mouseClick(options->SizeApply(), Qt::LeftButton);
    EXPECT_EQ(log.text.rfind("S R", 0), 0u) << log.text;
    expectButtonsShow(frame(), view, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices() == 1; }, kWaitMs));
    const std::string& notice = prompt_->texts.back();
    EXPECT_NE(notice.find("640 x 480"), std::string::npos) << notice;
    EXPECT_NE(notice.find("1280 x 1024"), std::string::npos) << notice;
    const _zi_camera_t* camera = document().GetCamera();
    EXPECT_EQ(camera->sensor->width, 1280u);
    EXPECT_EQ(camera->sensor->height, 1024u);
    // The frames come again, and nothing more is said.
    const uint64_t frames = view.grabber().framesHandedOver.load();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.grabber().framesHandedOver.load() > frames + 2; }, kWaitMs));
    EXPECT_FALSE(view.grabber().boardSilent.load());
    EXPECT_EQ(options->WidthEdit()->text(), QStringLiteral("1280"));
    EXPECT_EQ(notices(), 1u);
    expectButtonsShow(frame(), view, true);
}

// One selection mode: whether set from the Select menu, by the right button on the picture or
// in the info bar's box, the view, the menu's check and the box agree.
TEST_F(RegisterToolsLive, MenuRightClickAndBoxKeepOneSelectionMode) {
    useBoards({"ZI-S110"});
    start({{kOptPlayOnStart, 0}});
    CImageView& view = *frame().GetView();
    CInfoDlg* info = frame().InfoDialog();
    ASSERT_NE(info, nullptr);
    enum class Action { Menu, RightClick, Box };
    struct Case {
        int startMode;
        Action action;
        int chosen; // the menu's or the box's mode
        int expected;
    } cases[] = {
        {0, Action::Menu, 1, 1}, {1, Action::RightClick, 0, 2}, {4, Action::RightClick, 0, 0},
        {2, Action::Box, 3, 3},  {3, Action::Menu, 0, 0},       {0, Action::Box, 4, 4},
        {4, Action::Box, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.startMode << " to " << c.expected);
        view.SetSelectionMode(c.startMode);
        ASSERT_EQ(info->SelectionBox()->currentIndex(), c.startMode);
        switch (c.action) {
        case Action::Menu:
            frame().MenuAction(SelectionModeCommand(c.chosen))->trigger();
            break;
        case Action::RightClick:
            QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(20, 20));
            break;
        case Action::Box:
            info->SelectionBox()->setCurrentIndex(c.chosen);
            emit info->SelectionBox()->activated(c.chosen);
            break;
        }
        EXPECT_EQ(view.selection().mode, c.expected);
        EXPECT_EQ(info->SelectionBox()->currentIndex(), c.expected);
        for (int mode = 0; mode < 5; ++mode)
            EXPECT_EQ(frame().MenuAction(SelectionModeCommand(mode))->isChecked(),
                      mode == c.expected);
    }

    // Without a document the box goes back to "Off".
    document().CloseCamera();
    CInfoDlg::Services services;
    services.document = &document();
    services.view = &view;
    CInfoDlg orphan(services);
    orphan.SelectionBox()->setCurrentIndex(2);
    emit orphan.SelectionBox()->activated(2);
    EXPECT_EQ(orphan.SelectionBox()->currentIndex(), 0);
}

// Another description opened in place of the first: the register dialog is made for it, and no
// log entry of the old description is left.
TEST_F(RegisterToolsLive, AnotherDescriptionRebuildsTheToolsForIt) {
    useBoards({"ZI-S110", "ZI-S108SOC"});
    start({{kOptPlayOnStart, 0}, {kOptRegisterDlgShow, 1}});
    ASSERT_EQ(std::string(sensor().sensorName), "ZI-S110");
    QPointer<CRegisterLogDlg> oldLog = frame().RegisterLogDialog();
    QTest::mouseClick(oldLog->EnableBox(), Qt::LeftButton);
    ASSERT_TRUE(document().WriteRegisterByName("GREEN1_GAIN_REG", 0x0040));
    ASSERT_EQ(oldLog->Log().size(), 1u);

    // Both boards answer a named description; the user picks the second, which carries it.
    prompt_->cameraChoice = 1;
    ASSERT_TRUE(document().OnOpenDocument("sensor_data/ZI-S108SOC.sdat"));
    ASSERT_EQ(std::string(sensor().sensorName), "ZI-S108SOC");
    EXPECT_TRUE(oldLog.isNull());
    CRegisterLogDlg* log = frame().RegisterLogDialog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->Log().size(), 0u);
    EXPECT_FALSE(log->Log().Enabled());
    CRegisterDlg* dialog = frame().RegisterDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->Tabs()->isHidden());
    ASSERT_FALSE(dialog->Rows().empty());
    for (const RegisterRow& row : dialog->Rows()) {
        ASSERT_LT(row.reg, sensor().num_regs);
        EXPECT_EQ(sensor().regs[row.reg].reg_space, dialog->CurrentPage());
    }
    // The editor works on the new description.
    clickRow(*dialog, rowOf(*dialog, regIndex("LUMA_OFFSET")));
    setValue(*dialog, QStringLiteral("0x0022"));

    EXPECT_EQ(board(1).sensorRegister("LUMA_OFFSET"), 0x0022);
}

} // namespace
