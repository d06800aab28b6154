// An application of Ravicam (its tvn_ exports only) with ZIUSB_SIM unset: the camera comes from
// an emulated ZS1M200 board reached through libusb.
#include "Ravicam.h"
#include "sim/board_config.h"
#include "sim/sim_board.h"
#include "usb_emulation/usb_descriptors.h"
#include "usb_emulation/usb_test_bed.h"
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

// The counters are atomic because the stream delivers frames while the test thread is polling
// them.
struct Frames {
    std::atomic<int> count{0};
    std::atomic<int> lastBytes{0};
    static void onFrame(char*, int, unsigned char*, int bytes, int, void* user) {
        auto* frames = static_cast<Frames*>(user);
        // The size is stored before the count goes up, so whoever sees a count of 3 also finds a
        // size already recorded.
        frames->lastBytes = bytes;
        ++frames->count;
    }
};

// Polls every 5 ms and returns as soon as the condition holds. The 60 s bound is spent only on a
// failure, and the condition is tried at least once.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(RavicamOnEmulatedUsb, SearchesConnectsAndStreams) {
    if (!zi::usbemu::UsbTestBed::underPreload()) {
        GTEST_SKIP() << "not under the umockdev preload: the emulated-USB tests are skipped";
    }
    ::unsetenv("ZIUSB_SIM");
    ::unsetenv("WINDIR");
    zi::usbemu::UsbTestBed bed;
    zi::sim::BoardConfig config;
    config.sdatPath = std::string(ZI_SOURCE_DIR) + "/tovane_sensor_data/ZS1M200.sdat";
    std::string error;
    std::shared_ptr<zi::sim::SimBoard> board = zi::sim::SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    ASSERT_TRUE(bed.plug(board, zi::usbemu::descriptorsForBoard(*board, u"Q1"), 1, error)) << error;

    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    char* first = tvn_SelectCameraFirst();
    ASSERT_NE(first, nullptr);
    // The name is copied into a string of the test's own, whose data() gives the later calls a
    // writable, null-terminated key.
    std::string key = first;
    EXPECT_EQ(key, "TVNQT1M001[1]");
    // The search found one camera, so the walk ends after the first.
    EXPECT_EQ(tvn_SelectCameraNext(), nullptr);
    ASSERT_EQ(tvn_ConnectCameraDisplay(key.data()), 1);
    unsigned int value = 0;
    ASSERT_EQ(tvn_ReadCameraOneRegister(key.data(), 0x00, &value), 1);
    EXPECT_EQ(value, 0x5101u); // the ZS1M200 chip version

    const TVN_HWND window = zi::xwindow::createMemoryWindow(1280, 1024, 32);
    Frames frames;
    ASSERT_EQ(tvn_StartVideoStream3(key.data(), window, Frames::onFrame, TVN_OUT_RGB32, &frames),
              1);
    // Callbacks and window drawing are counted apart, so both are awaited: three frames delivered
    // and at least one drawn.
    EXPECT_TRUE(eventually([&] {
        return frames.count.load() >= 3 && zi::xwindow::memoryWindowDrawCount(window) >= 1;
    }));
    // The stream holds the address of the local `frames`, so it is stopped before that goes out of
    // scope. The size checked next is 1280 * 1024 pixels of 4 bytes, 5242880 in all.
    ASSERT_EQ(tvn_StopVideoStream(key.data()), 1);
    EXPECT_EQ(frames.lastBytes.load(), 1280 * 1024 * 4);
    EXPECT_GE(board->framesSent(), 3u);
    tvn_DisconnectAllCameras();
    // The window goes last, after the stream that draws into it has stopped and the camera is
    // disconnected.
    zi::xwindow::destroyMemoryWindow(window);
}

} // namespace
