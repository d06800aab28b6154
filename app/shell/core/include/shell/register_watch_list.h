// Windows that watch sensor registers: a register read or written with a new value posts
// WM_REGISTER_CHANGED (wParam the watcher's id, lParam the value) to every watcher of it.
//
// One list belongs to one camera session and goes with it, so no watcher outlives the camera it
// watched. A watcher whose window has gone is dropped: when its window says so
// (removeWindow) or at the first post that finds no receiver. User-interface thread only.
#pragma once

#include "shell/messages.h"
#include "zidlib.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace zi::shell {

struct RegisterWatcher {
    uint32_t tag = 0;            // the caller's, stored and not used
    uint16_t addressSpace = 0;   // reg_space of the watched register
    uint8_t registerAddress = 0; // reg_addr of the watched register
    uint16_t lastValue = 0;      // the value last seen
    WindowHandle window = 0;     // receiver of the message
    uint32_t id = 0;             // sent as wParam
};

class RegisterWatchList {
public:
    explicit RegisterWatchList(MessageSink& sink) : sink_(sink) {}
    RegisterWatchList(const RegisterWatchList&) = delete;
    RegisterWatchList& operator=(const RegisterWatchList&) = delete;

    void add(const RegisterWatcher& watcher) { watchers_.push_back(watcher); }
    // Posts to each watcher of (space, address), in the order added, whose last value differs.
    void notify(uint16_t addressSpace, uint8_t registerAddress, uint16_t value);
    // Drops every watcher of the window; returns how many went.
    size_t removeWindow(WindowHandle window);
    void clear() { watchers_.clear(); }

    const std::vector<RegisterWatcher>& watchers() const { return watchers_; }

private:
    MessageSink& sink_;
    std::vector<RegisterWatcher> watchers_;
};

// Looks the register up by name on the camera's sensor and appends a watcher with its address
// space and address and the given current value. False (nothing added) without a list, a
// register of that name or a window.
bool AddRegisterWatcher(RegisterWatchList* list, uint32_t tag, const _zi_camera_t* camera,
                        std::string_view registerName, uint16_t currentValue, WindowHandle window,
                        uint32_t id);
void NotifyRegisterWatchers(RegisterWatchList* list, uint8_t addressSpace, uint8_t registerAddress,
                            uint16_t value);

} // namespace zi::shell
