// How the program's windows end. A second end that comes before the window's end has been dealt
// with (a click queued behind the first while the program was busy, Escape typed ahead, a close
// from the program) changes nothing and crashes nothing; the window that ended takes no more
// input; and Escape repeated by a key held since before a window appeared does not close it.
#include "camera_select_dlg.h"
#include "notice_board.h"
#include "presets_dlg.h"
#include "startup_wizard.h"
#include "tool_dialog.h"
#include "value_entry_dlg.h"
#include "warning_dialog.h"

#include "testsupport/qt_test_application.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zi::shell;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("dialog_end_tests"));

namespace {

QPushButton* ButtonWithText(QWidget* window, const QString& text) {
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

void Click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

// What the keyboard sends to a window while a key is held down since before it appeared: the
// repeats of the earlier press, each a release and a press with one time stamp. The window
// system marks them as repeats only when it finds the press already queued behind the release,
// which it often does not: `marked` says which kind is sent.
void HeldEscape(QWidget* window, quint64 timestamp, bool marked) {
    QWidget* focus = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), marked);
    release.setTimestamp(timestamp);
    QApplication::sendEvent(focus, &release);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), marked);
    press.setTimestamp(timestamp);
    QApplication::sendEvent(focus, &press);
}

// Runs `dialog` modally; `act` runs once its loop is running, as the user's input would.
int ExecWith(QDialog& dialog, std::function<void()> act) {
    QTimer::singleShot(0, &dialog, std::move(act));
    return dialog.exec();
}

} // namespace

// Every way a notice window can be ended twice before the first end is dealt with (the window
// is only deleted later): the first end counts (OK with the box cleared suppresses once, Escape
// and the close button suppress nothing), the window takes no more input, and the next notice
// comes in a window of its own.
TEST(NoticeEnds, ASecondEndOfANoticeChangesNothing) {
    enum class End { Ok, Escape, Close };
    struct Case {
        const char* name;
        End first, second;
    };
    const std::vector<Case> cases = {
        {"two clicks on OK", End::Ok, End::Ok},    {"OK, then Escape", End::Ok, End::Escape},
        {"Escape, then OK", End::Escape, End::Ok}, {"Escape twice", End::Escape, End::Escape},
        {"closed, then OK", End::Close, End::Ok},  {"OK, then closed", End::Ok, End::Close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeBoard board;
        int suppressed = 0;
        board.post(QStringLiteral("A register could not be read."), [&] { ++suppressed; });
        board.showNow(false);
        QPointer<QDialog> window = board.window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* box = window->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        box->setChecked(false); // "Display this warning message next time" cleared
        QPushButton* ok = window->findChild<QPushButton*>(QStringLiteral("noticeOk"));
        ASSERT_NE(ok, nullptr);
        const auto end = [&](End how) {
            switch (how) {
            case End::Ok:
                QTest::mouseClick(ok, Qt::LeftButton);
                break;
            case End::Escape:
                QTest::keyClick(window, Qt::Key_Escape);
                break;
            case End::Close:
                window->close();
                break;
            }
        };
        end(c.first);
        EXPECT_EQ(board.window(), nullptr);
        ASSERT_NE(window, nullptr); // deleted later, when control is back in the event loop
        EXPECT_FALSE(window->isEnabled()) << "a closed notice still takes input";
        end(c.second);
        EXPECT_EQ(suppressed, c.first == End::Ok ? 1 : 0);
        EXPECT_EQ(board.PostedCount(), 0);

        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window, nullptr);
        board.post(QStringLiteral("The next one."));
        board.showNow(false);
        ASSERT_NE(board.window(), nullptr);
        EXPECT_TRUE(board.window()->isEnabled());
        EXPECT_EQ(board.text(), QStringLiteral("The next one."));
    }
}

