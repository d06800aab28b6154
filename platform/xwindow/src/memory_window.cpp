// In-memory windows: a client area of pixels in a registry keyed by handle.
#include "window_kinds.h"

#include <map>
#include <mutex>

namespace zi::xwindow {
namespace {

struct MemoryWindow {
    Picture client;
    uint64_t drawCount = 0;
};

struct Registry {
    std::mutex mutex; // guards windows and nextNumber
    std::map<WindowHandle, MemoryWindow> windows;
    unsigned long nextNumber = 1;
};

// Never destroyed: a display thread may still draw while the process exits, after the
// statics built later than this one have gone.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// Holds the window's handle and no pointer into the registry. Each present() looks the window up
// again, so a window destroyed after binding is reported as WindowGone and never reached through a
// stale address.
class MemorySurface final : public Surface {
public:
    explicit MemorySurface(WindowHandle window) : window_(window) {}

    // Takes the depth from the window itself, so frames are copied later without any pixel
    // conversion. Fails when the handle is no longer registered or the size is below 1.
    bool init(int width, int height) {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(window_);
        if (it == r.windows.end())
            return false;
        return allocateOffscreen(width, height, it->second.client.bitsPerPixel);
    }

    WindowHandle window() const override { return window_; }
    int bitsPerPixel() const override { return offscreen_.bitsPerPixel; }
    bool resize(int width, int height) override {
        // Needs neither the registry nor a live window: after a destroy this can still succeed,
        // and the next present() reports the loss.
        return allocateOffscreen(width, height, offscreen_.bitsPerPixel);
    }

    PresentResult present(const uint8_t* pixels, int stride, int scrollX, int scrollY,
                          int destWidth, int destHeight) override {
        if (pixels == nullptr)
            return PresentResult::Failed;
        // Touches only this surface's own picture, so it runs before the registry lock is taken
        // and does not hold up other windows.
        loadOffscreen(pixels, stride, scrollX, scrollY);
        Registry& r = registry();
        // Held until the stretch is done: destroyMemoryWindow() cannot free the pixels during the
        // copy, and readMemoryWindow() cannot see a half-drawn frame.
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(window_);
        if (it == r.windows.end())
            return PresentResult::WindowGone;
        // stretchInto() copies pixels at the off-screen depth, so the client rows must use the
        // same pixel size.
        if (it->second.client.bitsPerPixel != offscreen_.bitsPerPixel)
            return PresentResult::Failed;
        Picture& client = it->second.client;
        stretchInto(client.pixels.data(), client.stride, destWidth, destHeight, client.width,
                    client.height);
        ++it->second.drawCount;
        return PresentResult::Drawn;
    }

private:
    WindowHandle window_;
};

} // namespace

WindowHandle createMemoryWindow(int width, int height, int bitsPerPixel) {
    if (width < 1 || height < 1 || (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return 0;
    MemoryWindow window;
    window.client.width = width;
    window.client.height = height;
    window.client.bitsPerPixel = bitsPerPixel;
    window.client.stride = paddedStride(width, bitsPerPixel);
    // Zeroed before the lock is taken. A 5 x 2 window at 24 bits has a stride of 16 and so gets 32
    // bytes.
    window.client.pixels.assign(static_cast<size_t>(window.client.stride) * height, 0);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The counter fills the low 32 bits under the tag, so the first handle is 0x4D454D0000000001
    // and no handle equals the 0 that means failure.
    const WindowHandle handle = kMemoryWindowTag | (r.nextNumber++ & 0xFFFFFFFFul);
    r.windows.emplace(handle, std::move(window));
    return handle;
}

bool destroyMemoryWindow(WindowHandle window) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.windows.erase(window) == 1;
}

bool readMemoryWindow(WindowHandle window, Picture& out) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(window);
    if (it == r.windows.end())
        return false;
    // Copied under the lock, so the caller owns a whole picture that later draws do not change. On
    // failure `out` is left as it was.
    out = it->second.client;
    return true;
}

uint64_t memoryWindowDrawCount(WindowHandle window) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(window);
    return it == r.windows.end() ? 0 : it->second.drawCount;
}

bool isLiveMemoryWindow(WindowHandle window) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.windows.count(window) == 1;
}

std::unique_ptr<Surface> bindMemorySurface(WindowHandle window, int width, int height) {
    auto surface = std::make_unique<MemorySurface>(window);
    if (!surface->init(width, height))
        return nullptr;
    return surface;
}

} // namespace zi::xwindow
