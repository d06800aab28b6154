// A paused or stopped Vistrel sleeps until something happens, in every thread of its own: with
// the automatic white balance and defect detection on (their timers ask for work on frames that
// do not come), and with a captured still on screen waiting for the user (the display thread
// holds the frame and shows it again only when something it shows changes). Counted in the
// times each thread of the process gave up the processor of its own accord over a stretch of
// wall time: a count, whatever the machine's speed.
#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"

#include "imaging/pipe_params.h"
#include "shell/still_capture.h"
#include "testsupport/qt_test_application.h"

#include "playing_program.h"
#include "sim_fixture.h"
#include "test_doubles.h"

#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace zi::shell;
namespace param = ::imaging::param;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("idle_program_wakeups_tests"));

namespace {

// Generous: only keeps a failing test from hanging.
constexpr int kWaitMs = 60000;
// What a thread that sleeps until woken may still show over the stretch: the window thread
// wakes once for the end of the stretch, and one stray wake is left to the machinery around. A
// thread that looks once a second shows five.
constexpr long kWakeupsAllowed = 2;
constexpr std::chrono::milliseconds kStretch{5000};

// Voluntary switches of every thread of the process, by thread id.
std::map<std::string, long> ThreadSwitches() {
    std::map<std::string, long> switches;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        std::string name;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(5);
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches[task.path().filename().string() + name] =
                    std::stol(line.substr(line.find(':') + 1));
        }
    }
    return switches;
}

struct Stretch {
    long busiest = 0;   // the most any one thread woke
    std::string counts; // every thread that woke, for the message
};

// Runs the window thread's event loop for `stretch`, ended from another thread (no timer of
// the test's own takes part), and counts each thread's wake-ups meanwhile. The ending thread
// itself is not counted.
Stretch RunIdle(std::chrono::milliseconds stretch) {
    QEventLoop loop;
    std::map<std::string, long> before = ThreadSwitches();
    std::map<std::string, long> after;
    std::thread ender([&] {
        std::this_thread::sleep_for(stretch);
        after = ThreadSwitches();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    ender.join();
    Stretch result;
    for (const auto& [thread, count] : after) {
        const auto was = before.find(thread);
        if (was == before.end())
            continue; // the ending thread, started after the first look
        const long woke = count - was->second;
        if (woke > 0)
            result.counts += thread + " " + std::to_string(woke) + "; ";
        result.busiest = std::max(result.busiest, woke);
    }
    return result;
}

// Runs the event loop until what a change brought (the last picture, the title, the timers'
// last rounds) has come, however long a loaded machine takes for it: until a short stretch
// passes in which no thread wakes more than a sleeping one may. False when none came within
// the bound, which only keeps a program that never quiets from hanging the test; the stretch
// measured after it tells how often such a program wakes.
bool SettleUntilQuiet(std::chrono::milliseconds quiet) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (RunIdle(quiet).busiest <= kWakeupsAllowed)
            return true;
    }
    return false;
}

} // namespace

TEST(IdleProgramWakeups, EveryThreadSleepsUntilSomethingHappens) {
    enum class Idle { PausedAutomatic, StoppedAutomatic, PausedWithAStill };
    struct Case {
        const char* name;
        Idle idle;
    };
    for (const Case& c :
         {Case{"paused, white balance and defects automatic", Idle::PausedAutomatic},
          Case{"stopped, white balance and defects automatic", Idle::StoppedAutomatic},
          Case{"paused, a still waiting for the user", Idle::PausedWithAStill}}) {
        SCOPED_TRACE(c.name);
        shelltest::SimulatedWorkspace workspace("idle_program_wakeups");
        CImageApp app;
        ASSERT_NO_FATAL_FAILURE(
            shelltest::StartPlaying(app, std::make_unique<shelltest::ScriptedPrompt>(), kWaitMs));
        CImageView* view = GetView();
        view->colorPipe().SetParam(param::WhiteBalance, 1);
        view->colorPipe().SetParam(param::DefectAutoDefectCorrection, 1);
        const uint64_t grabSleptBefore = view->grabber().Idle().started;
        switch (c.idle) {
        case Idle::PausedAutomatic:
            view->PauseStreaming();
            break;
        case Idle::StoppedAutomatic:
            view->StopStreaming();
            break;
        case Idle::PausedWithAStill:
            view->OnCaptureImage();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return view->colorPipe().GetParam(param::CaptureMode) ==
                           static_cast<int>(CaptureState::Waiting);
                },
                kWaitMs));
            view->PauseStreaming();
            break;
        }
        // What the change itself brings first, however long a loaded machine takes for it:
        // both workers asleep (a stop ended them), the frame in flight at a pause shown
        // (one that came under a held still stays in the exchange), then a short quiet
        // stretch for what they posted to the window.
        if (c.idle != Idle::StoppedAutomatic) {
            const bool stillHeld = c.idle == Idle::PausedWithAStill;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const FrameExchange& exchange = view->frameExchange();
                    return view->grabber().Idle().started > grabSleptBefore &&
                           exchange.Counts().waiting && (stillHeld || !exchange.HoldsNewFrame());
                },
                kWaitMs));
        }
        SettleUntilQuiet(std::chrono::milliseconds(300));
        const Stretch idle = RunIdle(kStretch);
        EXPECT_LE(idle.busiest, kWakeupsAllowed) << idle.counts;
        view->StopStreaming();
    }
}
