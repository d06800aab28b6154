#include "display_output.h"

#include "camera_record.h"
#include "pixel_conversion.h"
#include "xwindow/xwindow.h"

#include <cstdio>

namespace ravicam {

bool BindWindow(CameraRecord& record, TVN_HWND window) {
    int width = 0, height = 0;
    record.frameSize(width, height);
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

bool ResizeOffscreen(CameraRecord& record) {
    int width = 0, height = 0;
    record.frameSize(width, height);
    std::lock_guard lock(record.surfaceLock);
    if (!record.surface)
        return false;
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
    std::fprintf(stderr, "Ravicam: %s: display window 0x%lx is gone; frames are no longer drawn\n",
                 record.key, record.window);
    record.surface.reset();
    record.window = 0;
    return DrawOutcome::WindowLost;
}

} // namespace ravicam
