// The stream's one owner on a simulated ZI-S110: holds put the stream back in the reverse order
// of their making (the type allows no other), a sensor without output stops the stream once
// and apart from the holds, observers hear of every change whoever made it, and a board that
// is gone makes the grab thread back off instead of counting dropped frames without end.
#include "shell/stream_owner.h"

#include "imaging/pipe_params.h"
#include "report/report.h"
#include "testsupport/simulated_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace zi::shell;
using namespace std::chrono_literals;

namespace {

// A hold can be neither copied, moved, put in an optional nor made on the heap: only a local
// object made by Take, so holds end in the reverse order of their making.
template <class T>
concept HeapMakeable = requires { T::operator new(sizeof(T)); };
static_assert(!std::is_copy_constructible_v<StreamHold>);
static_assert(!std::is_move_constructible_v<StreamHold>);
static_assert(!std::is_constructible_v<StreamHold, HoldStack&, HoldMode>);
static_assert(!HeapMakeable<StreamHold>);

class TestEnvironment : public StreamEnvironment {
public:
    _zi_camera_t* camera = nullptr;
    int confirmations = 0;
    bool confirmAnswer = true;
    std::vector<std::string> notices;

    _zi_camera_t* streamCamera() override { return camera; }
    bool confirmStartWithoutOutput() override {
        ++confirmations;
        return confirmAnswer;
    }
    void streamNotice(const std::string& text) override { notices.push_back(text); }
    void streamNoticeFromWorker(const std::string& text) override {
        std::lock_guard lock(workerLock_);
        workerNotices_.push_back(text);
    }
    std::vector<std::string> workerNotices() {
        std::lock_guard lock(workerLock_);
        return workerNotices_;
    }
    void workersEndedFromWorker() override { ++workersEnded; }
    std::atomic<int> workersEnded{0};

private:
    std::mutex workerLock_;
    std::vector<std::string> workerNotices_;
};

// "R" running, "P" paused, "S" stopped, "x" without sensor output: one letter group per change.
class RecordingObserver : public StreamObserver {
public:
    std::vector<std::string> seen;
    void streamChanged(const StreamState& state) override {
        std::string text = state.running ? "R" : "S";
        if (state.paused)
            text += "P";
        if (!state.outputEnabled)
            text += "x";
        seen.push_back(text);
    }
    std::string take() {
        std::string all;
        for (const std::string& s : seen)
            all += (all.empty() ? "" : " ") + s;
        seen.clear();
        return all;
    }
};

// Waits that only keep a failing test from hanging: a loaded machine may take long for what the
// test waits for, so the bound is generous and never the verdict.
constexpr auto kGenerousWait = std::chrono::seconds(60);

template <class Done>
bool WaitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A stop waits for each worker only so long (StreamOwner::kStopWait), and the stream cannot
// start again until a worker it gave up on has left its board request: a test that plays again
// after a stop waits for the workers' end first.
bool WaitForWorkersEnd(StreamOwner& owner) {
    return WaitFor(
        [&] { return !owner.grabber().ThreadAlive() && !owner.display().ThreadAlive(); });
}

class StreamOwnerOnS110 : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        sim_ = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
        ASSERT_TRUE(sim_) << error;
        environment.camera = sim_->camera();
        owner.emplace(environment);
        owner->AddObserver(observer);
    }
    void TearDown() override {
        owner.reset();
        sim_.reset();
    }

    std::unique_ptr<zi::testsupport::SimulatedCamera> sim_;
    TestEnvironment environment;
    RecordingObserver observer;
    std::optional<StreamOwner> owner;
};

} // namespace

TEST_F(StreamOwnerOnS110, NestedHoldsPutTheStreamBackInReverseOrder) {
    ASSERT_TRUE(owner->Start());
    EXPECT_EQ(observer.take(), "R");
    {
        const StreamHold pause = StreamHold::Take(*owner, HoldMode::Pause);
        EXPECT_TRUE(owner->Running());
        EXPECT_TRUE(owner->Paused());
        {
            const StreamHold stop = StreamHold::Take(*owner, HoldMode::Stop);
            EXPECT_FALSE(owner->Running());
            ASSERT_TRUE(WaitForWorkersEnd(*owner));
            {
                const StreamHold keep = StreamHold::Take(*owner, HoldMode::Keep);
                EXPECT_EQ(owner->HoldDepth(), 3u);
            }
            EXPECT_EQ(owner->HoldDepth(), 2u);
            EXPECT_FALSE(owner->Running());
        }
        EXPECT_TRUE(owner->Running());
        EXPECT_TRUE(owner->Paused());
    }
    EXPECT_TRUE(owner->Running());
    EXPECT_FALSE(owner->Paused());
    EXPECT_EQ(owner->HoldDepth(), 0u);
    EXPECT_EQ(observer.take(), "RP S RP R");
    // A hold over no stack holds nothing.
    {
        const StreamHold none = StreamHold::TakeIf(nullptr, HoldMode::Stop);
        EXPECT_FALSE(none.saved());
        EXPECT_TRUE(owner->Running());
    }
    EXPECT_EQ(observer.take(), "");
}

