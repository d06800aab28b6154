// The two kinds of window behind a WindowHandle.
#pragma once

#include "xwindow/xwindow.h"

namespace zi::xwindow {

// In-memory handles carry this tag in their upper bits; X11 ids are at most 29 bits wide.
inline constexpr WindowHandle kMemoryWindowTag = 0x4D454D00ul << 32;

inline bool isMemoryHandle(WindowHandle window) {
    return (window & 0xFFFFFFFF00000000ul) == kMemoryWindowTag;
}

bool isLiveMemoryWindow(WindowHandle window);
std::unique_ptr<Surface> bindMemorySurface(WindowHandle window, int width, int height);

bool isX11Window(WindowHandle window);
std::unique_ptr<Surface> bindX11Surface(WindowHandle window, int width, int height);

} // namespace zi::xwindow
