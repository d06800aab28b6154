// Suspend on a private message bus: a dbus-daemon of the test's own, a login manager of the
// test's own on it that hands out a "delay" inhibitor descriptor and announces the sleep. The
// stream on a simulated ZI-S110 takes the lock while it runs, stops on PrepareForSleep(true) and
// lets the lock go; without a bus nothing is watched and the stream runs as ever.
#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"
#include "suspend_watch.h"

#include "shell/image_doc.h"

#include "shell/stream_owner.h"

#include "testsupport/qt_test_application.h"
#include "testsupport/simulated_camera.h"

#include "../capture/read_back.h"
#include "login_manager_bus.h"
#include "sim_fixture.h"
#include "test_doubles.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace zi::shell;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("suspend_watch_tests"));

namespace {

// Bounds only so that a failure cannot hang: what they wait for comes in a moment.
constexpr int kWaitMs = 60000;

// Actions that only stop the stream.
SuspendResume::Actions Stopping(std::function<void()> stop) {
    SuspendResume::Actions actions;
    actions.stopStream = std::move(stop);
    return actions;
}

class RecordingEnvironment : public StreamEnvironment {
public:
    _zi_camera_t* camera = nullptr;
    _zi_camera_t* streamCamera() override { return camera; }
    void streamNotice(const std::string&) override {}
    void streamNoticeFromWorker(const std::string&) override {}
};

class SuspendOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string problem = bus_.Start();
        ASSERT_TRUE(problem.empty()) << problem;
        std::string error;
        sim_ = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
        ASSERT_TRUE(sim_) << error;
        environment_.camera = sim_->camera();
        stream_ = std::make_unique<StreamOwner>(environment_);
    }
    void TearDown() override {
        watch_.reset();
        stream_.reset();
        sim_.reset();
    }

    void announceSleep(bool start) { ASSERT_TRUE(bus_.AnnounceSleep(start)); }

    shelltest::LoginManagerBus bus_;
    shelltest::FakeLoginManager& manager_ = bus_.manager;
    QDBusConnection& programBus() { return bus_.programBus(); }
    std::unique_ptr<zi::testsupport::SimulatedCamera> sim_;
    RecordingEnvironment environment_;
    std::unique_ptr<StreamOwner> stream_;
    std::unique_ptr<SuspendWatch> watch_;
};

} // namespace

TEST_F(SuspendOnPrivateBus, StreamingHoldsADelayLockAndTheSleepStopsItAndLetsTheLockGo) {
    int stops = 0;
    watch_ = std::make_unique<SuspendWatch>(*stream_, Stopping([&] { ++stops, stream_->Stop(); }),
                                            programBus());
    ASSERT_TRUE(watch_->watching());
    EXPECT_FALSE(watch_->holdsInhibitor());
    EXPECT_TRUE(manager_.requests.empty()); // no lock while nothing streams

    ASSERT_TRUE(stream_->Start());
    ASSERT_TRUE(QTest::qWaitFor([this] { return watch_->holdsInhibitor(); }, kWaitMs));
    ASSERT_EQ(manager_.requests.size(), 1u);
    EXPECT_EQ(manager_.requests[0].what, QStringLiteral("sleep"));
    EXPECT_EQ(manager_.requests[0].mode, QStringLiteral("delay"));
    EXPECT_TRUE(manager_.lastLockHeld());

    // The end of a sleep changes nothing. The login manager's answer to a ping comes after its
    // signal, so once it is here the signal was handled.
    announceSleep(false);
    ASSERT_TRUE(bus_.Settle());
    EXPECT_TRUE(stream_->Running());
    EXPECT_EQ(stops, 0);

    announceSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !stream_->Running(); }, kWaitMs));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(watch_->holdsInhibitor());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_.lastLockHeld(); }, kWaitMs));
}

TEST_F(SuspendOnPrivateBus, AStopOfTheUsersLetsTheLockGoAndTheNextStartTakesANewOne) {
    watch_ = std::make_unique<SuspendWatch>(*stream_, Stopping([this] { stream_->Stop(); }),
                                            programBus());
    ASSERT_TRUE(stream_->Start());
    ASSERT_TRUE(QTest::qWaitFor([this] { return watch_->holdsInhibitor(); }, kWaitMs));
    stream_->Stop();
    EXPECT_FALSE(watch_->holdsInhibitor());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_.lastLockHeld(); }, kWaitMs));
    ASSERT_TRUE(stream_->Start());
    ASSERT_TRUE(QTest::qWaitFor([this] { return watch_->holdsInhibitor(); }, kWaitMs));
    EXPECT_EQ(manager_.requests.size(), 2u);
    EXPECT_TRUE(manager_.lastLockHeld());
}

