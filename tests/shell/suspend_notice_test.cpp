// Vistrel itself through a suspend: its system bus is a private one where a login manager of the
// test's own announces the sleep and the wake. The stream on a simulated ZI-S110 stops for the
// sleep; after the wake it is as the user had it (playing, or paused), and the notice that says
// so is on screen in the program's own notice window.
#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"
#include "notice_board.h"
#include "qt_shell_prompt.h"
#include "suspend_watch.h"

#include "testsupport/qt_test_application.h"

#include "login_manager_bus.h"
#include "sim_fixture.h"

#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace zi::shell;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("suspend_notice_tests"));

namespace {

constexpr int kWaitMs = 20000;

// The program's system bus is found once per process: one private bus serves every test.
class SuspendOfTheProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new shelltest::LoginManagerBus;
        problem_ = new std::string(bus_->Start());
        if (problem_->empty())
            setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().toUtf8().constData(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        delete bus_;
        delete problem_;
        bus_ = nullptr;
        problem_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(problem_->empty()) << *problem_;
        workspace_ = std::make_unique<shelltest::SimulatedWorkspace>("suspend_notice");
        app_ = std::make_unique<CImageApp>();
        app_->SetStartupWizardRunner([](CStartupWizard&) { return false; });
        ASSERT_TRUE(app_->InitInstance({}));
        view_ = GetView();
        ASSERT_NE(view_, nullptr);
        // What start-up had to say (this folder holds no preset files) is not these tests'.
        QTest::qWait(0);
        if (QDialog* window = notices().window())
            window->accept();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return view_->suspendWatch()->busLookDone(); }, kWaitMs));
        ASSERT_TRUE(view_->suspendWatch()->watching());
    }
    void TearDown() override {
        view_ = nullptr;
        app_.reset();
        workspace_.reset();
    }

    NoticeBoard& notices() { return app_->GetQtPrompt().noticeBoard(); }

    static shelltest::LoginManagerBus* bus_;
    static std::string* problem_;
    std::unique_ptr<shelltest::SimulatedWorkspace> workspace_;
    std::unique_ptr<CImageApp> app_;
    CImageView* view_ = nullptr;
};

shelltest::LoginManagerBus* SuspendOfTheProgram::bus_ = nullptr;
std::string* SuspendOfTheProgram::problem_ = nullptr;

} // namespace

// Playing or paused when the machine sleeps, with no recording: after the wake the stream is as
// the user left it, and the notice is in a window on screen.
TEST_F(SuspendOfTheProgram, TheWakeRestoresWhatTheUserHadAndTheNoticeIsOnScreen) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        if (!view_->IsRunning()) {
            ASSERT_TRUE(view_->StartStreaming());
        }
        if (view_->IsPaused() != paused)
            view_->PauseStreaming();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return view_->suspendWatch()->holdsInhibitor(); }, kWaitMs));

        ASSERT_TRUE(bus_->AnnounceSleep(true));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !view_->IsRunning(); }, kWaitMs));
        EXPECT_EQ(notices().window(), nullptr); // nothing is said before the wake

        ASSERT_TRUE(bus_->AnnounceSleep(false));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return notices().window() != nullptr && notices().window()->isVisible(); },
            kWaitMs))
            << "the notice of the wake is in no window";
        EXPECT_TRUE(notices().text().contains(QStringLiteral("stopped for the suspend")))
            << notices().text().toStdString();
        EXPECT_TRUE(view_->IsRunning());
        EXPECT_EQ(view_->IsPaused(), paused);
        notices().window()->accept();
        QTest::qWait(0);
    }
}
