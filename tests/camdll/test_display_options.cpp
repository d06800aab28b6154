// The display options against a running stream, where the application's thread and the
// camera's threads meet: a redraw on request, and suspending and resuming the display thread.
// Run again under ThreadSanitizer.
#include "Ravicam.h"
#include "pause_handshake.h"
#include "sim_camera.h"
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>

namespace ravicam {
namespace {

using test::capturedFrames;
using test::eventually;
using test::SimCamera;
using test::smallQuintar;

// The display thread draws the last frame again itself, also while it converts new ones; the
// redraw reads its buffer on that thread only.
TEST(DisplayOptions, RedrawIsServedByTheDisplayThreadWhileStreaming) {
    SimCamera cam(smallQuintar("ZS1M200", 32, 24));
    ASSERT_TRUE(cam.record);
    const TVN_HWND window = zi::xwindow::createMemoryWindow(32, 24, 24);
    ASSERT_EQ(tvn_StartVideoStream(cam.key(), window), 1);
    ASSERT_TRUE(eventually([&] { return zi::xwindow::memoryWindowDrawCount(window) >= 1; }));
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_REDRAW, 0), 1);
        ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_SCROLL_X, static_cast<unsigned>(i % 3)), 1);
    }
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_SCROLL_X, 0), 1);
    // No frames come any more: each request is drawn by the display thread.
    for (int redraw = 1; redraw <= 2; ++redraw) {
        const uint64_t drawn = zi::xwindow::memoryWindowDrawCount(window);
        ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_REDRAW, 0), 1);
        ASSERT_TRUE(eventually([&] { return zi::xwindow::memoryWindowDrawCount(window) > drawn; }));
    }
    zi::xwindow::destroyMemoryWindow(window);
}

// A suspended display thread draws nothing while frames are grabbed; resumed, it draws again.
TEST(DisplayOptions, SuspendAndResumeHoldTheDisplayThread) {
    SimCamera cam(smallQuintar("ZS1M200", 32, 24));
    ASSERT_TRUE(cam.record);
    const TVN_HWND window = zi::xwindow::createMemoryWindow(32, 24, 32);
    ASSERT_EQ(tvn_StartVideoStream(cam.key(), window), 1);
    ASSERT_TRUE(eventually([&] { return zi::xwindow::memoryWindowDrawCount(window) >= 1; }));
    ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_DISPLAY_SUSPEND, 0), 1);
    EXPECT_TRUE(theApp().displaySuspended.load());
    // Held for certain once a pause of both threads succeeds: the display thread then waits in
    // its hold, which a resume leaves in place.
    ASSERT_TRUE(PauseStreamThreads(*cam.record, true));
    ResumeStreamThreads(*cam.record, true);
    const uint64_t drawn = zi::xwindow::memoryWindowDrawCount(window);
    const uint32_t grabbed = capturedFrames(*cam.record);
    ASSERT_TRUE(eventually([&] { return capturedFrames(*cam.record) >= grabbed + 5; }));
    EXPECT_EQ(zi::xwindow::memoryWindowDrawCount(window), drawn);
    ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_DISPLAY_RESUME, 0), 1);
    EXPECT_FALSE(theApp().displaySuspended.load());
    ASSERT_TRUE(eventually([&] { return zi::xwindow::memoryWindowDrawCount(window) > drawn; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    zi::xwindow::destroyMemoryWindow(window);
}

} // namespace
} // namespace ravicam
