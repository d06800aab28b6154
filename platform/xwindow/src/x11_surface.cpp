// X11 windows, spoken to through XCB on a connection of each surface's own. Every request whose
// failure matters is sent checked, so its error (a window that its owner destroyed) comes back
// to the call that made it: no error handler is installed, and none of the application's, nor
// Xlib's default one that ends the process, ever sees our errors. Frames are put with the MIT
// shared-memory extension where the server offers it, else as plain images in strips.
#include "window_kinds.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace zi::xwindow {
namespace {

// The server's answer to a request: what failed, if anything.
enum class RequestOutcome { Done, Failed, WindowGone };

// A window (or the drawable behind it) that no longer exists, or a connection that broke: either
// way nothing will be drawn into that window through this connection again.
RequestOutcome outcomeOf(xcb_connection_t* connection, const xcb_generic_error_t* error) {
    if (xcb_connection_has_error(connection) != 0)
        return RequestOutcome::WindowGone;
    if (error == nullptr)
        return RequestOutcome::Done;
    if (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE)
        return RequestOutcome::WindowGone;
    return RequestOutcome::Failed;
}

RequestOutcome checkRequest(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const RequestOutcome outcome = outcomeOf(connection, error);
    std::free(error);
    return outcome;
}

class Connection {
public:
    Connection() {
        connection_ = xcb_connect(nullptr, &screenNumber_);
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
    }
    ~Connection() {
        if (connection_ != nullptr)
            xcb_disconnect(connection_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    explicit operator bool() const { return connection_ != nullptr; }
    // The screen $DISPLAY names.
    int screenNumber() const { return screenNumber_; }

private:
    xcb_connection_t* connection_ = nullptr;
    int screenNumber_ = 0;
};

struct WindowGeometry {
    int width = 0;
    int height = 0;
    int depth = 0;
};

RequestOutcome queryGeometry(xcb_connection_t* connection, xcb_window_t window,
                             WindowGeometry& out) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &error);
    RequestOutcome outcome = outcomeOf(connection, error);
    std::free(error);
    if (outcome == RequestOutcome::Done && reply == nullptr)
        outcome = RequestOutcome::Failed;
    if (reply != nullptr) {
        out.width = reply->width;
        out.height = reply->height;
        out.depth = reply->depth;
        std::free(reply);
    }
    return outcome;
}

std::optional<xcb_visualid_t> windowVisual(xcb_connection_t* connection, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), &error);
    std::free(error);
    if (reply == nullptr)
        return std::nullopt;
    const xcb_visualid_t visual = reply->visual;
    std::free(reply);
    return visual;
}

const xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t id) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem != 0;
         xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem != 0;
             xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id)
                    return visuals.data;
    return nullptr;
}

// Bits per pixel and scanline padding (bits) of images of `depth`; nullopt when the server has
// no such format.
std::optional<std::pair<int, int>> pixmapFormat(const xcb_setup_t* setup, int depth) {
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem != 0;
         xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return std::make_pair(static_cast<int>(formats.data->bits_per_pixel),
                                  static_cast<int>(formats.data->scanline_pad));
    return std::nullopt;
}

bool visualMatches(const xcb_visualtype_t& visual, int bpp) {
    if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR)
        return false;
    if (bpp == 16)
        return visual.red_mask == 0xF800 && visual.green_mask == 0x07E0 &&
               visual.blue_mask == 0x001F;
    return visual.red_mask == 0xFF0000 && visual.green_mask == 0x00FF00 &&
           visual.blue_mask == 0x0000FF;
}

// A shared-memory segment attached to the server.
class SharedSegment {
public:
    ~SharedSegment() { release(); }

