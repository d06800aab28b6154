// A camera's connection beside the calls of other application threads and of its own frame
// callback, with the simulated board (or the virtual clock) holding a call at a known point:
// a disconnect or a disconnect of all cameras waits for the calls in flight and frees nothing
// under them; a stop made while a snapshot stops the stream keeps it stopped, and nothing
// reaches the stream's buffer after the stop answered 1; a stop that cannot end the stream in
// time says so; a reconnect starts the stream afresh; configuration from the frame callback is
// done in the callback's place; queries answer while a quick snapshot grabs.
#include "Ravicam.h"
#include "blocking_callback.h"
#include "camera_config.h"
#include "capture_thread.h"
#include "format_test_support.h"
#include "sim_camera.h"
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ravicam {
namespace {

using test::BlockingCallback;
using test::CallbackLog;
using test::eventually;
using test::SimCamera;
using test::smallQuintar;

constexpr int kWidth = 64, kHeight = 48;

// A safety net for a held request or sleep that never comes, not a measure of speed.
std::chrono::steady_clock::time_point heldDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
}

// A call made on a thread of its own; its answer once it returned, -1 until then.
class CallOnItsOwnThread {
public:
    explicit CallOnItsOwnThread(std::function<int()> call)
        : thread_([this, call = std::move(call)] { result_ = call(); }) {}
    ~CallOnItsOwnThread() { join(); }
    CallOnItsOwnThread(const CallOnItsOwnThread&) = delete;
    CallOnItsOwnThread& operator=(const CallOnItsOwnThread&) = delete;

    int result() const { return result_.load(); }
    bool returned() const { return result() != -1; }
    // Lets a call that is meant to wait try for a while: false when it waited (a call that does
    // not wait returns long before).
    bool returnsMeanwhile() {
        for (int i = 0; i < 100 && !returned(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return returned();
    }
    int join() {
        if (thread_.joinable())
            thread_.join();
        return result();
    }

private:
    std::atomic<int> result_{-1};
    std::thread thread_;
};

int disconnectCamera(char* key) {
    tvn_DisconnectCamera(key);
    return 1;
}

int disconnectAllCameras() {
    tvn_DisconnectAllCameras();
    return 1;
}

// --- a disconnect while another thread's call is held inside a snapshot or a grab ---

struct HeldCall {
    const char* name;
    // The call of the other thread; the board holds its first register write.
    int (*call)(char* key, unsigned char* raw);
};

class DisconnectBesideACall : public ::testing::TestWithParam<HeldCall> {};

TEST_P(DisconnectBesideACall, WaitsForTheCallAndFreesNothingUnderIt) {
    CallbackLog log;
    SimCamera cam(smallQuintar("ZS1M200", kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 2; }));
    std::vector<unsigned char> raw(kWidth * kHeight);
    cam.board->holdNextRequest(0xFB);
    CallOnItsOwnThread call([&] { return GetParam().call(cam.key(), raw.data()); });
    const bool held = cam.board->waitForHeldRequest(heldDeadline());
    CallOnItsOwnThread disconnect([&] { return disconnectCamera(cam.key()); });
    const bool disconnectWaited = !disconnect.returnsMeanwhile();
    // A call made while the disconnect waits runs after it, as if made after it.
    CallOnItsOwnThread query([&] {
        unsigned int width = 0, height = 0;
        return tvn_GetVideoFormat(cam.key(), &width, &height, nullptr);
    });
    const bool queryWaited = !query.returnsMeanwhile();
    cam.board->releaseHeldRequest();
    const int result = call.join();
    disconnect.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(disconnectWaited);
    EXPECT_TRUE(queryWaited);
    EXPECT_EQ(query.join(), 1);
    EXPECT_TRUE(result == 0 || result == 1) << result;
    EXPECT_FALSE(cam.record->connected.load());
    EXPECT_EQ(tvn_StartVideoStream(cam.key(), 0), 0);

    // The camera comes up again and streams.
    ASSERT_EQ(tvn_ConnectCameraDisplay(cam.key()), 1);
    const size_t before = log.size();
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= before + 2; }));
    EXPECT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(log.last(), kWidth * kHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DisconnectBesideACall,
    ::testing::Values(HeldCall{"FullSnapshot",
                               [](char* key, unsigned char* raw) {
                                   unsigned int format = 0;
                                   return tvn_SnapshotImage2(key, 0, raw, &format);
                               }},
                      HeldCall{"QuickSnapshot",
                               [](char* key, unsigned char* raw) {
                                   unsigned int format = 0;
                                   return tvn_SnapshotImage2QuickNext(key, 0, raw, &format, 5);
                               }}),
    [](const ::testing::TestParamInfo<HeldCall>& info) { return std::string(info.param.name); });

