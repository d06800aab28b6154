// X11 windows: frames are put into the window with XShmPutImage when the server offers shared
// memory and with XPutImage otherwise. Each surface has its own connection to the server.
#include "window_kinds.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace zi::xwindow {
namespace {

// Errors on our own connections are expected (a window closed by its owner) and must not end
// the process; connections of the application keep whatever handler they had.
std::mutex errorMutex; // guards connectionErrors and previousHandler
std::map<Display*, int> connectionErrors;
XErrorHandler previousHandler = nullptr;

int onXError(Display* display, XErrorEvent* event) {
    XErrorHandler chained = nullptr;
    {
        std::lock_guard lock(errorMutex);
        auto it = connectionErrors.find(display);
        if (it != connectionErrors.end()) {
            it->second = event->error_code;
            return 0;
        }
        chained = previousHandler;
    }
    return chained != nullptr ? chained(display, event) : 0;
}

void installErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        XErrorHandler previous = XSetErrorHandler(onXError);
        std::lock_guard lock(errorMutex);
        previousHandler = previous;
    });
}

class Connection {
public:
    Connection() {
        installErrorHandler();
        display_ = XOpenDisplay(nullptr);
        if (display_ != nullptr) {
            std::lock_guard lock(errorMutex);
            connectionErrors[display_] = 0;
        }
    }
    ~Connection() {
        if (display_ == nullptr)
            return;
        XSync(display_, False);
        {
            std::lock_guard lock(errorMutex);
            connectionErrors.erase(display_);
        }
        XCloseDisplay(display_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }
    // Waits for the server to process every request; true when none of them failed.
    bool syncSucceeded() {
        XSync(display_, False);
        std::lock_guard lock(errorMutex);
        const int error = connectionErrors[display_];
        connectionErrors[display_] = 0;
        return error == 0;
    }

private:
    Display* display_ = nullptr;
};

bool windowAttributes(Connection& connection, WindowHandle window, XWindowAttributes& out) {
    const Status status = XGetWindowAttributes(connection.display(), window, &out);
    return connection.syncSucceeded() && status != 0;
}

int bitsPerPixelOfDepth(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bpp = 0;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            bpp = formats[i].bits_per_pixel;
    if (formats != nullptr)
        XFree(formats);
    return bpp;
}

bool visualMatches(const Visual* visual, int bpp) {
    if (bpp == 16)
        return visual->red_mask == 0xF800 && visual->green_mask == 0x07E0 &&
               visual->blue_mask == 0x001F;
    return visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 &&
           visual->blue_mask == 0x0000FF;
}

class X11Surface final : public Surface {
public:
    X11Surface(WindowHandle window) : window_(window) {}
    ~X11Surface() override {
        releaseImage();
        if (gc_ != nullptr)
            XFreeGC(connection_.display(), gc_);
    }

    bool init(int width, int height) {
        Display* display = connection_.display();
        if (display == nullptr)
            return false;
        XWindowAttributes attributes{};
        if (!windowAttributes(connection_, window_, attributes))
            return false;
        const int bpp = bitsPerPixelOfDepth(display, attributes.depth);
        if ((bpp != 16 && bpp != 24 && bpp != 32) || !visualMatches(attributes.visual, bpp))
            return false;
        visual_ = attributes.visual;
        depth_ = attributes.depth;
        gc_ = XCreateGC(display, window_, 0, nullptr);
        useShm_ = XShmQueryExtension(display) == True;
        if (!connection_.syncSucceeded())
            return false;
        return allocateOffscreen(width, height, bpp);
    }

    WindowHandle window() const override { return window_; }
    int bitsPerPixel() const override { return offscreen_.bitsPerPixel; }
    bool resize(int width, int height) override {
        return allocateOffscreen(width, height, offscreen_.bitsPerPixel);
    }