    bool attach(xcb_connection_t* connection, size_t bytes) {
        connection_ = connection;
        shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId_ < 0)
            return false;
        void* address = shmat(shmId_, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(shmId_, IPC_RMID, nullptr);
            shmId_ = -1;
            return false;
        }
        data_ = static_cast<uint8_t*>(address);
        segment_ = xcb_generate_id(connection);
        attached_ = checkRequest(connection, xcb_shm_attach_checked(connection, segment_,
                                                                    static_cast<uint32_t>(shmId_),
                                                                    0)) == RequestOutcome::Done;
        // Marked for removal now, so the segment goes with the last detach whatever happens.
        shmctl(shmId_, IPC_RMID, nullptr);
        shmId_ = -1;
        if (!attached_)
            release();
        return attached_;
    }

    void release() {
        if (attached_) {
            xcb_shm_detach(connection_, segment_);
            // The server must let go of the segment before it is unmapped here.
            syncWithServer();
            attached_ = false;
        }
        if (data_ != nullptr) {
            shmdt(data_);
            data_ = nullptr;
        }
    }

    uint8_t* data() const { return data_; }
    xcb_shm_seg_t segment() const { return segment_; }

private:
    void syncWithServer() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_ = nullptr;
    int shmId_ = -1;
    uint8_t* data_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    bool attached_ = false;
};

class X11Surface final : public Surface {
public:
    explicit X11Surface(WindowHandle window) : window_(static_cast<xcb_window_t>(window)) {}
    ~X11Surface() override {
        segment_.reset();
        if (gc_ != 0 && connection_)
            xcb_free_gc(connection_.get(), gc_);
        if (connection_)
            xcb_flush(connection_.get());
    }

    bool init(int width, int height) {
        xcb_connection_t* c = connection_.get();
        if (c == nullptr)
            return false;
        const xcb_setup_t* setup = xcb_get_setup(c);
        // Pixels go out as the display thread packs them: little-endian words.
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            return false;
        WindowGeometry geometry;
        if (queryGeometry(c, window_, geometry) != RequestOutcome::Done)
            return false;
        const std::optional<xcb_visualid_t> visualId = windowVisual(c, window_);
        const xcb_visualtype_t* visual = visualId ? findVisual(setup, *visualId) : nullptr;
        const auto format = pixmapFormat(setup, geometry.depth);
        if (visual == nullptr || !format)
            return false;
        const int bpp = format->first;
        if ((bpp != 16 && bpp != 24 && bpp != 32) || !visualMatches(*visual, bpp))
            return false;
        depth_ = static_cast<uint8_t>(geometry.depth);
        windowWidth_ = geometry.width;
        windowHeight_ = geometry.height;
        scanlinePad_ = std::max(8, format->second);
        gc_ = xcb_generate_id(c);
        if (checkRequest(c, xcb_create_gc_checked(c, gc_, window_, 0, nullptr)) !=
            RequestOutcome::Done) {
            gc_ = 0;
            return false;
        }
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        useShm_ = shm != nullptr && shm->present != 0;
        return allocateOffscreen(width, height, bpp);
    }

    WindowHandle window() const override { return window_; }
    int bitsPerPixel() const override { return offscreen_.bitsPerPixel; }
    bool resize(int width, int height) override {
        return allocateOffscreen(width, height, offscreen_.bitsPerPixel);
    }

    PresentResult present(const uint8_t* pixels, int stride, int scrollX, int scrollY,
                          int destWidth, int destHeight) override {
        if (pixels == nullptr || destWidth < 1 || destHeight < 1)
            return PresentResult::Failed;
        xcb_connection_t* c = connection_.get();
        loadOffscreen(pixels, stride, scrollX, scrollY);
        // Clipped to the window's size as the previous frame found it; the server clips the
        // rest should the window have shrunk since.
        const int width = std::min(destWidth, windowWidth_);
        const int height = std::min(destHeight, windowHeight_);
        std::vector<xcb_void_cookie_t> puts;
        if (width >= 1 && height >= 1) {
            if (!ensureImage(width, height))
                return PresentResult::Failed;
            stretchInto(imageData(), imageStride_, destWidth, destHeight, width, height);
            puts = segment_ ? putShared(width, height) : putInStrips(width, height);
            if (puts.empty())
                return PresentResult::Failed;
        }
        // One round trip a frame: the window's size comes back after the server has handled the
        // puts, so their errors are known without waiting again and the shared segment may be
        // written anew.
        WindowGeometry geometry;
        RequestOutcome outcome = queryGeometry(c, window_, geometry);
        if (outcome == RequestOutcome::Done) {
            windowWidth_ = geometry.width;
            windowHeight_ = geometry.height;
        }
        for (const xcb_void_cookie_t cookie : puts)
            outcome = worse(outcome, checkRequest(c, cookie));
        return resultOf(outcome);
    }

private:
    static RequestOutcome worse(RequestOutcome a, RequestOutcome b) {
        if (a == RequestOutcome::WindowGone || b == RequestOutcome::WindowGone)
            return RequestOutcome::WindowGone;
        return a == RequestOutcome::Failed || b == RequestOutcome::Failed ? RequestOutcome::Failed
                                                                          : RequestOutcome::Done;
    }

