// In-memory windows: creation rules, clipping of the stretched picture, handle life.
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zi::xwindow {
namespace {

TEST(MemoryWindow, RefusesBadSizesAndDepths) {
    EXPECT_EQ(createMemoryWindow(0, 5, 32), 0u);
    EXPECT_EQ(createMemoryWindow(5, -1, 32), 0u);
    EXPECT_EQ(createMemoryWindow(5, 5, 8), 0u);
    EXPECT_EQ(Surface::bind(0, 4, 4), nullptr);
    EXPECT_FALSE(isWindow(0));
}

TEST(MemoryWindow, HandlesLiveUntilDestroyed) {
    const WindowHandle window = createMemoryWindow(3, 2, 24);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(isWindow(window));
    Picture picture;
    ASSERT_TRUE(readMemoryWindow(window, picture));
    EXPECT_EQ(picture.stride, 12); // 9 bytes padded to 12
    auto surface = Surface::bind(window, 2, 2);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->bitsPerPixel(), 24);
    EXPECT_TRUE(destroyMemoryWindow(window));
    EXPECT_FALSE(isWindow(window));
    EXPECT_FALSE(destroyMemoryWindow(window));
    const uint8_t frame[16] = {};
    EXPECT_EQ(surface->present(frame, 8, 0, 0, 2, 2), PresentResult::WindowGone);
    EXPECT_EQ(Surface::bind(window, 2, 2), nullptr);
}

// A picture larger than the client area is clipped, never written past it.
TEST(MemoryWindow, StretchIsClippedToTheClientArea) {
    const WindowHandle window = createMemoryWindow(3, 3, 32);
    auto surface = Surface::bind(window, 2, 2);
    ASSERT_NE(surface, nullptr);
    const uint32_t frame[4] = {1, 2, 3, 4};
    ASSERT_EQ(surface->present(reinterpret_cast<const uint8_t*>(frame), 8, 0, 0, 6, 6),
              PresentResult::Drawn);
    Picture picture;
    ASSERT_TRUE(readMemoryWindow(window, picture));
    uint32_t shown[9];
    std::memcpy(shown, picture.pixels.data(), sizeof shown);
    const uint32_t expected[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1}; // the top-left 3x3 of a 3x zoom
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(shown[i], expected[i]) << i;
    EXPECT_EQ(memoryWindowDrawCount(window), 1u);
    destroyMemoryWindow(window);
}

} // namespace
} // namespace zi::xwindow
