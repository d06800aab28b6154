// Windows that Ravicam draws camera frames into.
//
// A window handle is either an X11 window id on the default display ($DISPLAY) or the handle of
// an in-memory window made here; every function takes both kinds. X11 ids never use the upper
// 32 bits, so in-memory handles carry a tag there and the two kinds cannot collide.
//
// A Surface is bound to one window. It keeps an off-screen picture of the frame size; present()
// copies a frame into it, scrolls it and stretches it to the requested size at the window's
// client origin (clipped to the client area).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#if defined(ZI_XWINDOW_BUILDING)
#define ZI_XWINDOW_API __attribute__((visibility("default")))
#else
#define ZI_XWINDOW_API
#endif

namespace zi::xwindow {

using WindowHandle = unsigned long;

// Pixels at 16 (RGB565 words), 24 (B, G, R) or 32 (B, G, R, unused) bits, top row first, rows
// `stride` bytes apart (a multiple of 4).
struct Picture {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;
};

// Bytes of one row of `width` pixels at `bitsPerPixel`, padded to a multiple of 4.
ZI_XWINDOW_API int paddedStride(int width, int bitsPerPixel);

// An in-memory window with a client area of width x height at 16, 24 or 32 bits per pixel,
// initially all zero. Returns 0 for a size below 1 or another depth.
ZI_XWINDOW_API WindowHandle createMemoryWindow(int width, int height, int bitsPerPixel);
// False when the handle names no in-memory window.
ZI_XWINDOW_API bool destroyMemoryWindow(WindowHandle window);
// A copy of the client area; false when the handle names no in-memory window.
ZI_XWINDOW_API bool readMemoryWindow(WindowHandle window, Picture& out);
// How many times something was drawn into the in-memory window (0 for an unknown handle).
ZI_XWINDOW_API uint64_t memoryWindowDrawCount(WindowHandle window);

// Bits per pixel of the pixels of the default screen of $DISPLAY (the pixel format of its root
// window's depth: 32 for a 24-bit TrueColor screen); 0 when no display can be reached.
ZI_XWINDOW_API int defaultScreenBitsPerPixel();

// True for a live in-memory window or an existing X11 window on the default display.
ZI_XWINDOW_API bool isWindow(WindowHandle window);

// What became of one frame handed to a surface.
enum class PresentResult {
    Drawn,
    Failed,     // not drawn this time (an allocation or a request failed)
    WindowGone, // the window no longer exists (or its display went away): nothing will be drawn
};

class ZI_XWINDOW_API Surface {
public:
    // Null when the window does not exist, the display cannot be reached, its depth is not
    // 16, 24 or 32 bits per pixel, or the size is below 1.
    static std::unique_ptr<Surface> bind(WindowHandle window, int width, int height);
    virtual ~Surface();

    virtual WindowHandle window() const = 0;
    // Bits per pixel of the window's pixels: 16, 24 or 32.
    virtual int bitsPerPixel() const = 0;
    // Changes the size of the off-screen picture; its contents become undefined.
    virtual bool resize(int width, int height) = 0;
    // `pixels` holds a frame of the off-screen picture's size at bitsPerPixel(), rows `stride`
    // bytes apart. The visible picture is the frame shifted by (-scrollX, -scrollY) (areas
    // uncovered by the shift keep the unshifted frame), stretched to destWidth x destHeight.
    virtual PresentResult present(const uint8_t* pixels, int stride, int scrollX, int scrollY,
                                  int destWidth, int destHeight) = 0;

    int width() const { return offscreen_.width; }
    int height() const { return offscreen_.height; }

protected:
    Surface() = default;
    // Fills the off-screen picture from a frame and applies the scroll.
    void loadOffscreen(const uint8_t* pixels, int stride, int scrollX, int scrollY);
    // Nearest-neighbour stretch of the off-screen picture to destWidth x destHeight, writing
    // only the part inside clipWidth x clipHeight into `target` (rows targetStride apart).
    void stretchInto(uint8_t* target, int targetStride, int destWidth, int destHeight,
                     int clipWidth, int clipHeight) const;
    bool allocateOffscreen(int width, int height, int bitsPerPixel);

    Picture offscreen_;
};

} // namespace zi::xwindow
