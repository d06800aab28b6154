#include "park_gate.h"

namespace ravicam {

uint64_t ParkGate::requestPark() {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool ParkGate::waitParked(Clock& clock, uint32_t ms) {
    std::unique_lock lock(mutex_);
    return clock.waitFor(changed_, lock, ms, [this] { return parked_ || holding_ || cancelled_; });
}

void ParkGate::resume() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

void ParkGate::setHeld(bool held) {
    {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    changed_.notify_all();
}

bool ParkGate::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void ParkGate::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

void ParkGate::parkIfCurrent(uint64_t ticket) {
    std::unique_lock lock(mutex_);
    if (ticket != generation_ || cancelled_)
        return;
    parked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return generation_ != ticket || cancelled_; });
    parked_ = false;
}

void ParkGate::waitWhileHeld() {
    std::unique_lock lock(mutex_);
    if (!held_ || cancelled_)
        return;
    // A hold set while the worker was busy takes effect only here, between two pieces of work.
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_ || cancelled_; });
    holding_ = false;
}

} // namespace ravicam
