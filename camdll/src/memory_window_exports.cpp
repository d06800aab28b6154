// In-memory windows for plain C clients: the windows of zi_xwindow under the C names that
// Ravicam.h declares, so a client linked only against libRavicam.so can make and read them.
#include "Ravicam.h"
#include "export_guard.h"
#include "xwindow/xwindow.h"

#include <cstring>

using namespace ravicam;

RAVICAM_EXPORT TVN_HWND ravicam_CreateMemoryWindow(int width, int height, int bitsPerPixel) {
    return guardedExport(TVN_HWND{0}, [&] {
        return static_cast<TVN_HWND>(zi::xwindow::createMemoryWindow(width, height, bitsPerPixel));
    });
}

RAVICAM_EXPORT int ravicam_DestroyMemoryWindow(TVN_HWND window) {
    return guardedExport(0, [&] { return zi::xwindow::destroyMemoryWindow(window) ? 1 : 0; });
}

RAVICAM_EXPORT int ravicam_ReadMemoryWindow(TVN_HWND window, TVN_MEMORY_WINDOW_INFO* info,
                                            unsigned char* pixels, unsigned long capacity) {
    return guardedExport(0, [&] {
        zi::xwindow::Picture picture;
        if (!zi::xwindow::readMemoryWindow(window, picture))
            return 0;
        if (info != nullptr) {
            info->width = picture.width;
            info->height = picture.height;
            info->bitsPerPixel = picture.bitsPerPixel;
            info->stride = picture.stride;
            info->drawCount = zi::xwindow::memoryWindowDrawCount(window);
        }
        if (pixels == nullptr)
            return 1;
        if (capacity < picture.pixels.size())
            return 0;
        std::memcpy(pixels, picture.pixels.data(), picture.pixels.size());
        return 1;
    });
}
