// The ends of a camera's life as an outside application meets them, through the exports of
// libRavicam.so alone, on two simulated Quintar boards:
// - a table of the ways a recording ends (tvn_RecordMovieOff, a new tvn_RecordMovieOn, a stop, a
//   stop and a disconnect on one thread and on two at once, a disconnect, a disconnect of all
//   cameras, a search, a full snapshot, a disconnect from the frame callback, tvn_RecordMovieOff
//   from the movie callback, the board gone), each checked for exactly one end call and no movie
//   frame after it (the process's end is checked by camdll_process_end_tests);
// - tvn_RecordMovieOn made at once after a start that answered 1 answers 1, every time;
// - two cameras whose frame callbacks disconnect each other both return at once, and a callback
//   may disconnect every camera, search, connect and stop another camera;
// - tvn_SnapshotImageA writes the frame it took with that frame's size, while another thread
//   changes the format;
// - the key pointer of tvn_SelectCameraFirst stays readable after a search drops its record.
// Run again under ThreadSanitizer.
#include "Ravicam.h"

#include "small_quintar.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// A bound for waits of the test that only a hang reaches, not a measure of speed.
constexpr auto kLongWait = std::chrono::seconds(60);

struct Board {
    const char* part;
    const char* product; // of its ZIUSB_SIM entry
    const char* key;
    int width;
    int height;
};

const Board kBoards[2] = {
    {"ZS1M200", "KOTA2", "TVNQT1M001[1]", 160, 120},
    {"ZS2M200", "KOTA2@12/200", "TVNQT2M001[1]", 128, 96},
};