    bool present(const uint8_t* pixels, int stride, int scrollX, int scrollY, int destWidth,
                 int destHeight) override {
        if (pixels == nullptr || destWidth < 1 || destHeight < 1)
            return false;
        loadOffscreen(pixels, stride, scrollX, scrollY);
        XWindowAttributes attributes{};
        if (!windowAttributes(connection_, window_, attributes))
            return false;
        const int width = std::min(destWidth, attributes.width);
        const int height = std::min(destHeight, attributes.height);
        if (width < 1 || height < 1)
            return true;
        if (!ensureImage(width, height))
            return false;
        stretchInto(reinterpret_cast<uint8_t*>(image_->data), image_->bytes_per_line, destWidth,
                    destHeight, width, height);
        Display* display = connection_.display();
        if (shmAttached_)
            XShmPutImage(display, window_, gc_, image_, 0, 0, 0, 0, width, height, False);
        else
            XPutImage(display, window_, gc_, image_, 0, 0, 0, 0, width, height);
        return connection_.syncSucceeded();
    }

private:
    bool ensureImage(int width, int height) {
        if (image_ != nullptr && image_->width == width && image_->height == height)
            return true;
        releaseImage();
        Display* display = connection_.display();
        if (useShm_ && createShmImage(width, height))
            return true;
        useShm_ = false; // a remote server refuses the segment; put images over the wire
        const int stride = paddedStride(width, offscreen_.bitsPerPixel);
        plainData_.assign(static_cast<size_t>(stride) * height, 0);
        image_ = XCreateImage(display, visual_, depth_, ZPixmap, 0,
                              reinterpret_cast<char*>(plainData_.data()), width, height, 32, stride);
        if (image_ == nullptr)
            return false;
        image_->byte_order = LSBFirst;
        return true;
    }

    bool createShmImage(int width, int height) {
        Display* display = connection_.display();
        image_ = XShmCreateImage(display, visual_, depth_, ZPixmap, nullptr, &shm_, width, height);
        if (image_ == nullptr)
            return false;
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height,
                            IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            releaseImage();
            return false;
        }
        void* address = shmat(shm_.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(shm_.shmid, IPC_RMID, nullptr);
            shm_.shmid = -1;
            releaseImage();
            return false;
        }
        shm_.shmaddr = image_->data = static_cast<char*>(address);
        shm_.readOnly = False;
        XShmAttach(display, &shm_);
        shmAttached_ = connection_.syncSucceeded();
        // Marked for removal now, so the segment goes away with the last detach whatever happens.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (!shmAttached_) {
            releaseImage();
            return false;
        }
        return true;
    }

    void releaseImage() {
        if (image_ == nullptr)
            return;
        Display* display = connection_.display();
        if (shmAttached_) {
            XShmDetach(display, &shm_);
            XSync(display, False);
            shmAttached_ = false;
        }
        if (shm_.shmaddr != nullptr) {
            shmdt(shm_.shmaddr);
            shm_.shmaddr = nullptr;
        }
        shm_.shmid = -1;
        image_->data = nullptr; // the pixels belong to the segment or to plainData_
        XDestroyImage(image_);
        image_ = nullptr;
    }

    Connection connection_;
    WindowHandle window_;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    bool useShm_ = false;
    bool shmAttached_ = false;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    std::vector<uint8_t> plainData_;

};

} // namespace

bool isX11Window(WindowHandle window) {
    if (window > 0xFFFFFFFFul)
        return false;
    Connection connection;
    if (connection.display() == nullptr)
        return false;
    XWindowAttributes attributes{};
    return windowAttributes(connection, window, attributes);
}

std::unique_ptr<Surface> bindX11Surface(WindowHandle window, int width, int height) {
    if (window > 0xFFFFFFFFul)
        return nullptr;
    auto surface = std::make_unique<X11Surface>(window);
    if (!surface->init(width, height))
        return nullptr;
    return surface;
}

} // namespace zi::xwindow
