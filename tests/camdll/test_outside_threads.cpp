// An application of Ravicam with several threads of its own, on three simulated Quintar boards
// named by ZIUSB_SIM: one thread starts and stops streams, one changes the video format, one
// takes snapshots, one reads and writes presets and options, each a fixed number of calls.
// Only the exports of libRavicam.so are used. Run again under ThreadSanitizer.
#include "Ravicam.h"

#include "small_quintar.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Two sizes the format thread switches between; the arrays are small so that every frame is
// quick to render, grab and convert under the sanitizers.
constexpr int kLargeWidth = 320, kLargeHeight = 240;
constexpr int kSmallWidth = 160, kSmallHeight = 120;
// Room for a frame of the larger size at two bytes a sample (the ZS2M200's 10-bit words).
constexpr size_t kFrameRoom = size_t{kLargeWidth} * kLargeHeight * 2;

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct CallbackFrames {
    std::atomic<int> count{0};
    std::atomic<int> lastBytes{0};
    static void onFrame(char*, int, unsigned char*, int bytes, int, void* user) {
        auto* frames = static_cast<CallbackFrames*>(user);
        frames->lastBytes = bytes;
        ++frames->count;
    }
};

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The results of one thread's calls: every call answers 1 or 0, nothing else.
struct Results {
    int ones = 0;
    int zeros = 0;
    int others = 0;
    void add(int result) { ++(result == 1 ? ones : result == 0 ? zeros : others); }
};

// Most calls of every thread go to the first camera, so that they meet there; every fifth goes
// to one of the other two.
size_t cameraOfCall(int call) {
    return call % 5 == 4 ? 1 + (call / 5) % 2 : 0;
}

class OutsideThreads : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) / ("ravicam_threads_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "tovane_sensor_data");
        const fs::path zs1 = folder_ / "tovane_sensor_data" / "ZS1M200.sdat";
        const fs::path zs2 = folder_ / "tovane_sensor_data" / "ZS2M200.sdat";
        // Both parts with an array of kLargeWidth x kLargeHeight.
        ravicam::test::writeSmallQuintar("ZS1M200", kLargeWidth, kLargeHeight, kLargeHeight,
                                         kLargeHeight, zs1);
        ravicam::test::writeSmallQuintar("ZS2M200", kLargeWidth, kLargeHeight, kLargeHeight,
                                         kLargeHeight, zs2);
        const std::string boards = "0=KOTA2:" + zs1.string() + ";1=KOTA2:" + zs1.string() +
                                   ";2=KOTA2@12/200:" + zs2.string();
        ::setenv("WINDIR", folder_.c_str(), 1);
        ::setenv("ZIUSB_SIM", boards.c_str(), 1);
    }
    void TearDown() override {
        tvn_DisconnectAllCameras();
        for (TVN_HWND window : windows_)
            ravicam_DestroyMemoryWindow(window);
        ::unsetenv("WINDIR");
        fs::remove_all(folder_);
    }

    TVN_HWND newWindow() {
        windows_.push_back(ravicam_CreateMemoryWindow(kLargeWidth, kLargeHeight, 32));
        return windows_.back();
    }

    // Outlive every stream: the cameras call into them until TearDown disconnects.
    CallbackFrames frames;
    std::vector<int> events;

private:
    fs::path folder_;
    std::vector<TVN_HWND> windows_;
};