bool eventually(const std::function<bool()>& done, std::chrono::seconds bound = kLongWait) {
    const auto deadline = SteadyClock::now() + bound;
    while (!done()) {
        if (SteadyClock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double secondsSince(SteadyClock::time_point from) {
    return std::chrono::duration<double>(SteadyClock::now() - from).count();
}

// tvn_RecordMovieOn at once after a start that answered 1: it must answer 1 (a failure of the
// test otherwise). Asked again until it does (bounded), so that the case goes on to what it is
// about, the end of the recording.
bool recordRightAfterStart(char* key, MovieCallback callback, void* user) {
    if (tvn_RecordMovieOn(key, callback, user) == 1)
        return true;
    ADD_FAILURE() << key << ": tvn_RecordMovieOn answered 0 right after a start that answered 1";
    return eventually([&] { return tvn_RecordMovieOn(key, callback, user) == 1; },
                      std::chrono::seconds(10));
}

// One recording as its movie callback sees it.
struct Recording {
    std::atomic<int> frames{0};
    std::atomic<int> ends{0};
    std::atomic<int> framesAfterEnd{0};
    std::atomic<int> otherKinds{0};
    // With a key set, the movie callback calls tvn_RecordMovieOff of it at its third frame.
    std::atomic<char*> offAtThirdFrame{nullptr};

    static void onMovie(char*, int kind, unsigned char*, int, unsigned int, char*, void* user) {
        auto* self = static_cast<Recording*>(user);
        if (kind == 0) {
            ++self->ends;
            return;
        }
        if (kind != 1) {
            ++self->otherKinds;
            return;
        }
        if (self->ends.load() > 0)
            ++self->framesAfterEnd;
        if (++self->frames == 3) {
            if (char* off = self->offAtThirdFrame.load(); off != nullptr)
                tvn_RecordMovieOff(off);
        }
    }
};

// A frame callback that counts, and calls `action` once, at its third frame or the first after
// it once armed. `beforeAction` runs first, untimed.
struct FrameProbe {
    std::atomic<int> frames{0};
    std::atomic<bool> armed{true};
    std::function<void()> beforeAction;
    std::function<void()> action;
    std::atomic<bool> acted{false};
    std::atomic<double> actionSeconds{-1.0};

    static void onFrame(char*, int, unsigned char*, int, int, void* user) {
        auto* self = static_cast<FrameProbe*>(user);
        if (++self->frames < 3 || !self->action || !self->armed.load() || self->acted.load())
            return;
        if (self->beforeAction)
            self->beforeAction();
        const auto began = SteadyClock::now();
        self->action();
        self->actionSeconds = secondsSince(began);
        self->acted = true;
    }
};

// The stream of one round: of the kind the round names, with what it needs.
struct RoundStream {
    FrameProbe probe;
    std::vector<unsigned char> block;
    int event = -1;
    ~RoundStream() {
        if (event >= 0)
            close(event);
    }
    int start(char* key, int kind, int rawBytes) {
        switch (kind % 3) {
        case 0:
            return tvn_StartVideoStream(key, 0);
        case 1:
            block.assign(static_cast<size_t>(rawBytes), 0);
            event = eventfd(0, EFD_NONBLOCK);
            return tvn_StartVideoStream2(key, 0, nullptr, block.data(), event, nullptr, 0);
        default:
            return tvn_StartVideoStream3(key, 0, FrameProbe::onFrame, TVN_OUT_RAW, &probe);
        }
    }
};

// Two simulated boards, described in a folder of the test's, searched and connected with display
// before each test. What the streams and recordings call into belongs to the fixture, so that it
// outlives the cameras' threads, which end in TearDown (also after an assertion ended a test).
class TwoCameras : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder() = fs::path(::testing::TempDir()) /
                   ("ravicam_lifecycle_" + std::to_string(getpid()));
        fs::remove_all(folder());
        fs::create_directories(folder() / "tovane_sensor_data");
        for (const Board& board : kBoards)
            ravicam::test::writeSmallQuintar(
                board.part, board.width, board.height, board.height, board.height,
                folder() / "tovane_sensor_data" / (std::string(board.part) + ".sdat"));
        ::setenv("WINDIR", folder().c_str(), 1);
        ::setenv("ZIUSB_SIM_FPS", "60", 1);
    }
    static void TearDownTestSuite() {
        tvn_DisconnectAllCameras();
        ::unsetenv("WINDIR");
        fs::remove_all(folder());
    }
    static fs::path& folder() {
        static fs::path path;
        return path;
    }
    static std::string simulatedBoards(const char* firstFault = "") {
        std::string boards;
        for (int i = 0; i < 2; ++i)
            boards += std::to_string(i) + "=" + kBoards[i].product + (i == 0 ? firstFault : "") +
                    ":" + (folder() / "tovane_sensor_data" / (std::string(kBoards[i].part) + ".sdat"))
                              .string() +
                    ";";
        return boards;
    }

    void SetUp() override {
        ::setenv("ZIUSB_SIM", simulatedBoards().c_str(), 1);
        ASSERT_EQ(tvn_SearchAllCameras(), 1);
        for (int i = 0; i < 2; ++i)
            std::strcpy(keys_[i], kBoards[i].key);
        connectBoth();
    }
    void TearDown() override { tvn_DisconnectAllCameras(); }

    // From any thread of the test; the deques keep their elements in place.
    FrameProbe& newProbe() {
        std::lock_guard lock(madeMutex_);
        return probes_.emplace_back();
    }
    Recording& newRecording() {
        std::lock_guard lock(madeMutex_);
        return recordings_.emplace_back();
    }
    RoundStream& newStream() {
        std::lock_guard lock(madeMutex_);
        return streams_.emplace_back();
    }

    // Both cameras connect at once, as they do in half the time.
    void connectBoth() {
        int results[2] = {0, 0};
        std::thread other([&] { results[1] = tvn_ConnectCameraDisplay(keys_[1]); });
        results[0] = tvn_ConnectCameraDisplay(keys_[0]);
        other.join();
        ASSERT_EQ(results[0], 1);
        ASSERT_EQ(results[1], 1);
    }
    void searchAndConnect() {
        ASSERT_EQ(tvn_SearchAllCameras(), 1);
        connectBoth();
    }

    char* key(int camera) { return keys_[camera]; }

    char keys_[2][32] = {};
    std::mutex madeMutex_; // guards the three deques below
    std::deque<FrameProbe> probes_;
    std::deque<Recording> recordings_;
    std::deque<RoundStream> streams_;
};

// --- the ways a recording ends ---

enum class Way {
    RecordMovieOff,
    RecordMovieOnAgain,
    Stop,
    StopThenDisconnect,
    StopAndDisconnectAtOnce,
    Disconnect,
    DisconnectAll,
    Search,
    FullSnapshot,
    DisconnectFromFrameCallback,
    RecordMovieOffFromMovieCallback,
};

struct EndingCase {
    const char* name;
    Way way;
    int rounds; // of both cameras at once, but for the ways that end both
};

class RecordingEnds : public TwoCameras, public ::testing::WithParamInterface<EndingCase> {
protected:
    // One recording on `camera`, ended the case's way; the stream kind follows the round.
    // Returns the recordings made (a new tvn_RecordMovieOn makes two) for the checks at the end.
    void oneRecording(int camera, int round, std::vector<Recording*>& made) {
        const Way way = GetParam().way;
        char* k = key(camera);
        RoundStream& stream = newStream();
        if (way == Way::DisconnectFromFrameCallback) {
            // Once the recording has its frames.
            stream.probe.armed = false;
            stream.probe.action = [k] { tvn_DisconnectCamera(k); };
        }
        const int kind = way == Way::DisconnectFromFrameCallback ? 2 : round;
        const int rawBytes = kBoards[camera].width * kBoards[camera].height * 2;
        ASSERT_EQ(stream.start(k, kind, rawBytes), 1);
        made.push_back(&newRecording());
        Recording& recording = *made.back();
        if (way == Way::RecordMovieOffFromMovieCallback)
            recording.offAtThirdFrame = k;
        // A start that answered 1 is a running stream: the recording begins at once.
        ASSERT_TRUE(recordRightAfterStart(k, Recording::onMovie, &recording));
        ASSERT_TRUE(eventually([&] { return recording.frames.load() >= 2; }))
            << "no movie frames";
        stream.probe.armed = true;
        switch (way) {
        case Way::RecordMovieOff:
            tvn_RecordMovieOff(k);
            break;
        case Way::RecordMovieOnAgain: {
            made.push_back(&newRecording());
            Recording& second = *made.back();
            ASSERT_EQ(tvn_RecordMovieOn(k, Recording::onMovie, &second), 1);
            ASSERT_TRUE(eventually([&] { return second.frames.load() >= 1; }));
            break;
        }
        case Way::Stop:
            EXPECT_EQ(tvn_StopVideoStream(k), 1);
            break;
        case Way::StopThenDisconnect:
            EXPECT_EQ(tvn_StopVideoStream(k), 1);
            tvn_DisconnectCamera(k);
            break;
        case Way::StopAndDisconnectAtOnce: {
            std::atomic<int> ready{0};
            std::thread stopper([&] {
                ++ready;
                while (ready.load() < 2) {
                }
                tvn_StopVideoStream(k);
            });
            ++ready;
            while (ready.load() < 2) {
            }
            tvn_DisconnectCamera(k);
            stopper.join();
            break;
        }
        case Way::Disconnect:
            tvn_DisconnectCamera(k);
            break;
        case Way::FullSnapshot: {
            std::vector<unsigned char> raw(static_cast<size_t>(rawBytes));
            unsigned int format = 0;
            EXPECT_EQ(tvn_SnapshotImage2(k, 0, raw.data(), &format), 1);
            break;
        }
        case Way::DisconnectFromFrameCallback:
            // It returns (a hang is what the bound catches); the recording ends with it.
            ASSERT_TRUE(eventually([&] { return stream.probe.acted.load(); }));
            break;
        case Way::RecordMovieOffFromMovieCallback:
        case Way::DisconnectAll:
        case Way::Search:
            break;
        }
        // The end call comes once; for the ways that return before it (an end asked of the
        // display thread), within the bound.
        ASSERT_TRUE(eventually([&] { return recording.ends.load() >= 1; }))
            << "no end call for the recording";
        // The rest of the round: the stream stops (no second end call may come of it; the
        // test disconnects every camera at its end and looks again) and the camera is
        // connected again where the way disconnected it.
        tvn_StopVideoStream(k);
        ASSERT_EQ(tvn_ConnectCameraDisplay(k), 1);
    }

    static void checkRecordings(const std::vector<Recording*>& made, const char* camera) {
        for (const Recording* recording : made) {
            // An end call asked of the display thread by the round's stop may still be on its way.
            eventually([&] { return recording->ends.load() >= 1; });
            EXPECT_EQ(recording->ends.load(), 1) << camera << ": end calls of a recording";
            EXPECT_EQ(recording->framesAfterEnd.load(), 0) << camera;
            EXPECT_EQ(recording->otherKinds.load(), 0) << camera;
        }
    }
};

TEST_P(RecordingEnds, WithExactlyOneEndCallAndNoFrameAfterIt) {
    const EndingCase ending = GetParam();
    int recordings = 0, rightOnes = 0;
    for (int round = 0; round < ending.rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        std::vector<Recording*> made[2];
        if (ending.way == Way::DisconnectAll || ending.way == Way::Search) {
            // Both cameras record, and one call ends both.
            for (int camera = 0; camera < 2; ++camera) {
                const int rawBytes = kBoards[camera].width * kBoards[camera].height * 2;
                ASSERT_EQ(newStream().start(key(camera), round + camera, rawBytes), 1);
                made[camera].push_back(&newRecording());
                ASSERT_TRUE(recordRightAfterStart(key(camera), Recording::onMovie,
                                                  made[camera].back()));
            }
            for (int camera = 0; camera < 2; ++camera)
                ASSERT_TRUE(eventually([&] { return made[camera][0]->frames.load() >= 2; }));
            if (ending.way == Way::DisconnectAll)
                tvn_DisconnectAllCameras();
            else
                ASSERT_EQ(tvn_SearchAllCameras(), 1);
            // Both have ended when the call returns: the end calls came before it.
            for (int camera = 0; camera < 2; ++camera)
                EXPECT_EQ(made[camera][0]->ends.load(), 1);
            searchAndConnect();
        } else {
            std::thread second([&] { oneRecording(1, round, made[1]); });
            oneRecording(0, round, made[0]);
            second.join();
        }
        if (HasFatalFailure())
            return;
        // After the round's own stop and disconnect too: still one end call each.
        for (int camera = 0; camera < 2; ++camera) {
            checkRecordings(made[camera], kBoards[camera].key);
            for (const Recording* recording : made[camera]) {
                ++recordings;
                rightOnes += recording->ends.load() == 1 && recording->framesAfterEnd.load() == 0;
            }
        }
    }
    // A disconnect of every camera makes no further end call for any of them.
    tvn_DisconnectAllCameras();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const Recording& recording : recordings_) {
        EXPECT_EQ(recording.ends.load(), 1) << "after the last disconnect";
        rightOnes -= recording.ends.load() != 1;
    }
    std::printf("%s: %d of %d recordings got exactly one end call and no frame after it\n",
                ending.name, rightOnes, recordings);
}

