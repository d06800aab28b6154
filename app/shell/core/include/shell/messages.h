// The program's private window messages and the sink through which Qt-free code posts them.
#pragma once

#include <cstdint>

namespace zi::shell {

inline constexpr uint32_t WM_REGISTER_CHANGED = 0x1511;   // wParam watcher id, lParam value
inline constexpr uint32_t WM_PIPE_PARAM_CHANGED = 0x1512; // wParam parameter id, lParam value
inline constexpr uint32_t WM_REGISTER_READBACK = 0x1513; // wParam space << 8 | address, lParam value
inline constexpr uint32_t WM_RECORDING_STOPPED = 0x1514;
// The program's own: the display thread has something to tell the user (wParam a notice code);
// it posts instead of showing a dialog, so it never waits for the user.
inline constexpr uint32_t WM_DISPLAY_NOTICE = 0x1515;

// Names a receiver of posted messages (a window); 0 names none. The user-interface layer hands
// these out and knows which live object each one stands for.
using WindowHandle = std::uintptr_t;

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Queues the message for the receiver and returns at once. False when the receiver no
    // longer exists (nothing is queued then). May be called from any thread.
    virtual bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) = 0;
};

} // namespace zi::shell
