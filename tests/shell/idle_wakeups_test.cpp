// With nothing to show the program sleeps: the window thread takes no timer event while the
// stream is paused, stopped, or streams from a board that delivers no frames. Counted in timer
// events and in the thread's own count of the times it gave up the processor, over a stretch of
// wall time: a count, whatever the machine's speed.
#include "image_app.h"
#include "image_view.h"
#include "info_dlg.h"
#include "main_frame.h"

#include "shell/info_texts.h"
#include "testsupport/qt_test_application.h"

#include "playing_program.h"
#include "sim_fixture.h"
#include "test_doubles.h"
#include "thread_wakeups.h"

#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace zi::shell;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("idle_wakeups_tests"));

namespace {

constexpr int kWaitMs = 60000;

// Timer events the window thread delivers, by receiver's class.
class TimerEventCount : public QObject {
public:
    int total = 0;
    std::map<std::string, int> byReceiver;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            ++total;
            ++byReceiver[watched->metaObject()->className()];
        }
        return false;
    }
};

struct IdleStretch {
    int timerEvents = 0;
    long wakeups = 0;
    std::string receivers;
};

// Runs the window thread's event loop for `stretch` of wall time; it is ended from another
// thread, so no timer of the test's own takes part.
IdleStretch RunIdle(std::chrono::milliseconds stretch) {
    TimerEventCount count;
    QCoreApplication::instance()->installEventFilter(&count);
    QEventLoop loop;
    std::thread ender([&loop, stretch] {
        std::this_thread::sleep_for(stretch);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const long before = shelltest::VoluntarySwitches();
    loop.exec();
    const long after = shelltest::VoluntarySwitches();
    ender.join();
    QCoreApplication::instance()->removeEventFilter(&count);
    IdleStretch idle{count.total, after - before, {}};
    for (const auto& [receiver, events] : count.byReceiver)
        idle.receivers += receiver + " " + std::to_string(events) + "; ";
    return idle;
}

// Runs the event loop until what a change brought (the last picture, the notice, the title) has
// come, however long a loaded machine takes for it: until a stretch of `quiet` passes without a
// timer event and with hardly a wake-up. False when none came within the bound, which only
// keeps a program that never quiets from hanging the test.
bool SettleUntilQuiet(std::chrono::milliseconds quiet) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < giveUp) {
        const IdleStretch stretch = RunIdle(quiet);
        if (stretch.timerEvents == 0 && stretch.wakeups <= 1)
            return true;
    }
    return false;
}

} // namespace

// Vistrel with its stream paused, stopped, and streaming from a board that was unplugged: the
// window thread takes no timer event and hardly wakes.
TEST(IdleWakeups, TheWindowThreadSleepsWithNothingToShow) {
    enum class Idle { Paused, Stopped, Unplugged };
    struct Case {
        const char* name;
        Idle idle;
    };
    for (const Case& c : {Case{"paused", Idle::Paused}, Case{"stopped", Idle::Stopped},
                          Case{"unplugged", Idle::Unplugged}}) {
        SCOPED_TRACE(c.name);
        shelltest::SimulatedWorkspace workspace("idle_wakeups", "ZI-S110.sdat",
                                                c.idle == Idle::Unplugged ? "+unplug/20" : "");
        CImageApp app;
        ASSERT_NO_FATAL_FAILURE(
            shelltest::StartPlaying(app, std::make_unique<shelltest::ScriptedPrompt>(), kWaitMs));
        CImageView* view = GetView();
        // What the change brings comes from the workers, however long a loaded machine takes
        // for it: the wait is for it to have come, not for a stretch of time.
        switch (c.idle) {
        case Idle::Paused: {
            const uint64_t idleBefore = view->grabber().Idle().started;
            view->PauseStreaming();
            // The frame in flight at the pause has been shown once both workers sleep.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const FrameExchange& exchange = view->frameExchange();
                    return view->grabber().Idle().started > idleBefore &&
                           exchange.Counts().waiting && !exchange.HoldsNewFrame();
                },
                kWaitMs));
            break;
        }
        case Idle::Stopped:
            view->StopStreaming();
            break;
        case Idle::Unplugged:
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return view->grabber().boardSilent.load(); }, kWaitMs));
            // The notice that the board is silent, and the statistics showing it once more
            // before they wait for its frames.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return view->lastNotice().contains(QStringLiteral("delivers no frames")); },
                kWaitMs));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !GetMainFrame()->InfoDialog()->StatisticsRunning(); }, kWaitMs));
            break;
        }
        // What the change itself brings first. A program that keeps waking never settles,
        // and the stretch below tells how often it wakes.
        SettleUntilQuiet(std::chrono::milliseconds(300));
        const IdleStretch idle = RunIdle(std::chrono::milliseconds(1500));
        EXPECT_EQ(idle.timerEvents, 0) << idle.receivers;
        EXPECT_LE(idle.wakeups, 4);
        view->StopStreaming();
    }
}

// The statistics sleep while the stream is paused and while the board delivers no frames, and
// come back by themselves: with the stream going on, and with the board's first frame again.
TEST(IdleWakeups, TheStatisticsComeBackWithTheFrames) {
    shelltest::SimulatedWorkspace workspace("idle_statistics");
    CImageApp app;
    app.SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
    app.SetStartupWizardRunner([](CStartupWizard&) { return false; });
    ASSERT_TRUE(app.InitInstance({}));
    CImageView* view = GetView();
    CInfoDlg* info = GetMainFrame()->InfoDialog();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(view->IsRunning());
    EXPECT_TRUE(info->StatisticsRunning());

    view->PauseStreaming();
    EXPECT_FALSE(info->StatisticsRunning());
    view->PauseStreaming();
    EXPECT_TRUE(info->StatisticsRunning());

    // Frames too short to use until the board counts as silent; then it answers again.
    workspace.board().injectShortFrames(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->grabber().boardSilent.load(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !info->StatisticsRunning(); }, kWaitMs));
    EXPECT_EQ(info->RowText(kInfoRowFpsUsb), QStringLiteral("-"));
    workspace.board().injectShortFrames(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->grabber().boardSilent.load(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->StatisticsRunning(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return info->RowText(kInfoRowFpsUsb) != QStringLiteral("-"); }, kWaitMs));
    view->StopStreaming();
}