// Rounds of both cameras at once: the stop and disconnect ways make 4 x 10 = 40 recordings.
INSTANTIATE_TEST_SUITE_P(
    Ways, RecordingEnds,
    ::testing::Values(EndingCase{"RecordMovieOff", Way::RecordMovieOff, 2},
                      EndingCase{"RecordMovieOnAgain", Way::RecordMovieOnAgain, 2},
                      EndingCase{"Stop", Way::Stop, 5},
                      EndingCase{"StopThenDisconnect", Way::StopThenDisconnect, 5},
                      EndingCase{"StopAndDisconnectAtOnce", Way::StopAndDisconnectAtOnce, 5},
                      EndingCase{"Disconnect", Way::Disconnect, 5},
                      EndingCase{"DisconnectAll", Way::DisconnectAll, 1},
                      EndingCase{"Search", Way::Search, 1},
                      EndingCase{"FullSnapshot", Way::FullSnapshot, 2},
                      EndingCase{"DisconnectFromFrameCallback", Way::DisconnectFromFrameCallback,
                                 2},
                      EndingCase{"RecordMovieOffFromMovieCallback",
                                 Way::RecordMovieOffFromMovieCallback, 2}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// The board vanishes while a recording runs: the stream stops by itself, and the recording gets
// its one end call.
TEST_F(TwoCameras, ARecordingEndsOnceWhenTheBoardIsGone) {
    tvn_DisconnectAllCameras();
    ::setenv("ZIUSB_SIM", simulatedBoards("+unplug/90").c_str(), 1);
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    ASSERT_EQ(tvn_ConnectCameraDisplay(key(0)), 1);
    Recording& recording = newRecording();
    ASSERT_EQ(tvn_StartVideoStream(key(0), 0), 1);
    ASSERT_TRUE(recordRightAfterStart(key(0), Recording::onMovie, &recording));
    ASSERT_TRUE(eventually([&] { return recording.ends.load() >= 1; }))
        << "no end call after the board vanished";
    EXPECT_GT(recording.frames.load(), 0);
    tvn_StopVideoStream(key(0));
    tvn_DisconnectAllCameras();
    EXPECT_EQ(recording.ends.load(), 1);
    EXPECT_EQ(recording.framesAfterEnd.load(), 0);
}

// --- a recording right after a start ---

TEST_F(TwoCameras, RecordMovieOnRightAfterAStartThatAnswered1Answers1EveryTime) {
    constexpr int kRounds = 30;
    int answered1 = 0;
    for (int round = 0; round < kRounds; ++round) {
        RoundStream& stream = newStream();
        const int rawBytes = kBoards[0].width * kBoards[0].height * 2;
        ASSERT_EQ(stream.start(key(0), round, rawBytes), 1);
        Recording& recording = newRecording();
        const bool began = tvn_RecordMovieOn(key(0), Recording::onMovie, &recording) == 1;
        answered1 += began ? 1 : 0;
        tvn_RecordMovieOff(key(0));
        ASSERT_EQ(tvn_StopVideoStream(key(0)), 1);
        // The recording's end call is made on the display thread; it has come, or comes, once.
        if (began) {
            EXPECT_TRUE(eventually([&] { return recording.ends.load() == 1; }));
        }
    }
    std::printf("tvn_RecordMovieOn right after a start that answered 1: %d of %d answered 1\n",
                answered1, kRounds);
    EXPECT_EQ(answered1, kRounds);
}

// --- lifecycle calls from callbacks ---

// At their third frames, each camera's frame callback disconnects the other camera: neither
// waits for the other, both return at once, and both cameras are gone for every later call until
// they are connected again.
TEST_F(TwoCameras, TwoCamerasWhoseCallbacksDisconnectEachOtherBothReturn) {
    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        FrameProbe* probes[2] = {&newProbe(), &newProbe()};
        // Both callbacks meet before they disconnect (bounded: a camera stopped by the other's
        // disconnect first would never come), so the two disconnects are made together.
        auto met = std::make_shared<std::atomic<int>>(0);
        const auto meet = [met] {
            ++*met;
            eventually([&] { return met->load() >= 2; }, std::chrono::seconds(5));
        };
        probes[0]->beforeAction = meet;
        probes[1]->beforeAction = meet;
        probes[0]->action = [this] { tvn_DisconnectCamera(key(1)); };
        probes[1]->action = [this] { tvn_DisconnectCamera(key(0)); };
        for (int camera = 0; camera < 2; ++camera)
            ASSERT_EQ(tvn_StartVideoStream3(key(camera), 0, FrameProbe::onFrame, TVN_OUT_RAW,
                                            probes[camera]),
                      1);
        for (int camera = 0; camera < 2; ++camera) {
            ASSERT_TRUE(eventually([&] { return probes[camera]->acted.load(); }))
                << "the callback of camera " << camera + 1 << " did not return";
            std::printf("round %d: the disconnect in camera %d's callback returned in %.4f s\n",
                        round + 1, camera + 1, probes[camera]->actionSeconds.load());
        }
        // Gone: a later call waits for the end under way and finds no connection.
        for (int camera = 0; camera < 2; ++camera)
            EXPECT_EQ(tvn_StartVideoStream(key(camera), 0), 0);
        const int frames[2] = {probes[0]->frames.load(), probes[1]->frames.load()};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(probes[0]->frames.load(), frames[0]);
        EXPECT_EQ(probes[1]->frames.load(), frames[1]);
        connectBoth();
    }
}

// A frame callback disconnects every camera, or searches: every camera is gone at once (a search
// from a callback lists none); the application's search lists them again.
TEST_F(TwoCameras, ACallbackMayDisconnectEveryCameraOrSearch) {
    for (const bool search : {false, true}) {
        SCOPED_TRACE(search ? "search" : "disconnect of all cameras");
        FrameProbe& probe = newProbe();
        auto answer = std::make_shared<std::atomic<int>>(-1);
        probe.action = [search, answer] {
            if (search) {
                *answer = tvn_SearchAllCameras();
            } else {
                tvn_DisconnectAllCameras();
                *answer = 0;
            }
        };
        Recording& recording = newRecording();
        ASSERT_EQ(tvn_StartVideoStream3(key(0), 0, FrameProbe::onFrame, TVN_OUT_RAW, &probe), 1);
        ASSERT_EQ(tvn_StartVideoStream(key(1), 0), 1);
        ASSERT_TRUE(recordRightAfterStart(key(1), Recording::onMovie, &recording));
        ASSERT_TRUE(eventually([&] { return probe.acted.load(); }));
        EXPECT_EQ(answer->load(), 0);
        EXPECT_EQ(tvn_SelectCameraFirst(), nullptr);
        EXPECT_EQ(tvn_StartVideoStream(key(0), 0), 0);
        // The application's search waits for the ends under way; the recording has had its end.
        searchAndConnect();
        EXPECT_EQ(recording.ends.load(), 1);
        EXPECT_EQ(recording.framesAfterEnd.load(), 0);
    }
}

// A frame callback connects another camera (disconnected) and stops a third stream of the other
// camera: the connect works, and the stop answers 1 once that stream delivers no more.
TEST_F(TwoCameras, ACallbackMayConnectAndStopAnotherCamera) {
    tvn_DisconnectCamera(key(1));
    FrameProbe& connecting = newProbe();
    auto connected = std::make_shared<std::atomic<int>>(-1);
    connecting.action = [this, connected] { *connected = tvn_ConnectCameraDisplay(key(1)); };
    ASSERT_EQ(tvn_StartVideoStream3(key(0), 0, FrameProbe::onFrame, TVN_OUT_RAW, &connecting), 1);
    ASSERT_TRUE(eventually([&] { return connecting.acted.load(); }));
    EXPECT_EQ(connected->load(), 1);
    FrameProbe& other = newProbe();
    ASSERT_EQ(tvn_StartVideoStream3(key(1), 0, FrameProbe::onFrame, TVN_OUT_RAW, &other), 1);
    ASSERT_TRUE(eventually([&] { return other.frames.load() >= 3; }));
    ASSERT_EQ(tvn_StopVideoStream(key(0)), 1);

    FrameProbe& stopping = newProbe();
    auto stopped = std::make_shared<std::atomic<int>>(-1);
    stopping.action = [this, stopped] { *stopped = tvn_StopVideoStream(key(1)); };
    ASSERT_EQ(tvn_StartVideoStream3(key(0), 0, FrameProbe::onFrame, TVN_OUT_RAW, &stopping), 1);
    ASSERT_TRUE(eventually([&] { return stopping.acted.load(); }));
    EXPECT_EQ(stopped->load(), 1);
    const int framesThen = other.frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(other.frames.load(), framesThen);
    EXPECT_EQ(tvn_StopVideoStream(key(0)), 1);
}

// --- snapshots into files beside format changes ---

// One thread takes snapshots into raw files while another changes the format back and forth:
// every file holds the frame the snapshot took, at that frame's size, and rawFormatOut names
// its format. The buffer is the application's, filled with a marker before each snapshot, so a
// file longer than the frame shows as the marker's tail.
TEST_F(TwoCameras, ASnapshotFileHoldsTheFrameItTookWhileTheFormatChanges) {
    constexpr int kSnapshots = 4;
    constexpr unsigned char kMarker = 0xA5;
    const int width = kBoards[0].width, height = kBoards[0].height;
    const size_t largest = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
    std::atomic<bool> changing{true};
    std::thread changer([&] {
        for (int i = 0; changing.load(); ++i)
            tvn_SetVideoFormat(key(0), i % 2 == 0 ? 96 : width, i % 2 == 0 ? 72 : height);
    });
    const fs::path file = folder() / "snapshot.raw";
    int written = 0;
    for (int i = 0; i < kSnapshots; ++i) {
        std::vector<unsigned char> buffer(largest, kMarker);
        unsigned int format = 0;
        if (tvn_SnapshotImageA(key(0), 0, buffer.data(), file.c_str(), &format) != 1)
            continue;
        ++written;
        std::ifstream in(file, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        const size_t small = 96 * 72 * (format == TVN_RAW_BAYER8 ? 1 : 2);
        const size_t large =
            static_cast<size_t>(width) * static_cast<size_t>(height) * (format == TVN_RAW_BAYER8 ? 1 : 2);
        EXPECT_TRUE(bytes.size() == small || bytes.size() == large) << bytes.size();
        ASSERT_LE(bytes.size(), buffer.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()))
            << "the file is not the frame in the buffer";
        if (bytes.size() == large) {
            const bool tailUnwritten = std::all_of(buffer.begin() + static_cast<long>(small),
                                                   buffer.begin() + static_cast<long>(large),
                                                   [](unsigned char b) { return b == kMarker; });
            EXPECT_FALSE(tailUnwritten) << "a file of the large size holds a small frame";
        }
    }
    changing = false;
    changer.join();
    std::printf("%d of %d snapshots written beside format changes\n", written, kSnapshots);
    EXPECT_GT(written, 0);
}

// --- the key pointers of the camera list ---

TEST_F(TwoCameras, AKeyPointerStaysReadableAfterASearch) {
    char* first = tvn_SelectCameraFirst();
    ASSERT_NE(first, nullptr);
    const std::string text = first;
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    tvn_DisconnectAllCameras();
    EXPECT_EQ(std::string(first), text); // the dropped record's key, still readable
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    EXPECT_EQ(tvn_SelectCameraFirst(), first) << "the same text at the same address";
}

} // namespace
