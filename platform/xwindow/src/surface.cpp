/*
 * Sends each handle to the in-memory or the X11 code by the tag in its upper bits, after turning
 * away zero handles and, when binding, sizes below 1.
 */
#include "window_kinds.h"

namespace zi::xwindow {

bool isWindow(WindowHandle window) {
    if (window == 0)
        return false;
    if (isMemoryHandle(window))
        return isLiveMemoryWindow(window);
    return isX11Window(window);
}

std::unique_ptr<Surface> Surface::bind(WindowHandle window, int width, int height) {
    if (window == 0 || width < 1 || height < 1)
        return nullptr;
    if (isMemoryHandle(window))
        return bindMemorySurface(window, width, height);
    return bindX11Surface(window, width, height);
}

} // namespace zi::xwindow