// PrepareForSleep(true) during a recording: the stream stops, then the recording is finished
// (its AVI whole, the header counting what it decodes) while the lock is still held; only then
// does the lock go. PrepareForSleep(false): the format is read again, then the stream starts,
// and one notice says why it stopped and names the file.
TEST_F(SuspendOnPrivateBus, ASleepFinishesTheRecordingBeforeTheLockGoesAndTheWakeStartsAgain) {
    capturetest::ScratchFolder folder("suspend_recording");
    CDisplay& display = stream_->display();
    display.SetCamera(sim_->camera(), nullptr, 0);
    std::vector<std::string> steps;
    std::vector<std::string> notices;
    bool lockHeldWhileFinishing = false;
    SuspendResume::Actions actions;
    actions.stopStream = [&] {
        steps.push_back("stop");
        stream_->Stop();
    };
    actions.finishRecording = [&]() -> std::optional<FinishedRecording> {
        if (!display.recorder.recording.load())
            return std::nullopt;
        steps.push_back("finish");
        lockHeldWhileFinishing = watch_->holdsInhibitor() && manager_.lastLockHeld();
        EXPECT_FALSE(display.ThreadAlive()); // the display thread let go of the writer
        display.SendCommand(kCmdEndRecording);
        const CVideoRecorder::KeptFile kept = display.recorder.LastKept();
        return FinishedRecording{kept.file, kept.frames};
    };
    actions.readFormatAgain = [&] {
        steps.push_back("read format");
        return true;
    };
    actions.startStream = [&] {
        steps.push_back("start");
        return stream_->Start();
    };
    actions.notice = [&](const std::string& text) { notices.push_back(text); };
    watch_ = std::make_unique<SuspendWatch>(*stream_, std::move(actions), programBus());
    ASSERT_TRUE(watch_->watching());

    const std::string name = (folder.path() / "slept.avi").string();
    ASSERT_TRUE(display.SendCommand(kCmdVideoFile, 0, name));
    ASSERT_TRUE(stream_->Start());
    ASSERT_TRUE(display.SendCommand(kCmdStartRecording));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return display.recorder.recordedFrames.load() >= 3; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([this] { return watch_->holdsInhibitor(); }, kWaitMs));

    announceSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !display.recorder.recording.load(); }, kWaitMs));
    EXPECT_EQ(steps, (std::vector<std::string>{"stop", "finish"}));
    EXPECT_TRUE(lockHeldWhileFinishing);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !manager_.lastLockHeld(); }, kWaitMs));
    EXPECT_FALSE(stream_->Running());
    EXPECT_TRUE(notices.empty());
    const uint32_t recorded = display.recorder.recordedFrames.load();
    const std::vector<uint8_t> file = capturetest::ReadFile(name);
    ASSERT_GT(file.size(), 64u);
    EXPECT_EQ(capturetest::U32At(file, 48), recorded);
    EXPECT_NE(capturetest::Probe(name).find("nb_read_frames=" + std::to_string(recorded)),
              std::string::npos);

    announceSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, kWaitMs));
    EXPECT_TRUE(stream_->Running());
    EXPECT_EQ(steps, (std::vector<std::string>{"stop", "finish", "read format", "start"}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("stopped for the suspend and has started again"), std::string::npos)
        << notices[0];
    EXPECT_NE(notices[0].find(name + " holds " + std::to_string(recorded) + " frames"),
              std::string::npos)
        << notices[0];
    ASSERT_TRUE(QTest::qWaitFor([this] { return watch_->holdsInhibitor(); }, kWaitMs));
    stream_->Stop();
    display.SetCamera(nullptr, nullptr, 0);
}

TEST(SuspendWithoutBus, NothingIsWatchedAndTheStreamRunsAsEver) {
    std::string error;
    auto sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
    ASSERT_TRUE(sim) << error;
    RecordingEnvironment environment;
    environment.camera = sim->camera();
    StreamOwner stream(environment);
    const QDBusConnection noBus =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                      QStringLiteral("no-bus"));
    {
        SuspendWatch watch(stream, Stopping([&] { stream.Stop(); }), noBus);
        EXPECT_FALSE(watch.watching());
        EXPECT_TRUE(stream.Start());
        EXPECT_FALSE(watch.holdsInhibitor());
        EXPECT_TRUE(stream.Running());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

namespace {

// A socket that listens and never accepts or replies: a system bus daemon that is stopped.
class SilentBus {
public:
    SilentBus() : folder_("silent_bus") {
        path_ = (folder_.path() / "bus").string();
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 &&
              ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 8) == 0;
        previous_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadPrevious_ = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + path_.c_str());
    }
    ~SilentBus() {
        if (hadPrevious_)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous_);
        else
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }

private:
    capturetest::ScratchFolder folder_;
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

} // namespace

// With a system bus that never answers, Vistrel's window appears, the stream runs, and Exit
// ends the program: nothing waits on the bus (it would for minutes).
TEST(SuspendWithSilentBus, TheWindowAppearsAndExitEnds) {
    SilentBus bus;
    ASSERT_TRUE(bus.ok());
    shelltest::SimulatedWorkspace workspace("suspend_silent_bus");
    auto app = std::make_unique<CImageApp>();
    app->SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
    ASSERT_TRUE(app->InitInstance({}));
    ASSERT_NE(GetMainFrame(), nullptr);
    EXPECT_TRUE(GetMainFrame()->isVisible());
    CImageView* view = GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->suspendWatch()->watching());
    app->EndAsExit();
    ASSERT_TRUE(QTest::qWaitFor([] { return !GetMainFrame()->isVisible(); }, 60000));
    app.reset();
    EXPECT_EQ(GetApp(), nullptr);
}
