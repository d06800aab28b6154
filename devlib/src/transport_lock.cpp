#include "transport_lock.h"

namespace zi {

void TransportMutex::lock(Kind kind) {
    std::unique_lock guard(mutex_);
    if (ownedByThisThread()) {
        ++depth_;
        return;
    }
    size_t& waiting = kind == Kind::Restart ? waitingRestarts_ : waitingRequests_;
    ++waiting;
    queued_.notify_all();
    if (kind == Kind::Restart) {
        released_.wait(guard, [this] { return depth_ == 0; });
    } else {
        // Behind every restart that waits, even one that began to wait after this request.
        released_.wait(guard, [this] { return depth_ == 0 && waitingRestarts_ == 0; });
    }
    --waiting;
    owner_ = std::this_thread::get_id();
    depth_ = 1;
}

void TransportMutex::unlock() {
    std::unique_lock guard(mutex_);
    if (depth_ == 0 || --depth_ > 0) {
        return;
    }
    owner_ = std::thread::id();
    guard.unlock();
    // Every waiter looks again: a restart, when one waits, is the one that may take it.
    released_.notify_all();
}

size_t TransportMutex::waitingRequests() const {
    std::lock_guard guard(mutex_);
    return waitingRequests_;
}

size_t TransportMutex::waitingRestarts() const {
    std::lock_guard guard(mutex_);
    return waitingRestarts_;
}

bool TransportMutex::waitForWaiters(size_t requests, size_t restarts,
                                    std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock guard(mutex_);
    return queued_.wait_until(guard, deadline, [&] {
        return waitingRequests_ >= requests && waitingRestarts_ >= restarts;
    });
}

} // namespace zi