// --- a disconnect of all cameras beside a configuration call in flight ---

TEST(CameraLife, DisconnectAllWaitsForAConfigurationCallInFlight) {
    SimCamera cam(smallQuintar("ZS1M200", kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    // As after a search: the disconnect closes the device library's cameras.
    theApp().deviceLibraryOpen = true;
    cam.clock->holdNextSleep(200); // the set's pause before it reads the gain back
    CallOnItsOwnThread set(
        [&] { return tvn_SetCameraConfig(cam.key(), TVN_CFG_GLOBAL_GAIN, 1005); });
    const bool held = cam.clock->waitForHeldSleep(heldDeadline());
    CallOnItsOwnThread disconnect(disconnectAllCameras);
    const bool disconnectWaited = !disconnect.returnsMeanwhile();
    cam.clock->releaseHeldSleep();
    const int result = set.join();
    disconnect.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(disconnectWaited);
    EXPECT_TRUE(result == 0 || result == 1) << result;
    EXPECT_FALSE(cam.record->connected.load());
    unsigned int width = 0;
    EXPECT_EQ(tvn_GetVideoFormat(cam.key(), &width, nullptr, nullptr), 0); // listed no more
}

// A disconnect is under way (the board holds its first window write); a connect waits for it,
// and a disconnect of all cameras begins: the connect gives up at once, since the camera it
// waits for is gone once the disconnect ends (the device library's camera is closed after it).
TEST(CameraLife, AConnectWaitingForADisconnectGivesUpWhenAllCamerasAreDisconnected) {
    SimCamera cam(smallQuintar("ZS1M200", kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    theApp().deviceLibraryOpen = true;
    cam.board->holdNextRequest(0xFB);
    CallOnItsOwnThread disconnect([&] { return disconnectCamera(cam.key()); });
    const bool held = cam.board->waitForHeldRequest(heldDeadline());
    CallOnItsOwnThread connect([&] { return tvn_ConnectCameraDisplay(cam.key()); });
    const bool connectWaited = !connect.returnsMeanwhile();
    CallOnItsOwnThread disconnectAll(disconnectAllCameras);
    const bool connectGaveUp = connect.returnsMeanwhile();
    const bool disconnectAllWaited = !disconnectAll.returnsMeanwhile();
    cam.board->releaseHeldRequest();
    disconnect.join();
    disconnectAll.join();
    const int connected = connect.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(connectWaited);
    EXPECT_TRUE(connectGaveUp);
    EXPECT_TRUE(disconnectAllWaited);
    EXPECT_EQ(connected, 0);
    EXPECT_FALSE(cam.record->connected.load());
}

// A disconnect of all cameras waits for a preset call in flight (the clock holds it in its
// read-back pause) while the stream runs; a disconnect of the camera made meanwhile returns only
// once the camera's stream has ended with the rest of its connection.
TEST(CameraLife, ADisconnectBesideADisconnectOfAllCamerasReturnsOnceTheStreamEnded) {
    CallbackLog log;
    SimCamera cam(smallQuintar("ZS1M200", kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    theApp().deviceLibraryOpen = true;
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 2; }));
    cam.clock->holdNextSleep(200);
    CallOnItsOwnThread set(
        [&] { return tvn_SetCameraConfig(cam.key(), TVN_CFG_GLOBAL_GAIN, 1005); });
    const bool held = cam.clock->waitForHeldSleep(heldDeadline());
    CallOnItsOwnThread disconnectAll(disconnectAllCameras);
    const bool disconnectAllWaited = !disconnectAll.returnsMeanwhile();
    CallOnItsOwnThread disconnect([&] {
        disconnectCamera(cam.key());
        return cam.record->streaming.load() ? 2 : 1;
    });
    const bool disconnectWaited = !disconnect.returnsMeanwhile();
    cam.clock->releaseHeldSleep();
    set.join();
    disconnectAll.join();
    const int afterDisconnect = disconnect.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(disconnectAllWaited);
    EXPECT_TRUE(disconnectWaited);
    EXPECT_EQ(afterDisconnect, 1) << "the stream still ran when the disconnect returned";
}

// --- a stop made while a snapshot stops the stream ---

// The application's own eventfd, closed with the test.
struct EventFd {
    int fd = eventfd(0, EFD_NONBLOCK);
    ~EventFd() { close(fd); }
    uint64_t take() const {
        eventfd_t count = 0;
        return eventfd_read(fd, &count) == 0 ? count : 0;
    }
};

// The stream fills the application's buffer. The capture thread is held inside the stream (the
// board holds another thread's register read, which the transport restart after three failed
// grabs waits for); the application stops the stream, and a snapshot begins while the stop
// waits. The snapshot counts the stop as made before it: the stream stays stopped, and from the
// stop's 1 on nothing is written into the buffer and no event is signalled.
TEST(CameraLife, AStopWhileASnapshotStopsTheStreamKeepsItStoppedAndItsBufferAlone) {
    std::vector<unsigned char> buffer(kWidth * kHeight);
    EventFd event;
    SimCamera cam(smallQuintar("ZS1M200", kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    const TVN_HWND window = zi::xwindow::createMemoryWindow(kWidth, kHeight, 32);
    ASSERT_EQ(
        tvn_StartVideoStream2(cam.key(), window, nullptr, buffer.data(), event.fd, nullptr, 0), 1);
    ASSERT_TRUE(eventually([&] { return test::capturedFrames(*cam.record) >= 2; }));
    CaptureThread& capture = *cam.record->captureThread;

    // Nothing between the hold and its release ends the test: a held request would keep the
    // calls on their threads.
    cam.board->holdNextRequest(0xFC);
    CallOnItsOwnThread read([&] {
        unsigned int value = 0;
        return tvn_ReadCameraOneRegister(cam.key(), 0x00, &value);
    });
    const bool held = cam.board->waitForHeldRequest(heldDeadline());
    cam.board->injectShortFrames(-1);
    const bool captureHeld = eventually([&] { return capture.droppedFrames() >= 3; });
    cam.board->injectShortFrames(0); // whole frames again once the restart goes through
    CallOnItsOwnThread stop([&] { return tvn_StopVideoStream(cam.key()); });
    const bool stopAsked = eventually([&] { return cam.record->stopRequest.load(); });
    CallOnItsOwnThread snapshot([&] {
        unsigned int format = 0;
        return tvn_SnapshotImage2(cam.key(), window, nullptr, &format);
    });
    // The snapshot has begun: it parks the capture thread, or stops the stream it found running.
    const bool snapshotBegun = eventually(
        [&] { return capture.queuedMessages(CAM_MSG_PAUSE) > 0 || cam.clock->sleepsOf(100) > 0; });
    const bool stopWaited = !stop.returned();
    cam.board->releaseHeldRequest();
    const int stopped = stop.join();
    event.take();
    std::fill(buffer.begin(), buffer.end(), 0x5A);
    const int snapshotResult = snapshot.join();
    read.join();
    ASSERT_TRUE(held && captureHeld && stopAsked && snapshotBegun);
    EXPECT_TRUE(stopWaited);
    ASSERT_EQ(stopped, 1);
    EXPECT_EQ(snapshotResult, 1);
    // A restarted stream would fill the buffer within a few frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(event.take(), 0u);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x5A), kWidth * kHeight);
    EXPECT_TRUE(eventually([&] { return !cam.record->streamStarted(); }));
    zi::xwindow::destroyMemoryWindow(window);
}

// --- a stop that cannot end the stream in time ---

// The capture thread is stuck in the frame callback past the stop's bound: the stop answers 0.
// The stop it asked still ends the stream before another frame is delivered.
TEST(CameraLife, AStopThatCannotEndTheStreamInTimeAnswers0) {
    BlockingCallback callback;
    SimCamera cam(smallQuintar("ZS1M200", kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(
        tvn_StartVideoStream3(cam.key(), 0, BlockingCallback::onFrame, TVN_OUT_RAW, &callback), 1);
    ASSERT_TRUE(eventually([&] { return callback.callCount() >= 1; }));
    cam.clock->setAutoAdvance(100);
    EXPECT_EQ(tvn_StopVideoStream(cam.key()), 0);
    cam.clock->setAutoAdvance(0);
    const int calls = callback.callCount();
    callback.release();
    ASSERT_TRUE(eventually([&] { return !cam.record->streamStarted(); }));
    EXPECT_EQ(callback.callCount(), calls);
    EXPECT_EQ(tvn_StopVideoStream(cam.key()), 1);
}

// --- a reconnect after a stream ---

TEST(CameraLife, AReconnectAfterAStreamStartsTheStreamStateAfresh) {
    CallbackLog log;
    SimCamera cam(smallQuintar("ZS1M200", kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 2; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    tvn_DisconnectCamera(cam.key());
    ASSERT_EQ(tvn_ConnectCameraDisplay(cam.key()), 1);

    EXPECT_EQ(tvn_SetVideoFormat(cam.key(), 32, 24), 1);
    // No stream runs: the stop answers at once, with no wait running out (time moves on in the
    // waits, so that one that could not end would).
    const uint64_t expired = cam.clock->expiredWaits();
    cam.clock->setAutoAdvance(50);
    EXPECT_EQ(tvn_StopVideoStream(cam.key()), 1);
    cam.clock->setAutoAdvance(0);
    EXPECT_EQ(cam.clock->expiredWaits(), expired);

    const size_t before = log.size();
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= before + 2; }));
    EXPECT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(log.last(), 32 * 24);
}

// --- configuration from the frame callback ---

// Makes one call from the first frame's callback and follows the frames after it.
struct FromTheCallback {
    std::function<int(char* key)> call;
    std::atomic<int> result{-1};
    std::atomic<int> frames{0};
    std::atomic<int> lastRawFormat{0};
    std::atomic<unsigned int> read{0};
    static void onFrame(char* key, int, unsigned char*, int, int rawFormat, void* user) {
        auto* self = static_cast<FromTheCallback*>(user);
        if (self->frames.load() == 0)
            self->result = self->call(key);
        self->lastRawFormat = rawFormat;
        ++self->frames;
    }
};

struct CallbackCase {
    const char* name;
    const char* part;
    const char* key;
    int sensorKind;
    int (*call)(char* key, FromTheCallback& probe);
    // What the camera shows afterwards.
    void (*check)(SimCamera& cam, FromTheCallback& probe);
};

class FromAFrameCallback : public ::testing::TestWithParam<CallbackCase> {};

// The capture thread runs the callback between two grabs: the call is done there, at once (no
// wait runs out although time moves on in the waits), and takes effect.
TEST_P(FromAFrameCallback, ConfigurationIsDoneInTheCallbacksPlace) {
    const CallbackCase& param = GetParam();
    FromTheCallback probe;
    probe.call = [&](char* key) { return param.call(key, probe); };
    SimCamera cam(smallQuintar(param.part, kWidth, kHeight), param.key, param.sensorKind);
    ASSERT_TRUE(cam.record);
    cam.clock->setAutoAdvance(20);
    const uint64_t expired = cam.clock->expiredWaits();
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, FromTheCallback::onFrame, TVN_OUT_RAW, &probe),
              1);
    ASSERT_TRUE(eventually([&] { return probe.frames.load() >= 3; }));
    param.check(cam, probe);
    EXPECT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(probe.result.load(), 1);
    EXPECT_EQ(cam.clock->expiredWaits(), expired);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FromAFrameCallback,
    ::testing::Values(CallbackCase{"SetGain", "ZS1M200", "TVNQT1M001[1]", 1,
                                   [](char* key, FromTheCallback&) {
                                       return tvn_SetCameraConfig(key, TVN_CFG_GLOBAL_GAIN,
                                                                  1005); // 2.0
                                   },
                                   [](SimCamera& cam, FromTheCallback&) {
                                       EXPECT_EQ(cam.board->sensorRegister("GLOBAL_GAIN_REG"),
                                                 *GainToRegisterCode(2.0, 1));
                                   }},
                      CallbackCase{"GetGain", "ZS1M200", "TVNQT1M001[1]", 1,
                                   [](char* key, FromTheCallback& probe) {
                                       unsigned int code = 0;
                                       const int result =
                                           tvn_GetCameraConfig(key, TVN_CFG_GLOBAL_GAIN, &code);
                                       probe.read = code;
                                       return result;
                                   },
                                   [](SimCamera&, FromTheCallback& probe) {
                                       EXPECT_EQ(probe.read.load(),
                                                 1001u); // the board's gain of 1.0
                                   }},
                      CallbackCase{"EightBitMode", "ZS2M200", "TVNQT2M001[1]", 2,
                                   [](char* key, FromTheCallback&) {
                                       return tvn_SetMiscOption(key, TVN_OPT_8BIT_MODE, 1);
                                   },
                                   [](SimCamera& cam, FromTheCallback& probe) {
                                       EXPECT_TRUE(eventually([&] {
                                           return probe.lastRawFormat.load() == TVN_RAW_BAYER8;
                                       }));
                                       EXPECT_EQ(cam.board->bytesPerClock(), 1);
                                   }}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) {
        return std::string(info.param.name);
    });

// --- queries while a quick snapshot grabs ---

struct Query {
    const char* name;
    // True when the query answered as it should.
    bool (*answers)(char* key);
};

class WhileAQuickSnapshotGrabs : public ::testing::TestWithParam<Query> {};

// The board holds the restart write of the snapshot's grab, which it makes holding the camera's
// grab lock: the query answers meanwhile.
TEST_P(WhileAQuickSnapshotGrabs, AQueryAnswersAtOnce) {
    SimCamera cam(smallQuintar("ZS1M200", kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    std::vector<unsigned char> raw(kWidth * kHeight);
    cam.board->holdNextRequest(0xFB);
    CallOnItsOwnThread snapshot([&] {
        unsigned int format = 0;
        return tvn_SnapshotImage2QuickNext(cam.key(), 0, raw.data(), &format, 0);
    });
    const bool held = cam.board->waitForHeldRequest(heldDeadline());
    CallOnItsOwnThread query([&] { return GetParam().answers(cam.key()) ? 1 : 0; });
    const bool answeredWhileHeld = query.returnsMeanwhile();
    cam.board->releaseHeldRequest();
    EXPECT_EQ(snapshot.join(), 1);
    EXPECT_EQ(query.join(), 1);
    ASSERT_TRUE(held);
    EXPECT_TRUE(answeredWhileHeld);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, WhileAQuickSnapshotGrabs,
    ::testing::Values(Query{"VideoFormat",
                            [](char* key) {
                                unsigned int width = 0, height = 0;
                                return tvn_GetVideoFormat(key, &width, &height, nullptr) == 1 &&
                                       width == kWidth && height == kHeight;
                            }},
                      Query{"RawBuffer",
                            [](char* key) {
                                unsigned char* block = tvn_AllocRAWBuffer(key);
                                tvn_FreeRAWBuffer(block);
                                return block != nullptr;
                            }},
                      Query{"ZoomToWidth",
                            [](char* key) {
                                return tvn_SetMiscOption(key, TVN_OPT_ZOOM_TO_WIDTH, 2 * kWidth) ==
                                       1;
                            }}),
    [](const ::testing::TestParamInfo<Query>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ravicam