// A hold's stop that gave up on the grab thread (its read lasts far longer than a stop waits)
// cannot start the stream beside it when the hold ends. The stream is not left stopped: the
// worker, as it ends, has the window told, and the start the hold owed is made then.
TEST_F(StreamOwnerOnS110, AHoldsEndStartsTheStreamOnceTheWorkersAStopGaveUpOnHaveEnded) {
    zi::sim::SimBoard& board = *sim_->board();
    constexpr auto kStall = std::chrono::seconds(20);
    static_assert(kStall > 3 * StreamOwner::kStopWait);
    board.setTimeout(kStall);
    board.stallBulkReads(1);
    ASSERT_TRUE(owner->Start());
    ASSERT_TRUE(WaitFor([&] { return owner->grabber().grabCount.load() > 0; }));
    observer.take();
    {
        const StreamHold hold = StreamHold::Take(*owner, HoldMode::Stop);
        EXPECT_FALSE(owner->Running());
    }
    if (!owner->grabber().ThreadAlive())
        GTEST_SKIP() << "the stalled read ended before the stop gave up on it";
    // The hold's end waits for the grab thread; the stop has said it did not end in time.
    EXPECT_TRUE(owner->StartOwed());
    EXPECT_FALSE(owner->Running());
    EXPECT_EQ(observer.take(), "S");
    ASSERT_TRUE(WaitFor([&] { return environment.workersEnded.load() > 0; }));
    owner->WorkersEnded();
    EXPECT_TRUE(owner->Running());
    EXPECT_FALSE(owner->StartOwed());
    EXPECT_EQ(observer.take(), "R");
    const uint64_t grabs = owner->grabber().grabCount.load();
    EXPECT_TRUE(WaitFor([&] { return owner->grabber().grabCount.load() > grabs; }));
    // A user's Stop meanwhile would have cancelled what the hold owed; a second report of the
    // same end starts nothing more.
    owner->WorkersEnded();
    EXPECT_TRUE(owner->Running());
    EXPECT_EQ(observer.take(), "");
}

TEST_F(StreamOwnerOnS110, AFullStackSavesNoMoreAndPopsWhatItSaved) {
    ASSERT_TRUE(owner->Start());
    ASSERT_TRUE(owner->pushStreamingState(HoldMode::Stop));
    for (size_t i = 1; i < StreamOwner::kMaxHolds; ++i)
        ASSERT_TRUE(owner->pushStreamingState(HoldMode::Keep));
    EXPECT_FALSE(owner->pushStreamingState(HoldMode::Keep));
    {
        // The 102nd hold saves nothing, so it puts nothing back.
        const StreamHold extra = StreamHold::Take(*owner, HoldMode::Keep);
        EXPECT_FALSE(extra.saved());
    }
    EXPECT_EQ(owner->HoldDepth(), StreamOwner::kMaxHolds);
    ASSERT_TRUE(WaitForWorkersEnd(*owner));
    owner->PopAll();
    EXPECT_EQ(owner->HoldDepth(), 0u);
    EXPECT_TRUE(owner->Running());
}