    static PresentResult resultOf(RequestOutcome outcome) {
        if (outcome == RequestOutcome::Done)
            return PresentResult::Drawn;
        return outcome == RequestOutcome::WindowGone ? PresentResult::WindowGone
                                                     : PresentResult::Failed;
    }

    uint8_t* imageData() { return segment_ ? segment_->data() : plainData_.data(); }

    bool ensureImage(int width, int height) {
        if (imageWidth_ == width && imageHeight_ == height)
            return true;
        imageWidth_ = imageHeight_ = 0;
        segment_.reset();
        imageStride_ =
            (width * offscreen_.bitsPerPixel + scanlinePad_ - 1) / scanlinePad_ * scanlinePad_ / 8;
        const size_t bytes = static_cast<size_t>(imageStride_) * static_cast<size_t>(height);
        if (useShm_) {
            auto segment = std::make_unique<SharedSegment>();
            if (segment->attach(connection_.get(), bytes))
                segment_ = std::move(segment);
            else
                useShm_ = false; // a remote server refuses the segment: images go over the wire
        }
        if (!segment_)
            plainData_.assign(bytes, 0);
        imageWidth_ = width;
        imageHeight_ = height;
        return true;
    }

    std::vector<xcb_void_cookie_t> putShared(int width, int height) {
        xcb_connection_t* c = connection_.get();
        return {xcb_shm_put_image_checked(
            c, window_, gc_, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0,
            static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, depth_,
            XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_->segment(), 0)};
    }

    // Without shared memory the picture goes in bands of rows that fit one request.
    std::vector<xcb_void_cookie_t> putInStrips(int width, int height) {
        xcb_connection_t* c = connection_.get();
        constexpr size_t kPutImageHeaderBytes = 24;
        const size_t maxRequestBytes = static_cast<size_t>(xcb_get_maximum_request_length(c)) * 4;
        const size_t rowBytes = static_cast<size_t>(imageStride_);
        std::vector<xcb_void_cookie_t> cookies;
        if (maxRequestBytes <= kPutImageHeaderBytes + rowBytes)
            return cookies; // a row does not fit a request: nothing can be drawn
        const int rowsPerStrip = static_cast<int>(
            std::min<size_t>((maxRequestBytes - kPutImageHeaderBytes) / rowBytes, 0xFFFF));
        for (int top = 0; top < height; top += rowsPerStrip) {
            const int rows = std::min(rowsPerStrip, height - top);
            cookies.push_back(xcb_put_image_checked(
                c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(width),
                static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0, depth_,
                static_cast<uint32_t>(rowBytes * static_cast<size_t>(rows)),
                plainData_.data() + rowBytes * static_cast<size_t>(top)));
        }
        return cookies;
    }

    Connection connection_;
    xcb_window_t window_;
    uint8_t depth_ = 0;
    int scanlinePad_ = 32;
    xcb_gcontext_t gc_ = 0;
    bool useShm_ = false;
    std::unique_ptr<SharedSegment> segment_;
    std::vector<uint8_t> plainData_;
    int imageWidth_ = 0, imageHeight_ = 0, imageStride_ = 0;
    int windowWidth_ = 0, windowHeight_ = 0; // as the server last reported them
};

} // namespace

bool isX11Window(WindowHandle window) {
    if (window > 0xFFFFFFFFul)
        return false;
    Connection connection;
    return connection && windowVisual(connection.get(), static_cast<xcb_window_t>(window));
}

int defaultScreenBitsPerPixel() {
    Connection connection;
    if (!connection)
        return 0;
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < connection.screenNumber() && screens.rem != 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return 0;
    const std::optional<std::pair<int, int>> format = pixmapFormat(setup, screens.data->root_depth);
    return format ? format->first : 0;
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
