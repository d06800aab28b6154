/*
 * Hands messages from posting threads to a taking thread in posting order under one mutex; closing
 * refuses later posts but leaves queued messages to be taken.
 */
#include "thread_message_queue.h"

namespace ravicam {

bool ThreadMessageQueue::post(uint32_t id, uintptr_t wParam, uintptr_t lParam) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        messages_.push_back({id, wParam, lParam});
    }
    arrived_.notify_one();
    return true;
}

ThreadMessage ThreadMessageQueue::take() {
    std::unique_lock lock(mutex_);
    // The condition is checked again after every wake-up, so a spurious one never reaches front()
    // on an empty deque.
    arrived_.wait(lock, [this] { return !messages_.empty(); });
    ThreadMessage message = messages_.front();
    messages_.pop_front();
    return message;
}

size_t ThreadMessageQueue::count(uint32_t id) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const ThreadMessage& message : messages_)
        n += message.id == id ? 1 : 0;
    return n;
}

void ThreadMessageQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

} // namespace ravicam