// A register write that leaves the sensor without output, made inside a dialog's pause hold,
// and the write that brings the output back, inside the dialog's next hold or after it.
TEST_F(StreamOwnerOnS110, ASensorWithoutOutputStopsTheStreamOnceAndNothingAsks) {
    struct Case {
        const char* name;
        bool restoreInsideHold;
        bool userStopsMeanwhile;
        bool runningAtEnd;
        const char* seen;
    } cases[] = {
        {"restored after the hold", false, false, true, "RP Sx R"},
        {"restored inside a hold", true, false, true, "RP Sx S R"},
        {"the user stopped meanwhile", false, true, false, "RP Sx S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WaitForWorkersEnd(*owner));
        ASSERT_TRUE(owner->Start());
        observer.take();
        {
            const StreamHold editor = StreamHold::Take(*owner, HoldMode::Pause);
            owner->SetOutputEnabled(false);
            EXPECT_FALSE(owner->Running());
        }
        // The editor's hold wanted the stream back, but the sensor sends nothing: it waits.
        EXPECT_FALSE(owner->Running());
        if (c.userStopsMeanwhile)
            owner->Stop();
        if (c.restoreInsideHold) {
            const StreamHold editor = StreamHold::Take(*owner, HoldMode::Pause);
            owner->SetOutputEnabled(true);
            EXPECT_FALSE(owner->Running()); // the hold that goes now starts it
        } else {
            owner->SetOutputEnabled(true);
        }
        EXPECT_EQ(owner->Running(), c.runningAtEnd);
        EXPECT_FALSE(owner->Paused());
        EXPECT_EQ(owner->HoldDepth(), 0u);
        EXPECT_EQ(environment.confirmations, 0);
        EXPECT_EQ(observer.take(), c.seen);
        owner->Stop();
        observer.take();
    }
}

TEST_F(StreamOwnerOnS110, PlayWithoutOutputAsksAndNoKeepsTheStreamStopped) {
    owner->SetOutputEnabled(false);
    environment.confirmAnswer = false;
    EXPECT_FALSE(owner->Start());
    EXPECT_EQ(environment.confirmations, 1);
    environment.confirmAnswer = true;
    EXPECT_TRUE(owner->Start());
    EXPECT_EQ(environment.confirmations, 2);
    EXPECT_EQ(observer.take(), "Sx Rx");
}

TEST_F(StreamOwnerOnS110, ObserversHearOfPausesAndLeaveWhenRemoved) {
    RecordingObserver second;
    owner->AddObserver(second);
    ASSERT_TRUE(owner->Start());
    owner->TogglePause();
    owner->SetPaused(true); // no change, nothing said
    owner->TogglePause();
    owner->RemoveObserver(second);
    owner->Stop();
    EXPECT_EQ(observer.take(), "R RP R S");
    EXPECT_EQ(second.take(), "R RP R");
}

// Every way the owner ends a pause or a stop wakes the grab thread from its idle sleep: none of
// them leaves it to sleep out its bound.
TEST_F(StreamOwnerOnS110, PausesAndStopsWakeTheSleepingGrabThread) {
    const auto asleep = [&](uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (owner->grabber().Idle().started < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    };
    // Only a wake ends a sleep now, however long the test is kept from asking for it.
    owner->grabber().idleBoundMs = 3'600'000;
    ASSERT_TRUE(owner->Start());
    owner->SetPaused(true);
    ASSERT_TRUE(asleep(1));
    owner->TogglePause(); // playing again
    owner->pushStreamingState(HoldMode::Pause);
    ASSERT_TRUE(asleep(2));
    owner->popStreamingState(); // playing again
    owner->SetPaused(true);
    ASSERT_TRUE(asleep(3));
    EXPECT_TRUE(owner->Stop());
    const CCamera::IdleCounts counts = owner->grabber().Idle();
    EXPECT_EQ(counts.byTimeOut, 0u);
    EXPECT_GE(counts.byWake, 3u);
}

namespace {
class QuietSink : public MessageSink {
public:
    bool postMessage(WindowHandle, uint32_t, uintptr_t, intptr_t) override { return true; }
};
} // namespace

// Exit while the board has stopped answering register requests (each waits out the time-out):
// once the stop is asked for, the threads send at most one more request each (the display
// thread's release of the sensor's synchronised-change hold), however much the round had
// queued, and the stop comes.
TEST_F(StreamOwnerOnS110, AfterTheStopIsAskedForEachThreadSendsAtMostOneMoreRequest) {
    QuietSink sink;
    owner->display().SetCamera(environment.camera, &sink, 1);
    CColorPipe& pipe = owner->display().colorPipe();
    // Automatic exposure away from its target queues register writes at its steps.
    pipe.SetParam(imaging::param::AutoExposureTarget, 95);
    pipe.SetParam(imaging::param::AutoExposure, 1);
    ASSERT_TRUE(owner->Start());
    WaitFor([&] { return owner->display().framesShown.load() >= 8; });
    ASSERT_GE(owner->display().framesShown.load(), 8u);

    zi::sim::SimBoard& board = *sim_->board();
    board.setTimeout(300ms);
    for (uint8_t request : {0xF1, 0xF2, 0xFB, 0xFC})
        board.hangRequests(request, -1);
    board.startRequestLog();
    size_t beforeStop = 0;
    for (int i = 0; i < 12000 && beforeStop < 2; ++i) {
        // A target that swings keeps the exposure moving, so its writes keep coming.
        if (i % 20 == 0)
            pipe.SetParam(imaging::param::AutoExposureTarget, (i / 20) % 2 ? 5 : 95);
        std::this_thread::sleep_for(5ms);
        beforeStop += board.takeRequestLog().size();
    }
    ASSERT_GE(beforeStop, 2u); // the threads are in the middle of their board traffic

    owner->Stop();
    EXPECT_LE(board.takeRequestLog().size(), 2u);
    EXPECT_FALSE(owner->Running());
    EXPECT_FALSE(owner->grabber().ThreadAlive());
    EXPECT_FALSE(owner->display().ThreadAlive());
    owner->display().SetCamera(nullptr, nullptr, 0);
}

// The grab thread's rounds on this thread, its waits on a clock of the test's own.
TEST(GrabBackOff, AGoneBoardIsTriedLessAndLessOftenAndToldOnceThenPickedUpAgain) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
    ASSERT_TRUE(sim) << error;
    _zi_camera_t* camera = sim->camera();
    FrameExchange exchange;
    ASSERT_TRUE(exchange.Allocate(camera->sensor->bufferSize));
    StreamFlags flags;
    std::mutex cameraLock;
    CCamera grabber;
    std::vector<std::chrono::milliseconds> waits;
    grabber.sleepFor = [&waits](std::chrono::milliseconds wait) { waits.push_back(wait); };
    std::vector<std::string> notices;
    grabber.reportSilence = [&notices](const std::string& text) { notices.push_back(text); };
    ASSERT_TRUE(grabber.Start(camera, exchange, flags, cameraLock));
    ASSERT_TRUE(grabber.Join(5s));

    grabber.GrabRound();
    ASSERT_EQ(grabber.framesHandedOver.load(), 1u);
    sim->board()->unplug();

    const unsigned silentAfter = CCamera::kSilentAfterFailedGrabs;
    for (unsigned i = 0; i + 1 < silentAfter; ++i)
        grabber.GrabRound();
    EXPECT_TRUE(waits.empty()); // no wait before the board counts as silent
    EXPECT_FALSE(grabber.boardSilent.load());
    grabber.GrabRound();
    EXPECT_TRUE(grabber.boardSilent.load());
    EXPECT_EQ(grabber.fps.load(), 0.0f);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("KOTA2"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("delivers no frames"), std::string::npos) << notices[0];

    for (int i = 0; i < 8; ++i)
        grabber.GrabRound();
    const std::vector<std::chrono::milliseconds> expected{20ms,  40ms,  80ms,   160ms, 320ms,
                                                          640ms, 1000ms, 1000ms, 1000ms};
    EXPECT_EQ(waits, expected);
    // The tries of a silent board are no dropped frames.
    EXPECT_EQ(grabber.errorTimer.GetStampCount(), silentAfter);
    EXPECT_EQ(grabber.failedGrabTimer.GetStampCount(), silentAfter);
    EXPECT_EQ(notices.size(), 1u);

    // Plugged in again: a few tries later the frames come again and the back-off is over.
    sim->board()->replug();
    for (int i = 0; i < 20 && grabber.framesHandedOver.load() < 2; ++i)
        grabber.GrabRound();
    EXPECT_EQ(grabber.framesHandedOver.load(), 2u);
    EXPECT_FALSE(grabber.boardSilent.load());
    waits.clear();
    grabber.GrabRound();
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(notices.size(), 1u);
}

// A restart of the transport that says why, once, as the real-board driver does ("the device is
// gone", "no permission"): the reason the test puts in `restartReason` is said by the next one.
uint16_t (*libraryStartTransport)(_zi_camera_t*) = nullptr;
std::string restartReason;
uint16_t StartTransportSayingWhy(_zi_camera_t* camera) {
    if (!restartReason.empty())
        zi::report::say("zidlib", std::exchange(restartReason, {}));
    return libraryStartTransport(camera);
}

// What the library says while the grab thread opens a gone board again is the reason in the one
// notice that the board is silent, not a notice beside it; said after that notice, or before a
// board that answers again, it is told on its own. Nothing is said twice or lost.
TEST(GrabBackOff, TheLibrarysReasonIsToldInTheSilenceNoticeOnce) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
    ASSERT_TRUE(sim) << error;
    _zi_camera_t* camera = sim->camera();
    libraryStartTransport = camera->startTransport;
    camera->startTransport = &StartTransportSayingWhy;
    std::vector<std::string> said; // what reached the program's channel
    zi::report::ScopedSink sink([&said](std::string_view source, std::string_view text) {
        said.push_back(std::string(source) + ": " + std::string(text));
    });
    FrameExchange exchange;
    ASSERT_TRUE(exchange.Allocate(camera->sensor->bufferSize));
    StreamFlags flags;
    std::mutex cameraLock;
    CCamera grabber;
    grabber.sleepFor = [](std::chrono::milliseconds) {};
    std::vector<std::string> notices;
    grabber.reportSilence = [&notices](const std::string& text) { notices.push_back(text); };
    ASSERT_TRUE(grabber.Start(camera, exchange, flags, cameraLock));
    ASSERT_TRUE(grabber.Join(5s));
    auto roundsUntilAFrame = [&] {
        const uint64_t before = grabber.framesHandedOver.load();
        for (int i = 0; i < 40 && grabber.framesHandedOver.load() == before; ++i)
            grabber.GrabRound();
        return grabber.framesHandedOver.load() > before;
    };
    ASSERT_TRUE(roundsUntilAFrame());

    const std::string gone = "ZIusb-0 (bus 1, port 2): the device is gone";
    sim->board()->unplug();
    restartReason = gone;
    for (unsigned i = 0; i < CCamera::kSilentAfterFailedGrabs; ++i)
        grabber.GrabRound();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("delivers no frames"), std::string::npos) << notices[0];
    EXPECT_TRUE(notices[0].ends_with("\nzidlib: " + gone)) << notices[0];
    EXPECT_TRUE(said.empty());

    // Silent already: a new reason is news of its own.
    const std::string refused = "ZIusb-0 (bus 1, port 2): no permission to open /dev/bus/usb/001/007";
    restartReason = refused;
    for (unsigned i = 0; i < CCamera::kRestartAfterFailedGrabs; ++i)
        grabber.GrabRound();
    EXPECT_EQ(said, (std::vector<std::string>{"zidlib: " + refused}));
    said.clear();

    // Back before it counted as silent: the reason kept is told once the frames come again.
    sim->board()->replug();
    ASSERT_TRUE(roundsUntilAFrame());
    sim->board()->unplug();
    restartReason = gone;
    for (unsigned i = 0; i < CCamera::kRestartAfterFailedGrabs; ++i)
        grabber.GrabRound();
    EXPECT_TRUE(said.empty());
    sim->board()->replug();
    ASSERT_TRUE(roundsUntilAFrame());
    EXPECT_EQ(said, (std::vector<std::string>{"zidlib: " + gone}));
    EXPECT_EQ(notices.size(), 1u);
    camera->startTransport = libraryStartTransport;
}

