// A suppressible warning repeated many times in one notice (a board that fails every register
// request), closed with OK and "Display this warning message next time" cleared: each warning's
// key is written once, in one save of Vistrel.ini each at most, and the window thread does not
// wait for the disk, which holds the save up here as a busy disk does. The saves are counted by
// the kernel (inotify), the file read back with IniFile.
#include "qt_shell_prompt.h"

#include "shell/ini_settings.h"
#include "shell/warnings.h"

#include "ini/ini_file.h"
#include "testsupport/qt_test_application.h"
#include "testsupport/test_folder.h"

#include "file_saves.h"
#include "held_saves.h"

#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace zi::shell;
namespace fs = std::filesystem;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("notice_suppress_tests"));

namespace {

// Generous: only keeps a failing test from hanging.
constexpr std::chrono::seconds kBound{30};

class NoticeSuppress : public testing::Test {
protected:
    // Shows the notice gathered so far and closes it with OK, the box cleared.
    static void CloseWithBoxCleared(QtShellPrompt& prompt, const QString& expectedText) {
        NoticeBoard& board = prompt.noticeBoard();
        board.showNow(false);
        QPointer<QDialog> window = board.window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(board.text(), expectedText);
        auto* box = window->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        box->setChecked(false);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("noticeOk")),
                          Qt::LeftButton);
        EXPECT_EQ(board.window(), nullptr);
    }

    testsupport::TestFolder folder_{"notice_suppress"};
    const fs::path path_ = folder_.path() / "Vistrel.ini";
};

} // namespace

// One warning repeated n times, and two warnings repeated: each key is written once, the
// saves no more than the keys.
TEST_F(NoticeSuppress, EachKeyIsWrittenOnce) {
    struct Case {
        const char* name;
        std::vector<unsigned> warnings; // posted in this order
        QString text;
    };
    const QString readError = QString::fromUtf8(MessageText(kMsgRegisterReadError).data());
    const QString noOutput = QString::fromUtf8(MessageText(kMsgNoOutput).data());
    const std::vector<Case> cases = {
        {"one warning, 12 times", std::vector<unsigned>(12, kMsgRegisterReadError),
         readError + QStringLiteral(" (12 times)")},
        {"two warnings, 5 times each",
         {kMsgRegisterReadError, kMsgNoOutput, kMsgRegisterReadError, kMsgNoOutput,
          kMsgRegisterReadError, kMsgNoOutput, kMsgRegisterReadError, kMsgNoOutput,
          kMsgRegisterReadError, kMsgNoOutput},
         readError + QStringLiteral(" (5 times)\n\n") + noOutput + QStringLiteral(" (5 times)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path_);
        shelltest::FileSaves saves(path_);
        ASSERT_TRUE(saves.Watching());
        CIniSettings settings(path_);
        QtShellPrompt prompt;
        for (unsigned warning : c.warnings)
            ShowWarningNoResult(settings, prompt, kWarningSuppressible, warning);
        const uint64_t changesBefore = settings.Writer().Changes();
        CloseWithBoxCleared(prompt, c.text);
        ASSERT_TRUE(settings.Flush(kBound));

        std::vector<unsigned> keys = c.warnings;
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        const zi::IniFile file(path_);
        for (unsigned key : keys) {
            EXPECT_EQ(file.getInt("WarningDlg", "Warning[" + std::to_string(key) + "]", -1), 1)
                << key;
        }
        // One change of the store per key, and no more saves than keys.
        EXPECT_EQ(settings.Writer().Changes() - changesBefore, keys.size());
        EXPECT_GE(saves.Count(), 1);
        EXPECT_LE(saves.Count(), static_cast<int>(keys.size()));
        // Suppressed from now on: nothing more is shown.
        for (unsigned warning : c.warnings)
            ShowWarningNoResult(settings, prompt, kWarningSuppressible, warning);
        EXPECT_EQ(prompt.noticeBoard().PostedCount(), 0);
    }
}

// The disk holds the save up: the click on OK returns all the same, the warning is suppressed at
// once, and the save is made on another thread once the disk lets it go.
TEST_F(NoticeSuppress, TheClickDoesNotWaitForTheDisk) {
    shelltest::FileSaves saves(path_);
    CIniSettings settings(path_);
    shelltest::HeldSaves disk;
    settings.Writer().beforeSave = [&] { disk.Hold(); };
    QtShellPrompt prompt;
    for (int repeat = 0; repeat < 20; ++repeat)
        ShowWarningNoResult(settings, prompt, kWarningSuppressible, kMsgRegisterReadError);
    CloseWithBoxCleared(prompt, QString::fromUtf8(MessageText(kMsgRegisterReadError).data()) +
                                    QStringLiteral(" (20 times)"));
    // Back from the click while the disk has the save: the window thread is free.
    ASSERT_TRUE(disk.WaitArrived(1));
    EXPECT_EQ(disk.Arrived(), 1);
    EXPECT_EQ(saves.Count(), 0);
    EXPECT_EQ(settings.GetProfileIntByKey(kSectionWarningDlg, "Warning[61221]", -1), 1);
    ShowWarningNoResult(settings, prompt, kWarningSuppressible, kMsgRegisterReadError);
    EXPECT_EQ(prompt.noticeBoard().PostedCount(), 0);

    disk.Open();
    ASSERT_TRUE(settings.Flush(kBound));
    EXPECT_EQ(saves.Count(), 1);
    EXPECT_EQ(zi::IniFile(path_).getInt("WarningDlg", "Warning[61221]", -1), 1);
    for (const std::thread::id thread : disk.Threads())
        EXPECT_NE(thread, std::this_thread::get_id());
}