TEST_F(OutsideThreads, StreamsFormatsSnapshotsAndSettingsFromFourThreadsOnThreeCameras) {
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    std::vector<std::string> keys = {"TVNQT1M001[1]", "TVNQT1M001[2]", "TVNQT2M001[1]"};
    for (std::string& key : keys)
        ASSERT_EQ(tvn_ConnectCameraDisplay(key.data()), 1) << key;
    const std::vector<TVN_HWND> windows = {newWindow(), newWindow(), newWindow()};
    for (size_t i = 0; i < keys.size(); ++i) {
        const int event = eventfd(0, EFD_NONBLOCK);
        ASSERT_GT(event, 0);
        events.push_back(event);
    }

    // A stream of each kind once, so that what the first streams open stays out of the count.
    std::vector<unsigned char> warmUp(kFrameRoom);
    for (size_t camera = 0; camera < keys.size(); ++camera) {
        char* key = keys[camera].data();
        ASSERT_EQ(tvn_StartVideoStream2(key, windows[camera], nullptr, warmUp.data(),
                                        events[camera], nullptr, 0),
                  1);
        ASSERT_EQ(tvn_StopVideoStream(key), 1);
        ASSERT_EQ(tvn_StartVideoStream3(key, 0, CallbackFrames::onFrame, TVN_OUT_RAW, &frames), 1);
        ASSERT_EQ(tvn_StopVideoStream(key), 1);
    }
    const int descriptorsBefore = openDescriptors();

    Results streams, formats, snapshots, settings;
    std::thread streamer([&] {
        std::vector<unsigned char> buffer(kFrameRoom);
        for (int i = 0; i < 60; ++i) {
            const size_t camera = cameraOfCall(i);
            char* key = keys[camera].data();
            switch (i % 3) {
            case 0:
                streams.add(tvn_StartVideoStream2(key, windows[camera], nullptr, buffer.data(),
                                                  events[camera], nullptr, 0));
                break;
            case 1:
                streams.add(
                    tvn_StartVideoStream3(key, 0, CallbackFrames::onFrame, TVN_OUT_RAW, &frames));
                break;
            default:
                streams.add(tvn_StartVideoStream(key, windows[camera]));
                break;
            }
            // The streams run a while, as an application's would (no result depends on it).
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            streams.add(tvn_StopVideoStream(key));
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });
    std::thread formatter([&] {
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            char* key = keys[cameraOfCall(i)].data();
            const bool large = i % 2 == 1;
            formats.add(tvn_SetVideoFormat(key, large ? kLargeWidth : kSmallWidth,
                                           large ? kLargeHeight : kSmallHeight));
            unsigned int width = 0, height = 0;
            formats.add(tvn_GetVideoFormat(key, &width, &height, nullptr));
        }
    });
    std::thread snapper([&] {
        std::vector<unsigned char> buffer(kFrameRoom);
        for (int i = 0; i < 100; ++i) {
            const size_t camera = cameraOfCall(i);
            char* key = keys[camera].data();
            unsigned int format = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (i % 6 == 5)
                snapshots.add(tvn_SnapshotImage2(key, windows[camera], buffer.data(), &format));
            else
                snapshots.add(tvn_SnapshotImage2QuickNext(key, windows[camera], buffer.data(),
                                                          &format, i % 2));
        }
    });
    std::thread configurer([&] {
        for (int i = 0; i < 60; ++i) {
            char* key = keys[i % keys.size()].data();
            unsigned int code = 0;
            switch (i % 5) {
            case 0:
                settings.add(tvn_SetCameraConfig(key, TVN_CFG_EXPOSURE, 1001 + i % 10));
                break;
            case 1:
                settings.add(tvn_GetCameraConfig(key, TVN_CFG_GLOBAL_GAIN, &code));
                break;
            case 2:
                settings.add(tvn_SetCameraConfig(key, TVN_CFG_RED_GAIN, 1001 + i % 5));
                break;
            case 3:
                settings.add(tvn_SetMiscOption(key, TVN_OPT_GAMMA_ON, i % 2));
                settings.add(tvn_SetMiscOption(key, TVN_OPT_DEMOSAIC_FAST + i % 3, 0));
                break;
            default:
                settings.add(tvn_GetMiscOption(key, TVN_OPT_SENSOR_TYPE, &code));
                settings.add(tvn_SetMiscOption(
                    key, i % 2 ? TVN_OPT_DISPLAY_SUSPEND : TVN_OPT_DISPLAY_RESUME, 0));
                break;
            }
        }
    });
    streamer.join();
    formatter.join();
    snapper.join();
    configurer.join();

    for (const Results* results : {&streams, &formats, &snapshots, &settings})
        EXPECT_EQ(results->others, 0);
    EXPECT_GT(formats.ones, 0);
    EXPECT_GT(snapshots.ones, 0);

    // Every camera still streams frames of the size it reports.
    for (std::string& key : keys) {
        SCOPED_TRACE(key);
        unsigned int width = 0, height = 0;
        ASSERT_EQ(tvn_SetMiscOption(key.data(), TVN_OPT_DISPLAY_RESUME, 0), 1);
        ASSERT_EQ(tvn_GetVideoFormat(key.data(), &width, &height, nullptr), 1);
        EXPECT_TRUE((width == kLargeWidth && height == kLargeHeight) ||
                    (width == kSmallWidth && height == kSmallHeight))
            << width << " x " << height;
        const int before = frames.count.load();
        ASSERT_EQ(
            tvn_StartVideoStream3(key.data(), 0, CallbackFrames::onFrame, TVN_OUT_RGB32, &frames),
            1);
        ASSERT_TRUE(eventually([&] { return frames.count.load() >= before + 2; }));
        ASSERT_EQ(tvn_StopVideoStream(key.data()), 1);
        EXPECT_EQ(frames.lastBytes.load(), static_cast<int>(width * height * 4));
    }
    // Every duplicate of the application's events was closed with its stream.
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    tvn_DisconnectAllCameras();
    for (int event : events)
        close(event);
}

} // namespace
