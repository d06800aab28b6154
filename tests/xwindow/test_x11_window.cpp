// Drawing into a real X11 window on a private Xvfb server.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers would trip over.
#include <gtest/gtest.h>

#include "xwindow/xwindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace zi::xwindow {
namespace {

const char* const kXvfb = "/usr/bin/Xvfb";

class XvfbServer {
public:
    // Without shared memory the server offers no MIT-SHM, and pictures go as plain images.
    explicit XvfbServer(bool sharedMemory) {
        // A display number no other server holds (its lock file is absent).
        for (int number = 73 + getpid() % 200; number < 600; ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (access(lock.c_str(), F_OK) == 0)
                continue;
            name_ = ":" + std::to_string(number);
            break;
        }
        pid_ = fork();
        if (pid_ == 0) {
            if (sharedMemory)
                execl(kXvfb, kXvfb, name_.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                      static_cast<char*>(nullptr));
            else
                execl(kXvfb, kXvfb, name_.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                      "-extension", "MIT-SHM", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Readiness: the server accepts connections (bounded, not a measurement).
        for (int attempt = 0; attempt < 1000 && pid_ > 0; ++attempt) {
            display_ = XOpenDisplay(name_.c_str());
            if (display_ != nullptr)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~XvfbServer() {
        if (display_ != nullptr)
            XCloseDisplay(display_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Display* display() const { return display_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
    Display* display_ = nullptr;
};

uint32_t pixelAt(XImage* image, int x, int y) {
    return static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
}

int applicationErrors = 0;
int countApplicationError(Display*, XErrorEvent*) {
    ++applicationErrors;
    return 0;
}

class X11Window : public ::testing::TestWithParam<bool> {};

TEST_P(X11Window, DrawsAZoomedFrameAndLetsAVanishedWindowGo) {
    if (access(kXvfb, X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server(GetParam());
    ASSERT_NE(server.display(), nullptr) << "Xvfb did not start on " << server.name();
    setenv("DISPLAY", server.name().c_str(), 1);
    Display* display = server.display();
    // The application's own handler: errors of the surface's requests must never reach it.
    applicationErrors = 0;
    XSetErrorHandler(countApplicationError);
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 30, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);

    EXPECT_TRUE(isWindow(window));
    EXPECT_FALSE(isWindow(0x1FFFFFF0)); // no such window: an error on our connection, no exit

    // 5 x 3 frame of 32-bit pixels (B, G, R, x), stride 20, drawn at zoom 2.
    uint32_t frame[15];
    for (int i = 0; i < 15; ++i)
        frame[i] = 0x010203u * static_cast<uint32_t>(i + 1);
    auto surface = Surface::bind(window, 5, 3);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->bitsPerPixel(), 32);
    ASSERT_EQ(surface->present(reinterpret_cast<const uint8_t*>(frame), 20, 0, 0, 10, 6),
              PresentResult::Drawn);

    XImage* image = XGetImage(display, window, 0, 0, 12, 8, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(pixelAt(image, x, y), frame[(y / 2) * 5 + x / 2] & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(pixelAt(image, 11, 7), 0u); // outside the zoomed frame: the window's black
    XDestroyImage(image);

    // The owner destroys the window while it is bound.
    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_EQ(surface->present(reinterpret_cast<const uint8_t*>(frame), 20, 0, 0, 10, 6),
              PresentResult::WindowGone);
    surface.reset();
    EXPECT_FALSE(isWindow(window));
    EXPECT_EQ(Surface::bind(window, 5, 3), nullptr);
    XSync(display, False);
    EXPECT_EQ(applicationErrors, 0);
    XSetErrorHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, X11Window, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithShm" : "PlainImages";
                         });

} // namespace
} // namespace zi::xwindow
