// A display command's sender sleeps until the display thread has taken the command, instead of
// looking every millisecond: counted in the sender's own count of the times it gave up the
// processor while the display thread was held up for a stretch, a count whatever the machine's
// speed.
#include "shell/display_surface.h"
#include "shell/display_thread.h"
#include "shell/messages.h"
#include "shell/stream_owner.h"

#include "testsupport/simulated_camera.h"
#include "testsupport/test_folder.h"

#include "thread_wakeups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

using namespace zi::shell;

namespace {

constexpr int kWaitMs = 20000;

// A picture surface that holds the display thread in a Blit until the test opens it: the first
// one, or the first after Arm.
class GateSurface : public DisplaySurface {
public:
    void Blit(const uint8_t*, uint32_t, uint32_t) override {
        std::unique_lock lock(lock_);
        if (open_)
            return;
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return open_; });
    }
    void DrawText(const std::string&, int, int) override {}
    void EndFrame() override {}

    bool WaitEntered() {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                 [this] { return entered_; });
    }
    void Open() {
        std::lock_guard lock(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void Arm() {
        std::lock_guard lock(lock_);
        open_ = false;
        entered_ = false;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// The window's message queue, as far as the test needs it: which messages came.
class CountingSink : public MessageSink {
public:
    bool postMessage(WindowHandle, uint32_t message, uintptr_t, intptr_t) override {
        std::lock_guard lock(lock_);
        ++counts_[message];
        changed_.notify_all();
        return true;
    }
    bool WaitFor(uint32_t message) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                 [&] { return counts_[message] > 0; });
    }
    int Count(uint32_t message) {
        std::lock_guard lock(lock_);
        return counts_[message];
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<uint32_t, int> counts_;
};

class GateEnvironment : public StreamEnvironment {
public:
    _zi_camera_t* camera = nullptr;
    GateSurface gate;
    _zi_camera_t* streamCamera() override { return camera; }
    DisplaySurface* surface() override { return &gate; }
    void streamNotice(const std::string&) override {}
    void streamNoticeFromWorker(const std::string&) override {}
};

} // namespace

// The sender of a display command sleeps until the display thread has taken it: held up for a
// stretch (the thread is busy showing a frame), it wakes a handful of times, not once a
// millisecond.
TEST(IdleWakeups, ADisplayCommandsSenderSleepsUntilTheCommandIsTaken) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
    ASSERT_TRUE(sim) << error;
    GateEnvironment environment;
    environment.camera = sim->camera();
    StreamOwner stream(environment);
    stream.display().SetCamera(sim->camera(), nullptr, 0);
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(environment.gate.WaitEntered()); // the display thread is inside its first frame

    long wakeups = -1;
    bool taken = false;
    std::thread sender([&] {
        const long before = shelltest::VoluntarySwitches();
        taken = stream.display().SendCommand(kCmdShowFps);
        wakeups = shelltest::VoluntarySwitches() - before;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    environment.gate.Open();
    sender.join();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(stream.display().showFps.load());
    EXPECT_LE(wakeups, 5) << "the sender looked for the answer again and again";
    stream.Stop();
    // A stop's own bound may run out on a loaded machine; the checks below need the end.
    ASSERT_TRUE(stream.WaitForWorkers(std::chrono::seconds(60)));
    stream.display().SetCamera(nullptr, nullptr, 0);
}

namespace {

// A recording running on a simulated ZI-S110 whose display thread the test can hold in a frame.
class HeldRecording : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        sim_ = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
        ASSERT_TRUE(sim_) << error;
        environment.camera = sim_->camera();
        environment.gate.Open();
        stream_.emplace(environment);
        display().SetCamera(sim_->camera(), &sink, 1);
    }
    void TearDown() override {
        if (stream_) {
            stream_->Stop();
            stream_->WaitForWorkers(std::chrono::seconds(60));
            display().SetCamera(nullptr, nullptr, 0);
        }
    }

    CDisplay& display() { return stream_->display(); }
    StreamOwner& stream() { return *stream_; }

    // Set up before the thread runs (the sender carries the commands out), then played until
    // `frames` are recorded.
    void RecordInto(const std::string& file, uint32_t format, uint32_t frames) {
        ASSERT_TRUE(display().SendCommand(kCmdVideoFile, 0, file));
        ASSERT_TRUE(display().SendCommand(kCmdVideoFormat, format));
        ASSERT_TRUE(display().SendCommand(kCmdStartRecording));
        ASSERT_TRUE(stream().Start());
        for (int i = 0; i < kWaitMs / 10 && display().recorder.recordedFrames.load() < frames; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(display().recorder.recordedFrames.load(), frames);
    }
    // The display thread is inside a frame and stays there until the gate opens.
    void HoldTheThread() {
        environment.gate.Arm();
        ASSERT_TRUE(environment.gate.WaitEntered());
    }
    // A stop's own bound may run out on a loaded machine; checks after it need the end.
    void StopAndWait() {
        stream().Stop();
        ASSERT_TRUE(stream().WaitForWorkers(std::chrono::seconds(60)));
    }

    const testsupport::TestFolder scratch{"display_commands"};
    GateEnvironment environment;
    CountingSink sink;

private:
    std::unique_ptr<zi::testsupport::SimulatedCamera> sim_;
    std::optional<StreamOwner> stream_;
};

} // namespace

// The display thread held in a frame for longer than the sender waits: a command it did not take
// is withdrawn and never carried out later, but the end of a recording is owed: the sender hears
// it was not carried out yet, the recording goes on to the end of the frame in hand, and then
// ends with its file whole and the window told.
TEST_F(HeldRecording, ACommandNotTakenIsWithdrawnButARecordingsEndIsOwed) {
    const std::string video = (scratch.path() / "owed.avi").string();
    ASSERT_NO_FATAL_FAILURE(RecordInto(video, 0, 2));
    ASSERT_NO_FATAL_FAILURE(HoldTheThread());
    EXPECT_FALSE(display().SendCommand(kCmdShowFps));
    EXPECT_FALSE(display().SendCommand(kCmdEndRecording));
    EXPECT_TRUE(display().recorder.recording.load()) << "ended while the thread was held";
    EXPECT_EQ(sink.Count(WM_RECORDING_STOPPED), 0);
    // Another sender finds the end still owed and adds nothing.
    EXPECT_FALSE(display().SendCommand(kCmdHideFps));

    environment.gate.Open();
    ASSERT_TRUE(sink.WaitFor(WM_RECORDING_STOPPED));
    EXPECT_FALSE(display().recorder.recording.load());
    const uint32_t recorded = display().recorder.recordedFrames.load();
    const CVideoRecorder::KeptFile kept = display().recorder.LastKept();
    EXPECT_EQ(kept.file, video);
    EXPECT_EQ(kept.frames, recorded);
    std::error_code sizeError;
    EXPECT_GT(std::filesystem::file_size(video, sizeError), 0u) << sizeError.message();
    // Once the end is done the word is free again; the withdrawn command was never carried out.
    EXPECT_TRUE(display().SendCommand(kCmdResetRecordCounter));
    EXPECT_FALSE(display().showFps.load());
    ASSERT_NO_FATAL_FAILURE(StopAndWait());
    EXPECT_EQ(display().recorder.recordedFrames.load(), 0u);
}

// A stop whose thread leaves its loop with the end of a recording owed ends the recording as it
// leaves: the recording never outlives the thread that writes it.
TEST_F(HeldRecording, AThreadThatEndsCarriesOutTheOwedEnd) {
    ASSERT_NO_FATAL_FAILURE(
        RecordInto((scratch.path() / "owed.raw").string(), kVideoFormatRawSequence, 1));
    ASSERT_NO_FATAL_FAILURE(HoldTheThread());
    EXPECT_FALSE(display().SendCommand(kCmdEndRecording));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        environment.gate.Open();
    });
    stream().Stop(); // the thread finishes its frame and leaves
    opener.join();
    ASSERT_TRUE(stream().WaitForWorkers(std::chrono::seconds(60)));
    EXPECT_FALSE(display().recorder.recording.load());
    EXPECT_EQ(sink.Count(WM_RECORDING_STOPPED), 1);
    EXPECT_FALSE(display().recorder.LastKept().file.empty());
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "owed.txt")) << "the sequence's description";
}

// A camera that goes while its recording runs ends the recording; what that end has to say (here:
// no frame came, so no file was kept) reaches the window like any other end's.
TEST(DisplayCommands, ARecordingEndedByAChangeOfCameraSaysWhatBecameOfIt) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
    ASSERT_TRUE(sim) << error;
    const testsupport::TestFolder scratch("display_commands");
    const std::filesystem::path& folder = scratch.path();

    CountingSink sink;
    CDisplay display;
    display.SetCamera(sim->camera(), &sink, 1);
    ASSERT_TRUE(display.SendCommand(kCmdVideoFile, 0, (folder / "none.avi").string()));
    ASSERT_TRUE(display.SendCommand(kCmdStartRecording));
    ASSERT_TRUE(display.recorder.recording.load());
    display.SetCamera(nullptr, nullptr, 0);
    EXPECT_FALSE(display.recorder.recording.load());
    const std::vector<DisplayNoticeMessage> notices = display.TakeNoticeTexts();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].text.find("no file was written"), std::string::npos) << notices[0].text;
    EXPECT_EQ(sink.Count(WM_DISPLAY_NOTICE), 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}
