/*
 * Tells windows when a watched register takes a new value. AddRegisterWatcher resolves a name to
 * space and address once, and notify then matches on those two and posts a message per watcher
 * whose last value differs. A watcher whose message cannot be posted is dropped.
 */
#include "shell/register_watch_list.h"

#include "shell/register_lookup.h"

namespace zi::shell {

void RegisterWatchList::notify(uint16_t addressSpace, uint8_t registerAddress, uint16_t value) {
    // The index moves on just when the watcher stays: after an erase the next one has slid into
    // place i and would otherwise be skipped.
    for (size_t i = 0; i < watchers_.size();) {
        RegisterWatcher& watcher = watchers_[i];
        if (watcher.addressSpace != addressSpace || watcher.registerAddress != registerAddress ||
            watcher.lastValue == value) {
            ++i;
            continue;
        }
        // Stored so that a repeat of the same value posts nothing: 5, 5, 7 after a last value of 5
        // gives one message.
        watcher.lastValue = value;
        const bool delivered = sink_.postMessage(watcher.window, WM_REGISTER_CHANGED, watcher.id,
                                                 static_cast<intptr_t>(value));
        if (delivered)
            ++i;
        else
            watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

size_t RegisterWatchList::removeWindow(WindowHandle window) {
    return std::erase_if(watchers_,
                         [window](const RegisterWatcher& w) { return w.window == window; });
}

bool AddRegisterWatcher(RegisterWatchList* list, uint32_t tag, const _zi_camera_t* camera,
                        std::string_view registerName, uint16_t currentValue, WindowHandle window,
                        uint32_t id) {
    if (list == nullptr || window == 0)
        return false;
    const zi_reg_t* reg = FindSensorRegister(camera, registerName);
    if (reg == nullptr)
        return false;
    RegisterWatcher watcher;
    watcher.tag = tag;
    watcher.addressSpace = reg->reg_space;
    watcher.registerAddress = reg->reg_addr;
    // The caller's current value is the starting point, so the first message comes with the first
    // different value.
    watcher.lastValue = currentValue;
    watcher.window = window;
    watcher.id = id;
    list->add(watcher);
    return true;
}

void NotifyRegisterWatchers(RegisterWatchList* list, uint8_t addressSpace, uint8_t registerAddress,
                            uint16_t value) {
    if (list != nullptr)
        list->notify(addressSpace, registerAddress, value);
}

} // namespace zi::shell