// A notice that appears while the user holds Escape down (since before it appeared: the key that
// closed the window before it) gets only the key's repeats: it stays. A press of Escape made
// while it is there closes it.
TEST(NoticeEnds, AHeldEscapeDoesNotCloseANotice) {
    NoticeBoard board;
    board.post(QStringLiteral("The board delivers no frames."));
    board.showNow(false);
    QPointer<QDialog> window = board.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    quint64 timestamp = 1000;
    for (int repeat = 0; repeat < 25; ++repeat) {
        HeldEscape(window, timestamp, repeat % 2 == 0);
        timestamp += 40;
    }
    QTest::qWait(0);
    ASSERT_EQ(board.window(), window.data()) << "a held Escape closed the notice";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(board.PostedCount(), 1);

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(board.window(), nullptr);
}

// The modal dialogs: an answer that follows the first one, queued behind it, does not replace
// it, and nothing that runs at their end runs twice.
TEST(ModalDialogEnds, TheFirstAnswerStands) {
    struct Answers {
        const char* first;
        const char* second;
        int stands;
    };
    for (const Answers& answers :
         {Answers{"Yes", "No", kWarningYes}, Answers{"No", "Yes", kWarningNo}}) {
        SCOPED_TRACE(std::string("a question: ") + answers.first + ", then " + answers.second);
        WarningRequest request;
        request.text = "Switch to 8-bit frames?";
        request.question = true;
        CWarningDlg dialog(request);
        QTimer::singleShot(0, &dialog, [&] {
            Click(ButtonWithText(&dialog, QString::fromLatin1(answers.first)));
            Click(ButtonWithText(&dialog, QString::fromLatin1(answers.second)));
        });
        EXPECT_EQ(dialog.run().result, answers.stands);
    }
    {
        SCOPED_TRACE("the camera chooser: Cancel, then a double click on a camera");
        CCameraSelectDlg dialog({nullptr, nullptr});
        const int result = ExecWith(dialog, [&] {
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            Click(buttons->button(QDialogButtonBox::Cancel));
            dialog.List()->setCurrentRow(1);
            emit dialog.List()->itemDoubleClicked(dialog.List()->item(1));
        });
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(dialog.Chosen(), -1);
    }
    {
        SCOPED_TRACE("a preset's name: OK, then Cancel");
        CPresetNameDlg dialog;
        dialog.NameEdit()->setText(QStringLiteral("Bright room"));
        const int result = ExecWith(dialog, [&] {
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            Click(buttons->button(QDialogButtonBox::Ok));
            Click(buttons->button(QDialogButtonBox::Cancel));
        });
        EXPECT_EQ(result, QDialog::Accepted);
    }
    {
        SCOPED_TRACE("the startup wizard: Finish, then Escape");
        CStartupWizard wizard(QStringLiteral("ZI-S110"), StartupWizardChoices{});
        const int result = ExecWith(wizard, [&] {
            wizard.accept();
            QTest::keyClick(&wizard, Qt::Key_Escape);
        });
        EXPECT_EQ(result, QDialog::Accepted);
    }
    {
        SCOPED_TRACE("a typed value: Enter, then Escape typed ahead");
        QLineEdit source;
        source.setText(QStringLiteral("12"));
        source.show();
        zi::pages::CValueEntryDlg entry(&source, QStringLiteral("12"));
        const int result = ExecWith(entry, [&] {
            entry.Edit()->setText(QStringLiteral("345"));
            QTest::keyClick(entry.Edit(), Qt::Key_Return);
            QTest::keyClick(entry.Edit(), Qt::Key_Escape);
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(entry.Text(), QStringLiteral("345"));
        EXPECT_EQ(source.text(), QStringLiteral("345"));
    }
}

// A tool window closed twice (its close button, then Escape) tells the frame once.
TEST(ToolWindowEnds, ASecondCloseTellsNobody) {
    CToolDialog dialog;
    QSignalSpy closed(&dialog, &CToolDialog::closedByUser);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.close();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(closed.count(), 1);
    // Shown again, it closes again.
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 2);
}
