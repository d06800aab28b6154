#include "display_output.h"

#include "camera_record.h"
#include "pixel_conversion.h"
#include "report/report.h"
#include "xwindow/xwindow.h"

#include <cstdio>

namespace ravicam {

bool BindWindow(CameraRecord& record, TVN_HWND window) {
    const SensorFormat format = record.format();
    const int width = format.width, height = format.height;
    std::lock_guard lock(record.surfaceLock);
    record.surface.reset();
    if (window == 0)
        return false;
    auto surface = zi::xwindow::Surface::bind(window, width, height);
    if (!surface)
        return false;
    record.surfaceBpp = surface->bitsPerPixel();
    record.surface = std::move(surface);
    record.window = window;
    return true;
}

bool bindStreamWindow(CameraRecord& record, TVN_HWND window) {
    TVN_HWND bound;
    {
        std::lock_guard lock(record.surfaceLock);
        bound = record.window;
    }
    if (window == 0) {
        ReleaseDisplay(record);
        std::lock_guard lock(record.surfaceLock);
        record.window = 0;
    } else if (window != bound) {
        if (!zi::xwindow::isWindow(window))
            return false;
        // A window that cannot be drawn into leaves the stream running without a picture.
        BindWindow(record, window);
    }
    return true;
}

bool ResizeOffscreen(CameraRecord& record, int width, int height) {
    std::lock_guard lock(record.surfaceLock);
    if (!record.surface)
        return true; // nothing bound, nothing to follow
    return record.surface->resize(width, height);
}

void ReleaseDisplay(CameraRecord& record) {
    std::lock_guard lock(record.surfaceLock);
    record.surface.reset();
}

DrawOutcome DrawFrame(CameraRecord& record, int width, int height) {
    using zi::xwindow::PresentResult;
    if (record.formatChanging.load() || width < 4 || height < 1)
        return DrawOutcome::NotDrawn;
    std::lock_guard lock(record.surfaceLock);
    if (record.window == 0 || !record.surface || !record.rgbBuffer)
        return DrawOutcome::NotDrawn;
    zi::xwindow::Surface& surface = *record.surface;
    if ((surface.width() != width || surface.height() != height) && !surface.resize(width, height))
        return DrawOutcome::NotDrawn;
    const int bpp = surface.bitsPerPixel();
    // A redraw may ask for the size of a frame from before a change of the video format.
    if (static_cast<size_t>(surfaceStride(width, bpp)) * static_cast<size_t>(height) >
        record.rgbCapacity)
        return DrawOutcome::NotDrawn;
    const int destWidth = static_cast<int>(static_cast<float>(width) * record.zoomX.load());
    const int destHeight = static_cast<int>(static_cast<float>(height) * record.zoomY.load());
    const PresentResult result =
        surface.present(record.rgbBuffer.get(), surfaceStride(width, bpp), record.scrollX.load(),
                        record.scrollY.load(), destWidth, destHeight);
    if (result == PresentResult::Drawn)
        return DrawOutcome::Drawn;
    if (result == PresentResult::Failed)
        return DrawOutcome::NotDrawn;
    // The interface has no error channel of its own: the application learns of the loss here and
    // from the stream exports, which refuse the handle from now on.
    char line[160];
    std::snprintf(line, sizeof line, "%s: display window 0x%lx is gone; frames are no longer drawn",
                  record.key, record.window);
    zi::report::say("Ravicam", line);
    record.surface.reset();
    record.window = 0;
    return DrawOutcome::WindowLost;
}

} // namespace ravicam