namespace {
size_t RegisterReads(const std::vector<zi::sim::LoggedRequest>& log) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const auto& request) {
        return request.request == 0xF2 || request.request == 0xFC; // burst and single reads
    }));
}

// The document's rule for a board that does not answer, with a clock that stands still.
class EnvironmentWithUnansweredBoard : public TestEnvironment {
public:
    UnansweredBoard rule{[] { return std::chrono::steady_clock::time_point{}; }};
    UnansweredBoard* unansweredBoard() override { return &rule; }
};
} // namespace

// A board whose register reads stop answering while the picture streams: the display thread's
// sensor reads (the frame time the colour pipe asks for every frame, from the board once the
// register cache was cleared) wait out one time-out and then skip the board, so the picture goes on at the board's pace; one notice names the board.
TEST(StreamOwnerOnASilentBoard, TheDisplayWaitsOnOneUnansweredReadNotOneAFrame) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
    ASSERT_TRUE(sim) << error;
    EnvironmentWithUnansweredBoard environment;
    environment.camera = sim->camera();
    environment.rule.SetBoardName("KOTA2 under test");
    StreamOwner owner(environment);
    QuietSink sink;
    owner.display().SetCamera(environment.camera, &sink, 1);
    ASSERT_TRUE(owner.Start());
    WaitFor([&] { return owner.display().framesShown.load() >= 4; });
    ASSERT_GE(owner.display().framesShown.load(), 4u);

    zi::sim::SimBoard& board = *sim->board();
    board.setTimeout(600ms);
    board.hangRequests(0xF2, -1);
    board.hangRequests(0xFC, -1);
    board.startRequestLog();
    // As after Default: what the colour pipe reads is no longer in the register cache.
    zi_InvalidateRegCache(environment.camera);
    const uint64_t before = owner.display().framesShown.load();
    WaitFor([&] { return owner.display().framesShown.load() >= before + 20; });
    EXPECT_GE(owner.display().framesShown.load(), before + 20);
    EXPECT_EQ(RegisterReads(board.takeRequestLog()), 1u);
    const std::vector<std::string> notices = environment.workerNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("KOTA2 under test"), std::string::npos) << notices[0];
    owner.Stop();
    board.hangRequests(0xF2, 0);
    board.hangRequests(0xFC, 0);
    owner.display().SetCamera(nullptr, nullptr, 0);
}
