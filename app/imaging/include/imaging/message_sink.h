#pragma once

#include <cstdint>

namespace imaging {

// Window message numbers the pipeline posts.
inline constexpr uint32_t WM_PIPE_PARAM_CHANGED = 0x1512;

// Where GUI-free code posts its window messages. The shell implements it by posting an event to
// the view; a post must not block and may come from any thread.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

} // namespace imaging
