// The message queue of a worker thread: posted messages with two pointer-sized parameters,
// taken in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace ravicam {

struct ThreadMessage {
    uint32_t id = 0;
    uintptr_t wParam = 0;
    uintptr_t lParam = 0;
};

inline constexpr uint32_t kMsgQuit = 0x12;

class ThreadMessageQueue {
public:
    // False once the queue has been closed (the thread is gone).
    bool post(uint32_t id, uintptr_t wParam = 0, uintptr_t lParam = 0);
    // Blocks until a message arrives.
    ThreadMessage take();
    void close();
    // Queued messages with this id (and, when given, this wParam); for checks of the protocol.
    size_t count(uint32_t id) const;

private:
    mutable std::mutex mutex_; // guards messages_ and closed_
    std::condition_variable arrived_;
    std::deque<ThreadMessage> messages_;
    bool closed_ = false;
};

} // namespace ravicam
