/*
 * Stops a worker between two pieces of work: requesters raise a count or set a hold, the worker
 * calls stopWhileAsked, and both sides wait on one condition variable. Each requestPark needs one
 * release, also when waitParked returned false.
 */
#include "park_gate.h"

namespace ravicam {

void ParkGate::requestPark() {
    std::lock_guard lock(mutex_);
    ++requests_;
}

bool ParkGate::waitParked(Clock& clock, uint32_t ms, const std::function<bool()>& giveUp) {
    std::unique_lock lock(mutex_);
    clock.waitFor(changed_, lock, ms,
                  [&] { return stopped_ || cancelled_ || (giveUp && giveUp()); });
    return stopped_ || cancelled_;
}

void ParkGate::wakeRequesters() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void ParkGate::release() {
    {
        std::lock_guard lock(mutex_);
        if (requests_ > 0)
            --requests_;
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

bool ParkGate::stopAsked() const {
    std::lock_guard lock(mutex_);
    return stopAskedLocked();
}

void ParkGate::stopWhileAsked() {
    std::unique_lock lock(mutex_);
    if (!stopAskedLocked())
        return;
    // A park or hold asked while the worker was busy takes effect only here, between two
    // pieces of work.
    stopped_ = true;
    changed_.notify_all();
    // Waiting frees the mutex, which lets the requesters just notified see stopped_. Releasing one
    // of two requests wakes the worker, but the count is still 1, so it waits on.
    changed_.wait(lock, [this] { return !stopAskedLocked(); });
    stopped_ = false;
}

} // namespace ravicam
